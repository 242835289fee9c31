#include "Orrimund/multi/lobby_chat_client.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "quarn/network/net_debug.h"
#include "quarn/platform/sockets.h"

ChatClient Chat_client;

namespace {
const char* const SEPARATORS = " \n\r\t";

bool is_separator(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Copies into a fixed field, cut to leave the terminator.
void copy_field(char* field, size_t size, const char* text) {
  std::snprintf(field, size, "%s", text ? text : "");
}

bool same(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// The text after the first word and the blank that ends it.
const char* after_word(const char* text) {
  while (*text && !is_separator(*text)) text++;
  if (*text) text++;
  return text;
}

// The trailing parameter of a parameter text: from the first word that
// begins with ":" to the end, else the last word.
std::string trailing(const char* params) {
  const char* p = params;
  std::string last;
  while (*p) {
    while (*p && is_separator(*p)) p++;
    if (!*p) break;
    if (*p == ':') return std::string(p + 1);
    const char* start = p;
    while (*p && !is_separator(*p)) p++;
    last.assign(start, p);
  }
  return last;
}
}  // namespace

std::string chat_tokenize(int n, const char* text) {
  if (!text) return {};
  const char* p = text;
  for (int i = 0;; i++) {
    while (*p && std::strchr(SEPARATORS, *p)) p++;
    if (!*p) return {};
    const char* start = p;
    while (*p && !std::strchr(SEPARATORS, *p)) p++;
    if (i == n) {
      if (*start == ':') {
        std::string rest(start + 1);
        if (rest.size() >= CHAT_OUTPUT_SIZE) rest.resize(CHAT_OUTPUT_SIZE - 1);
        return rest;
      }
      return std::string(start, p);
    }
  }
}

std::vector<ChatListedChannel> chat_parse_listing(const char* text) {
  std::vector<ChatListedChannel> out;
  if (!text) return out;
  const char* p = text;
  while ((p = std::strchr(p, '$')) != nullptr) {
    p++;
    const char* end = std::strchr(p, '$');
    std::string entry = end ? std::string(p, end) : std::string(p);
    ChatListedChannel c;
    // A colon is a letter of the name here, not the start of a trailing
    // parameter, so the entry is split by hand.
    size_t i = 0;
    while (i < entry.size() && is_separator(entry[i])) i++;
    size_t j = i;
    while (j < entry.size() && !is_separator(entry[j])) j++;
    c.name = entry.substr(i, j - i);
    while (j < entry.size() && is_separator(entry[j])) j++;
    size_t k = j;
    while (k < entry.size() && !is_separator(entry[k])) k++;
    c.users = std::atoi(entry.substr(j, k - j).c_str());
    if (k < entry.size()) k++;
    c.topic = entry.substr(k);
    while (!c.topic.empty() && is_separator(c.topic.back())) c.topic.pop_back();
    if (!c.name.empty()) out.push_back(std::move(c));
    if (!end) break;
    p = end;
  }
  return out;
}

ChatClient::~ChatClient() { close_socket(); }

void ChatClient::close_socket() {
  if (socket_ >= 0) sock_close(socket_);
  socket_ = -1;
}

void ChatClient::reset() {
  close_socket();
  connecting_ = connected_ = registered_ = closed_ = consumed_ = false;
  retry_ = 0;
  channel_[0] = 0;
  join_pending_ = false;
  join_confirmed_ = 0;
  listing_state_ = 0;
  line_.clear();
  in_.clear();
  in_pos_ = drained_ = 0;
  out_.clear();
  list_text_.clear();
  users_.clear();
  channels_.clear();
  queue_.clear();
}

const char* ChatClient::out(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(output_, sizeof output_, format, ap);
  va_end(ap);
  return output_;
}

void ChatClient::queue(uint16_t kind, const char* text) {
  ChatMessage m;
  m.kind = kind;
  copy_field(m.text, sizeof m.text, text);
  queue_.push_back(m);
}

bool ChatClient::add_user(const char* nick) {
  if (!*nick) return false;
  for (const std::string& u : users_) {
    if (same(u.c_str(), nick)) return false;
  }
  std::string n(nick);
  if (n.size() >= CHAT_NICK_SIZE) n.resize(CHAT_NICK_SIZE - 1);
  users_.push_back(n);
  queue(CHAT_USER_ADDED, n.c_str());
  return true;
}

bool ChatClient::remove_user(const char* nick) {
  for (size_t i = 0; i < users_.size(); i++) {
    if (same(users_[i].c_str(), nick)) {
      queue(CHAT_USER_REMOVED, users_[i].c_str());
      users_.erase(users_.begin() + static_cast<long>(i));
      return true;
    }
  }
  return false;
}

void ChatClient::clear_users() {
  for (const std::string& u : users_) queue(CHAT_USER_REMOVED, u.c_str());
  users_.clear();
}

// Lines leave whole and end in CR LF. What the socket does not take at once
// waits for the next poll: a server that stops reading never holds the
// frame, and one that lets the queue grow past CHAT_SEND_BACKLOG is dropped.
void ChatClient::send_raw(const char* line) {
  if (socket_ < 0 || closed_) return;
  if (out_.size() + std::strlen(line) + 2 > CHAT_SEND_BACKLOG) {
    net_debug("chat: the server takes no more lines");
    end_connection();
    return;
  }
  out_ += line;
  out_ += "\r\n";
  flush();
}

void ChatClient::flush() {
  while (!out_.empty() && socket_ >= 0 && !closed_) {
    const int n = sock_send(socket_, out_.data(), out_.size());
    if (n == SOCK_WOULD_BLOCK) return;
    if (n <= 0) {
      net_debug("chat: send failed (%d)", sock_last_error());
      end_connection();
      return;
    }
    out_.erase(0, static_cast<size_t>(n));
  }
}

int ChatClient::connect(const char* server, const char* nick, const char* full_name) {
  if (connecting_) {
    if (registered_) return 1;
    if (closed_) return -1;
    if (connected_) return 0;
    int r = sock_poll_connect(socket_);
    if (r == SOCK_CONNECT_PENDING) return 0;
    if (r == SOCK_CONNECT_FAILED) {
      net_debug("chat: connection failed (%d)", sock_last_error());
      close_socket();
      connecting_ = false;
      return -1;
    }
    connected_ = true;
    char line[CHAT_OUTPUT_SIZE];
    std::snprintf(line, sizeof line, "/USER %s %s %s :%s", "user", "user", "user", full_name_);
    send_line(line, true);
    std::snprintf(line, sizeof line, "/NICK %s", nick_);
    send_line(line, true);
    return 0;
  }
  copy_field(nick_, sizeof nick_, nick);
  copy_field(base_nick_, sizeof base_nick_, nick);
  copy_field(full_name_, sizeof full_name_, full_name);
  users_.clear();
  queue_.clear();
  registered_ = closed_ = false;
  // The address first: a server that does not resolve leaves no socket
  // behind, however often the lobby asks again.
  uint32_t addr = 0;
  if (!sock_lookup_host(server, &addr)) return 0;
  close_socket();
  socket_ = sock_tcp_open();
  if (socket_ < 0) return -1;
  if (!sock_bind_any(socket_, 0) || !sock_set_nonblocking(socket_)) {
    close_socket();
    return -1;
  }
  int r = sock_connect(socket_, addr, port);
  if (r == SOCK_ERROR) {
    net_debug("chat: connect failed (%d)", sock_last_error());
    close_socket();
    return 0;
  }
  // Connected at once or still connecting: the next call sees the socket
  // writable and registers, so USER and NICK always go first.
  connecting_ = true;
  return 0;
}

void ChatClient::end_connection() {
  if (!closed_) queue(CHAT_CONNECTION_CLOSED, "");
  closed_ = true;
}

void ChatClient::disconnect() {
  if (connected_) send_line("/QUIT", true);
  if (socket_ >= 0) sock_shutdown_both(socket_);
  close_socket();
  connecting_ = connected_ = registered_ = closed_ = false;
  join_pending_ = false;
  join_confirmed_ = 0;
  line_.clear();
  in_.clear();
  in_pos_ = drained_ = 0;
  out_.clear();
  list_text_.clear();
  users_.clear();
  queue_.clear();
}

// The next whole line of what was read, cut at CHAT_LINE_MAX characters (the
// rest of a longer one is dropped); false when no whole line is waiting.
bool ChatClient::take_line(std::string* line) {
  while (in_pos_ < in_.size()) {
    const char c = in_[in_pos_++];
    if (c == '\n' || c == '\r') {
      if (line_.empty()) continue;  // the empty line between CR and LF
      line->swap(line_);
      line_.clear();
      return true;
    }
    if (line_.size() < CHAT_LINE_MAX) line_.push_back(c);
  }
  in_.clear();
  in_pos_ = 0;
  return false;
}

const char* ChatClient::poll() {
  consumed_ = false;
  if (!connected_ || closed_) return nullptr;
  flush();
  for (;;) {
    std::string line;
    if (take_line(&line)) {
      consumed_ = true;
      return parse_line(line.c_str(), CHAT_FROM_SERVER);
    }
    // The frame's share is read: the rest waits for the next frame.
    if (drained_ >= CHAT_READ_BUDGET || closed_ || sock_poll_read(socket_) != 1) {
      drained_ = 0;
      return nullptr;
    }
    char block[CHAT_READ_BLOCK];
    const int n = sock_recv(socket_, block, sizeof block);
    if (n == SOCK_WOULD_BLOCK) {
      drained_ = 0;
      return nullptr;
    }
    if (n <= 0) {
      // A close and a receive error both end the connection, told once.
      end_connection();
      return nullptr;
    }
    drained_ += static_cast<size_t>(n);
    in_.assign(block, static_cast<size_t>(n));
    in_pos_ = 0;
  }
}

const char* ChatClient::parse_line(const char* line, int mode) {
  if (!line || std::strlen(line) >= CHAT_OUTPUT_SIZE) return nullptr;
  std::string nick_text, command;
  const char* params;
  if (mode == CHAT_FROM_SERVER) {
    const char* rest = line;
    if (line[0] == ':') {
      std::string prefix = chat_tokenize(0, line);
      // chat_tokenize gives the whole rest for a ":" word; the prefix is
      // its first word only.
      size_t end = prefix.find_first_of(SEPARATORS);
      if (end != std::string::npos) prefix.resize(end);
      size_t bang = prefix.find('!');
      nick_text = bang == std::string::npos ? prefix : prefix.substr(0, bang);
      if (nick_text.empty()) nick_text = prefix.substr(0, 31);
      rest = after_word(line);
    }
    command = chat_tokenize(0, rest);
    while (*rest && is_separator(*rest)) rest++;
    params = after_word(rest);
  } else {
    nick_text = nick_;
    command = chat_tokenize(0, line);
    const char* p = line;
    while (*p && is_separator(*p)) p++;
    params = after_word(p);
  }
  if (command.empty()) return nullptr;
  if (nick_text.size() >= CHAT_NICK_SIZE) nick_text.resize(CHAT_NICK_SIZE - 1);
  const char* nick = nick_text.c_str();
  const char* cmd = command.c_str();
  // A user's doing needs the user and what it is done to: a line without
  // its sender or its first parameter would make lines and list entries
  // with empty names.
  for (const char* needs : {"PRIVMSG", "JOIN", "PART", "KICK", "NICK", "QUIT"}) {
    if (!same(cmd, needs)) continue;
    if (nick_text.empty() || (!same(cmd, "QUIT") && chat_tokenize(0, params).empty())) return nullptr;
  }
  if (same(cmd, "KICK") && chat_tokenize(1, params).empty()) return nullptr;

  if (same(cmd, "PRIVMSG")) {
    std::string target = chat_tokenize(0, params);
    std::string message = trailing(params);
    if (!message.empty() && message[0] == '\x01') {
      size_t space = message.find(' ');
      std::string word = message.substr(1, space == std::string::npos ? std::string::npos : space - 1);
      if (!word.empty() && word.back() == '\x01') word.pop_back();
      std::string arg = space == std::string::npos ? std::string() : message.substr(space + 1);
      if (!arg.empty() && arg.back() == '\x01') arg.pop_back();
      std::string ctcp = arg.empty() ? word : word + " " + arg;
      if (same(word.c_str(), "ACTION")) return out("* %s %s", nick, arg.c_str());
      if (mode == CHAT_OWN_ECHO) return out("** CTCP %s %s %s", target.c_str(), word.c_str(), arg.c_str());
      if (same(word.c_str(), "PING")) {
        char reply[CHAT_OUTPUT_SIZE];
        std::snprintf(reply, sizeof reply, "/NOTICE %s :\x01PING %s\x01", nick, arg.c_str());
        send_line(reply, true);
        return nullptr;
      }
      if (same(word.c_str(), "VERSION")) return nullptr;
      return out("** CTCP Message from %s (%s)", nick, ctcp.c_str());
    }
    // A server's local channels ("&") are channels too: their lines are no
    // private messages.
    if (!target.empty() && (target[0] == '#' || target[0] == '&')) return out("[%s] %s", nick, message.c_str());
    return out("<%s> %s", nick, message.c_str());
  }
  if (mode != CHAT_FROM_SERVER) return nullptr;

  if (same(cmd, "NOTICE")) {
    std::string text = trailing(params);
    if (!text.empty() && text[0] == '\x01') {
      std::string body = text.substr(1);
      if (!body.empty() && body.back() == '\x01') body.pop_back();
      std::string word = body.substr(0, body.find(' '));
      if (same(word.c_str(), "PING")) return nullptr;
      return out("** CTCP Message from %s (%s)", nick, body.c_str());
    }
    return out("%s", text.c_str());
  }
  if (same(cmd, "JOIN")) {
    std::string joined = chat_tokenize(0, params);
    if (same(nick, nick_)) {
      join_confirmed_ = 1;
      if (same(channel_, "#autoselect")) {
        copy_field(channel_, sizeof channel_, joined.c_str());
        queue(CHAT_CHANNEL_ASSIGNED, channel_);
      }
    }
    add_user(nick);
    return out("** %s has joined %s", nick, joined.c_str());
  }
  if (same(cmd, "PART")) {
    if (same(nick, nick_)) clear_users();
    remove_user(nick);
    return nullptr;
  }
  if (same(cmd, "KICK")) {
    std::string where = chat_tokenize(0, params);
    std::string victim = chat_tokenize(1, params);
    std::string reason = trailing(after_word(after_word(params)));
    if (same(victim.c_str(), nick_)) {
      channel_[0] = 0;
      queue(CHAT_KICKED, "");
      clear_users();
    }
    remove_user(victim.c_str());
    return out("*** %s has kicked %s from channel %s (%s)", nick, victim.c_str(), where.c_str(), reason.c_str());
  }
  if (same(cmd, "NICK")) {
    std::string renamed = chat_tokenize(0, params);
    if (renamed.size() >= CHAT_NICK_SIZE) renamed.resize(CHAT_NICK_SIZE - 1);
    std::string old = nick;
    if (same(nick, nick_)) copy_field(nick_, sizeof nick_, renamed.c_str());
    char both[CHAT_MESSAGE_TEXT_SIZE];
    std::snprintf(both, sizeof both, "%s %s", old.c_str(), renamed.c_str());
    queue(CHAT_NICK_CHANGED, both);
    remove_user(old.c_str());
    add_user(renamed.c_str());
    return out("*** %s is now known as %s", old.c_str(), renamed.c_str());
  }
  if (same(cmd, "PING")) {
    char reply[CHAT_OUTPUT_SIZE];
    std::snprintf(reply, sizeof reply, "/PONG :%s", chat_tokenize(0, params).c_str());
    send_line(reply, true);
    return nullptr;
  }
  if (same(cmd, "401")) {
    const std::string who = chat_tokenize(1, params);
    return who.empty() ? nullptr : out("**Error: %s is not online!", who.c_str());
  }
  if (same(cmd, "321")) {
    channels_.clear();
    listing_state_ = 1;
    return nullptr;
  }
  if (same(cmd, "322")) {
    if (listing_state_ != 1) return nullptr;
    ChatChannelEntry e;
    const std::string name = chat_tokenize(1, params);
    if (name.empty()) return nullptr;
    copy_field(e.name, sizeof e.name, name.c_str());
    // A count outside the field's range is held at its ends, never wrapped.
    const long long users = std::strtoll(chat_tokenize(2, params).c_str(), nullptr, 10);
    e.users = static_cast<uint16_t>(users < 0 ? 0 : users > UINT16_MAX ? UINT16_MAX : users);
    copy_field(e.topic, sizeof e.topic, chat_tokenize(3, params).c_str());
    // A listing line never runs past the 600-byte limit of the line, so the
    // list stays as long as the server makes it; a hostile server is bounded
    // by the count kept here.
    if (channels_.size() < 4096) channels_.push_back(e);
    return nullptr;
  }
  if (same(cmd, "323")) {
    listing_state_ = 2;
    return nullptr;
  }
  if (same(cmd, "QUIT")) {
    remove_user(nick);
    return nullptr;
  }
  // 422 (no message of the day) ends registration as its end does.
  if (same(cmd, "376") || same(cmd, "422")) {
    registered_ = true;
    return out("%s", CHAT_MOTD_END);
  }
  if (same(cmd, "377") || same(cmd, "372")) return out("%s%s", CHAT_MOTD_LINE, chat_tokenize(3, line).c_str());
  if (same(cmd, "353")) {
    std::string names = trailing(params);
    const char* p = names.c_str();
    while (*p) {
      while (*p == ' ') p++;
      if (!*p) break;
      const char* start = p;
      while (*p && *p != ' ') p++;
      std::string name(start, p);
      if (name[0] == '@' || name[0] == '+') name.erase(0, 1);
      add_user(name.c_str());
    }
    return nullptr;
  }
  if (same(cmd, "432")) {
    queue(CHAT_CONNECTION_CLOSED, "");
    return out("Your nickname contains invalid characters");
  }
  if (same(cmd, "433")) {
    // The retry number must survive in the field: the base is shortened to
    // leave it room, or every retry would send the same taken nick again.
    char digits[16];
    int d = std::snprintf(digits, sizeof digits, "%d", retry_);
    int keep = CHAT_NICK_SIZE - 1 - d;
    std::snprintf(nick_, sizeof nick_, "%.*s%s", keep, base_nick_, digits);
    retry_++;
    char reply[CHAT_OUTPUT_SIZE];
    std::snprintf(reply, sizeof reply, "/NICK %s", nick_);
    send_line(reply, true);
    return nullptr;
  }
  // MODE, TOPIC, 001-004, 251-265, 311-333, 366, 375 and the rest: nothing.
  return nullptr;
}

const char* ChatClient::send_line(const char* text, bool raw) {
  if (!connected_ || !text) return nullptr;
  char line[CHAT_OUTPUT_SIZE + 64];
  if (text[0] != '/') {
    if (!channel_[0]) return nullptr;
    std::snprintf(line, sizeof line, "PRIVMSG %s :%s", channel_, text);
    send_raw(line);
    return parse_line(line, CHAT_OWN_ECHO);
  }
  std::string command = chat_tokenize(0, text + 1);
  const char* rest = after_word(text + 1);
  if (same(command.c_str(), "msg")) {
    std::string target = chat_tokenize(0, rest);
    std::snprintf(line, sizeof line, "PRIVMSG %s :%s", target.c_str(), after_word(rest));
    send_raw(line);
    return parse_line(line, CHAT_OWN_ECHO);
  }
  if (same(command.c_str(), "me")) {
    if (!channel_[0]) return nullptr;
    std::snprintf(line, sizeof line, "PRIVMSG %s :\x01" "ACTION %s\x01", channel_, rest);
    send_raw(line);
    return parse_line(line, CHAT_OWN_ECHO);
  }
  if (same(command.c_str(), "xyz")) {
    send_raw(rest);
    return nullptr;
  }
  if (same(command.c_str(), "list") || raw) {
    send_raw(text + 1);
    return nullptr;
  }
  return out("Unrecognized command");
}

int ChatClient::change_channel(const char* name) {
  if (!connected_) return -1;
  if (!join_pending_) {
    char line[CHAT_OUTPUT_SIZE];
    if (channel_[0]) {
      std::snprintf(line, sizeof line, "/PART %s", channel_);
      send_line(line, true);
    }
    copy_field(channel_, sizeof channel_, name);
    std::snprintf(line, sizeof line, "/JOIN %s", channel_);
    send_line(line, true);
    join_pending_ = true;
    join_confirmed_ = 0;
    return 0;
  }
  if (join_confirmed_ == 1) {
    join_pending_ = false;
    return 1;
  }
  return 0;
}

const char* ChatClient::channel_list_text() {
  if (!connected_ || listing_state_ != 2) return nullptr;
  list_text_.clear();
  for (const ChatChannelEntry& e : channels_) {
    char count[16];
    std::snprintf(count, sizeof count, "%d ", e.users);
    list_text_ += "$";
    list_text_ += e.name;
    list_text_ += " ";
    list_text_ += count;
    list_text_ += e.topic;
    list_text_ += " ";
  }
  channels_.clear();
  listing_state_ = 0;
  return list_text_.c_str();
}

const ChatMessage* ChatClient::next_message() {
  if (!connected_ || queue_.empty()) return nullptr;
  taken_ = queue_.front();
  queue_.pop_front();
  return &taken_;
}
