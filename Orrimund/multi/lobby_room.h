#pragma once
// The lobby chat room's state without its drawing: the bookkeeping of the
// lobby chat game state (channels, users, progress, errors), the chat
// window's 64 wrapped lines, the message-of-the-day buffer, the one-line
// input box and the status line. The chat screen draws what this holds; the
// lobby state drives it from the chat client every frame.
#include <cstdint>
#include <string>
#include <vector>

#include "Orrimund/multi/lobby_chat_client.h"

// ---- chat window ------------------------------------------------------------

#define CHAT_WINDOW_LINES 64
#define CHAT_WINDOW_TEXT 64   // 63 characters and the terminator
#define CHAT_WRAP_PIECES 16

enum ChatStyle : int32_t {
  CHAT_STYLE_MESSAGE = 0,       // first line of an ordinary message
  CHAT_STYLE_CONTINUED = 1,
  CHAT_STYLE_MOTD = 2,
  CHAT_STYLE_SYSTEM = 3,
  CHAT_STYLE_ACTION = 4,
  CHAT_STYLE_PRIVATE = 5,       // first line of a private message
  CHAT_STYLE_PRIVATE_MORE = 6,
};

struct ChatWindowLine {
  int32_t style = 0;
  char text[CHAT_WINDOW_TEXT] = {};
};

// The width of the first `length` characters of a text in pixels.
using ChatMeasure = int (*)(const char* text, int length);

class ChatWindow {
 public:
  void set_layout(int width, int visible_rows, ChatMeasure measure);
  // Wraps the text to the window's width and 63 characters a line (at
  // blanks where it can), at most 16 pieces. Old lines make room; the
  // window scrolls to its end. False when dropped (no text).
  bool add(const char* text, int style);
  void clear();
  int count() const { return static_cast<int>(lines_.size()); }
  const ChatWindowLine& line(int i) const { return lines_[static_cast<size_t>(i)]; }
  int top() const { return top_; }
  int visible_rows() const { return visible_; }
  // Moves the first visible line within 0..count - visible rows.
  void scroll_to(int top);

 private:
  std::vector<ChatWindowLine> lines_;
  int top_ = 0;
  int width_ = 420;
  int visible_ = 11;
  ChatMeasure measure_ = nullptr;
};

// ---- message of the day -----------------------------------------------------

#define MOTD_MAX 1023

class MotdBuffer {
 public:
  // A line beginning with the MOTD marker: what follows it less its first
  // character, with a line feed, while the whole stays within 1023
  // characters; otherwise dropped.
  void add_line(const char* line);
  void clear() { text_.clear(); }
  const std::string& text() const { return text_; }
  // Every line of the buffer into the window in the MOTD style.
  void show(ChatWindow& window) const;

 private:
  std::string text_;
};

// ---- input box --------------------------------------------------------------

#define LOBBY_INPUT_MAX 255

struct ChatInput {
  std::string text;
  bool active = false;
  // A printable character while shorter than 255; false when refused.
  bool type(char c);
  void backspace();
  void escape();
  // The text less its trailing blanks, tabs and line ends; the box empties.
  std::string enter();
};

// ---- the lobby chat state's bookkeeping ------------------------------------

#define LOBBY_MAX_CHANNELS 4
#define LOBBY_MAX_USERS 500
#define LOBBY_NAME_SIZE 33
#define LOBBY_REFRESH_MS 10000
// Connecting and registering must end within this, or the lobby fails with
// error 1 (a server that never answers, a name that never resolves).
#define LOBBY_CONNECT_TIMEOUT_MS 20000

#define LOBBY_CONNECTED (1u << 0)
#define LOBBY_LIST_REQUESTED (1u << 1)
#define LOBBY_JOINING (1u << 2)
#define LOBBY_FAILED (1u << 31)

struct LobbyChannelEntry {
  char name[LOBBY_NAME_SIZE] = {};
  std::string display;  // the topic
  int32_t users = 0;
  int32_t tracker_value = 0;
};

// What the lobby state asks of the rest of the game; tests fill their own.
struct LobbyRoomHooks {
  uint32_t (*now_ms)() = nullptr;
  // The tracker's channel query (type 7) for a channel's name.
  void (*tracker_channel_query)(const char* channel) = nullptr;
};

class LobbyRoom {
 public:
  ChatClient* client = &Chat_client;
  LobbyRoomHooks hooks;
  ChatWindow window;
  MotdBuffer motd;
  ChatInput input;

  uint32_t progress = 0;
  int error = 0;
  std::vector<LobbyChannelEntry> channels;
  int current = -1;
  std::vector<std::string> users;
  // The channel the player moves on to the game list with: the lobby text
  // a hosted game is registered under, and the filter the tracker is asked
  // for games with, so each channel sees its own games.
  char lobby_text[LOBBY_NAME_SIZE] = {};
  char tracker_filter[LOBBY_NAME_SIZE] = {};

  // A fresh stay: everything cleared and the client reset.
  void begin(const char* server, const char* nick, bool have_character);
  // One frame's step after the input: connect, list, join, drain the
  // client, read a listing, count users.
  void frame();
  // Joins one of the listed channels (by name); nothing for an unknown one.
  void join(const char* name);
  // Sends a typed line and shows its echo.
  void send_typed(const std::string& text);
  // Reads a listing text into the channel entries.
  void read_listing(const char* text);
  // Routes one text of the client: MOTD lines to the buffer, the rest into
  // the window by their first characters.
  void route_line(const char* text);
  // An event of the client: users counted, a closed connection or a kick.
  void take_message(const ChatMessage& m);
  // Leaving the room for anything but the game list.
  void end();
  // The status line under the chat window.
  std::string status_text() const;
  bool in_channel() const { return current >= 0 && !(progress & LOBBY_JOINING); }
  // True once per arrival in a channel: the room arms its input box then.
  bool take_arrival();

 private:
  uint32_t now() const;
  void request_list();
  std::string server_;
  std::string nick_;
  std::string real_name_;
  bool have_character_ = false;
  uint32_t started_ms_ = 0;
  uint32_t refresh_ms_ = 0;
  std::string joining_;
  bool arrived_ = false;
};

// The style a line of the client gets in the window (the MOTD markers
// aside): "**" system, "* " action, "<" private, else ordinary.
int lobby_line_style(const char* text);
