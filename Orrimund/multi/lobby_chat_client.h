#pragma once
// The lobby's chat client: one TCP connection to the online service's chat
// server, speaking lines in the manner of Internet Relay Chat. It registers
// a nick, lists and joins channels, keeps the user list of its channel and
// turns server lines into texts for the chat room. No thread of its own: the
// lobby chat state drives it from its frame, and every wait is a zero-wait
// poll, so no call holds the frame (but the host-name lookup of a server
// given by name): bytes are read in blocks, at most CHAT_READ_BUDGET of them
// between two polls that found nothing more to do, lines are cut at the
// protocol's length, and lines the server does not take at once wait in a
// bounded queue.
//
// Texts the client wants shown come back as strings: a channel line starts
// with "[", a private one with "<", an action with "* ", a system line with
// "**"; message-of-the-day lines carry the markers CHAT_MOTD_LINE and
// CHAT_MOTD_END for the room to route.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#define CHAT_DEFAULT_PORT 10555
#define CHAT_NICK_SIZE 36        // 35 characters and the terminator
#define CHAT_CHANNEL_NAME_SIZE 34
#define CHAT_TOPIC_SIZE 100
#define CHAT_MESSAGE_TEXT_SIZE 102
#define CHAT_LINE_MAX 510        // received characters kept of one line (512 with its end)
#define CHAT_READ_BLOCK 4096     // bytes asked of the socket at once
#define CHAT_READ_BUDGET 65536   // bytes read before a poll gives the frame back
#define CHAT_SEND_BACKLOG 65536  // unsent bytes that end the connection
#define CHAT_OUTPUT_SIZE 600     // a parsed line of this length or more is dropped
#define CHAT_MOTD_LINE "!MOTD$#!"
#define CHAT_MOTD_END "!EMOTD$#!"

enum ChatMessageKind : uint16_t {
  CHAT_USER_ADDED = 1,
  CHAT_USER_REMOVED = 2,
  CHAT_CONNECTION_CLOSED = 3,
  CHAT_KICKED = 4,
  CHAT_NICK_CHANGED = 5,
  CHAT_CHANNEL_ASSIGNED = 6,
};

struct ChatMessage {
  uint16_t kind = 0;
  char text[CHAT_MESSAGE_TEXT_SIZE] = {};
};

struct ChatChannelEntry {
  char name[CHAT_CHANNEL_NAME_SIZE] = {};
  uint16_t users = 0;
  char topic[CHAT_TOPIC_SIZE] = {};
};

enum ChatParseMode { CHAT_FROM_SERVER = 0, CHAT_OWN_ECHO = 1 };

class ChatClient {
 public:
  ChatClient() = default;
  ~ChatClient();
  ChatClient(const ChatClient&) = delete;
  ChatClient& operator=(const ChatClient&) = delete;

  // The server's TCP port (multi.cfg's "ChatPort:", else 10555).
  uint16_t port = CHAT_DEFAULT_PORT;

  // Forgets everything; closes a socket left open.
  void reset();
  // One step of connecting and registering: 1 registered, 0 still under way
  // (or the host did not resolve: the next call starts over), -1 failed
  // (socket, refused connection, or the server closed before registering).
  int connect(const char* server, const char* nick, const char* full_name);
  // Says goodbye, closes the socket and empties the lists and the queue.
  void disconnect();
  // At most one received line handled: its text to show, or null. After a
  // null, line_consumed() says whether a line was used up without text (the
  // caller may poll again) or nothing whole was waiting.
  const char* poll();
  bool line_consumed() const { return consumed_; }
  // A line the player typed (or a protocol line, raw flag set, beginning
  // with "/"): the echo to show, or null.
  const char* send_line(const char* text, bool raw);
  // -1 not connected; 0 a join started or still waiting; 1 joined.
  int change_channel(const char* name);
  // "$name count topic " per listed channel once a listing is complete,
  // else null. Taking it empties the listing.
  const char* channel_list_text();
  // The oldest event, or null; the record lives until the next call.
  const ChatMessage* next_message();

  // The parser itself (the tests and the fuzz target feed it lines).
  const char* parse_line(const char* line, int mode);

  bool connected() const { return connected_; }
  bool registered() const { return registered_; }
  bool closed() const { return closed_; }
  const char* nick() const { return nick_; }
  const char* channel() const { return channel_; }
  const std::vector<std::string>& users() const { return users_; }
  const std::vector<ChatChannelEntry>& channels() const { return channels_; }
  int listing_state() const { return listing_state_; }
  size_t queued_messages() const { return queue_.size(); }

 private:
  void send_raw(const char* line);
  void flush();
  bool take_line(std::string* line);
  void close_socket();
  void end_connection();
  bool add_user(const char* nick);
  bool remove_user(const char* nick);
  void clear_users();
  void queue(uint16_t kind, const char* text);
  const char* out(const char* format, ...) __attribute__((format(printf, 2, 3)));

  int socket_ = -1;
  bool connecting_ = false;
  bool connected_ = false;
  bool registered_ = false;
  bool closed_ = false;
  bool consumed_ = false;
  int retry_ = 0;
  char base_nick_[CHAT_NICK_SIZE] = {};
  char nick_[CHAT_NICK_SIZE] = {};
  char full_name_[CHAT_NICK_SIZE] = {};
  char channel_[CHAT_NICK_SIZE] = {};
  bool join_pending_ = false;
  int join_confirmed_ = 0;
  int listing_state_ = 0;  // 0 idle, 1 receiving, 2 complete
  std::string line_;
  std::string in_;      // read, not yet split into lines
  size_t in_pos_ = 0;
  size_t drained_ = 0;  // read since a poll last gave the frame back
  std::string out_;     // lines the socket has not taken yet
  std::vector<std::string> users_;
  std::vector<ChatChannelEntry> channels_;
  std::deque<ChatMessage> queue_;
  ChatMessage taken_;
  char output_[CHAT_OUTPUT_SIZE] = {};
  std::string list_text_;
};

// The client the lobby uses.
extern ChatClient Chat_client;

// The words of a chat line: the n-th word after n skipped ones (blanks,
// tabs and line ends between words); a word beginning with ":" stands for
// the rest of the text after that ":". Empty when there is no such word.
std::string chat_tokenize(int n, const char* text);

// A listing text split back into its entries, in order: name, user count
// and topic of each "$" entry. Entries without a name are skipped.
struct ChatListedChannel {
  std::string name;
  int users = 0;
  std::string topic;
};
std::vector<ChatListedChannel> chat_parse_listing(const char* text);
