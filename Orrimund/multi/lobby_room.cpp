/*
 * Runs the lobby's chat room on top of ChatClient. begin() resets the session, then each frame()
 * moves it through connecting, listing and joining, as recorded in the progress bits, and drains
 * what the client received. Lines go through route_line() to the wrapped window or the
 * message-of-the-day buffer, listings go into channels, and client events update users. current is
 * an index into channels, or -1 outside a channel. LOBBY_FAILED stops the stages but not the
 * draining.
 */
#include "Orrimund/multi/lobby_room.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "quarn/os/timer.h"

namespace {
int default_measure(const char*, int length) { return length * 7; }

void copy_name(char* field, const std::string& text) {
  std::snprintf(field, LOBBY_NAME_SIZE, "%s", text.c_str());
}
}  // namespace

// ---- chat window ------------------------------------------------------------

void ChatWindow::set_layout(int width, int visible_rows, ChatMeasure measure) {
  width_ = width;
  visible_ = visible_rows > 0 ? visible_rows : 1;
  measure_ = measure;
  scroll_to(top_);
}

void ChatWindow::clear() {
  lines_.clear();
  top_ = 0;
}

void ChatWindow::scroll_to(int top) {
  int most = count() - visible_;
  if (top > most) top = most;
  // Tested after the upper limit, which is negative while the lines do not fill the window: 3
  // lines in 10 rows give -7, and top becomes 0.
  if (top < 0) top = 0;
  top_ = top;
}

// Wraps text by measured width and stores one window line for each piece. With the default measure
// and a width of 70, "hello brave world" fits 10 characters, backs up to a blank and becomes
// "hello", "brave" and "world". Text beyond CHAT_WRAP_PIECES pieces is dropped; empty text still
// makes one blank line.
bool ChatWindow::add(const char* text, int style) {
  if (!text) return false;
  ChatMeasure measure = measure_ ? measure_ : default_measure;
  std::vector<std::string> pieces;
  const char* p = text;
  const int total = static_cast<int>(std::strlen(text));
  int pos = 0;
  while (pos < total && static_cast<int>(pieces.size()) < CHAT_WRAP_PIECES) {
    int rest = total - pos;
    int fit = 0;
    // The longest prefix that fits the width and a window line; at least
    // one character. A wide window would otherwise take more of a word
    // than a line holds, and the whole text was lost.
    while (fit < rest && fit < CHAT_WINDOW_TEXT - 1 && measure(p + pos, fit + 1) <= width_) fit++;
    // Without this a first character wider than the window would leave pos standing still.
    if (fit == 0) fit = 1;
    int take = fit;
    if (fit < rest) {
      int blank = fit;
      while (blank > 0 && p[pos + blank] != ' ') blank--;
      if (blank > 0) take = blank;
    }
    pieces.emplace_back(p + pos, static_cast<size_t>(take));
    pos += take;
    while (pos < total && p[pos] == ' ') pos++;
  }
  if (pieces.empty()) pieces.emplace_back();
  // Checked before anything is stored, so a refusal leaves the window unchanged.
  for (const std::string& piece : pieces) {
    if (piece.size() > CHAT_WINDOW_TEXT - 1) return false;
  }
  for (size_t i = 0; i < pieces.size(); i++) {
    ChatWindowLine l;
    // Either style of a pair may be passed: the first piece gets the opening style and the rest
    // the continuing one, so lobby_line_style() can return the continuing styles.
    if (style == CHAT_STYLE_MESSAGE || style == CHAT_STYLE_CONTINUED) {
      l.style = i == 0 ? CHAT_STYLE_MESSAGE : CHAT_STYLE_CONTINUED;
    } else if (style == CHAT_STYLE_PRIVATE || style == CHAT_STYLE_PRIVATE_MORE) {
      l.style = i == 0 ? CHAT_STYLE_PRIVATE : CHAT_STYLE_PRIVATE_MORE;
    } else {
      l.style = style;
    }
    std::snprintf(l.text, sizeof l.text, "%s", pieces[i].c_str());
    lines_.push_back(l);
  }
  if (lines_.size() > CHAT_WINDOW_LINES) {
    lines_.erase(lines_.begin(), lines_.begin() + static_cast<long>(lines_.size() - CHAT_WINDOW_LINES));
  }
  top_ = count() - visible_;
  if (top_ < 0) top_ = 0;
  return true;
}

// ---- message of the day -----------------------------------------------------

void MotdBuffer::add_line(const char* line) {
  size_t marker = std::strlen(CHAT_MOTD_LINE);
  if (!line || std::strncmp(line, CHAT_MOTD_LINE, marker) != 0) return;
  const char* text = line + marker;
  if (*text) text++;  // the "-" the server puts first
  size_t n = std::strlen(text);
  // A line that would pass MOTD_MAX is dropped whole, though a shorter later one may still fit.
  if (n == 0 || text_.size() + n > MOTD_MAX) return;
  text_.append(text, n);
  text_ += '\n';
}

void MotdBuffer::show(ChatWindow& window) const {
  size_t start = 0;
  while (start < text_.size()) {
    size_t end = text_.find('\n', start);
    if (end == std::string::npos) end = text_.size();
    window.add(text_.substr(start, end - start).c_str(), CHAT_STYLE_MOTD);
    start = end + 1;
  }
}

// ---- input box --------------------------------------------------------------

bool ChatInput::type(char c) {
  // The cast keeps characters above 127 from turning negative, and so passing for control
  // characters, where char is signed.
  if (static_cast<unsigned char>(c) < 32 || c == 127) return false;
  if (text.size() >= LOBBY_INPUT_MAX) return false;
  text.push_back(c);
  return true;
}

void ChatInput::backspace() {
  if (!text.empty()) text.pop_back();
}

void ChatInput::escape() {
  text.clear();
  active = false;
}

// Trailing blanks go, so a line of blanks alone comes back empty and send_typed() ignores it.
std::string ChatInput::enter() {
  std::string out = text;
  while (!out.empty() && (out.back() == ' ' || out.back() == '\t' || out.back() == '\n' || out.back() == '\r')) {
    out.pop_back();
  }
  text.clear();
  return out;
}

// ---- the lobby chat state ---------------------------------------------------

int lobby_line_style(const char* text) {
  if (!text) return CHAT_STYLE_CONTINUED;
  // Kick and rename lines begin with "***" and match here too.
  if (text[0] == '*' && text[1] == '*') return CHAT_STYLE_SYSTEM;
  if (text[0] == '*' && text[1] == ' ') return CHAT_STYLE_ACTION;
  if (text[0] == '<') return CHAT_STYLE_PRIVATE_MORE;
  return CHAT_STYLE_CONTINUED;
}

uint32_t LobbyRoom::now() const { return hooks.now_ms ? hooks.now_ms() : timer_get(1000); }

// Opens no connection yet: later frame() calls do. client must already be set. The real name sent
// is a random number from 0 to 9999.
void LobbyRoom::begin(const char* server, const char* nick, bool have_character) {
  progress = 0;
  error = 0;
  channels.clear();
  current = -1;
  users.clear();
  lobby_text[0] = 0;
  tracker_filter[0] = 0;
  window.clear();
  input = ChatInput{};
  joining_.clear();
  arrived_ = false;
  server_ = server ? server : "";
  nick_ = nick ? nick : "";
  char real[16];
  std::snprintf(real, sizeof real, "%d", std::rand() % 10000);
  real_name_ = real;
  have_character_ = have_character;
  started_ms_ = now();
  client->reset();
}

void LobbyRoom::request_list() {
  refresh_ms_ = now();
  client->send_line("/list", false);
}

// Accepts only a listed channel, by exact name, and just records the wish: frame() carries it out
// through change_channel().
void LobbyRoom::join(const char* name) {
  if (!name) return;
  bool known = false;
  for (const LobbyChannelEntry& c : channels) known |= std::strcmp(c.name, name) == 0;
  if (!known) return;
  users.clear();
  current = -1;
  joining_ = name;
  progress |= LOBBY_JOINING;
}

void LobbyRoom::frame() {
  if (!(progress & LOBBY_FAILED)) {
    if (!(progress & LOBBY_CONNECTED)) {
      // Without a character or a server name r stays -1, and the room fails on its first frame.
      int r = -1;
      if (have_character_ && !server_.empty()) r = client->connect(server_.c_str(), nick_.c_str(), real_name_.c_str());
      if (r == 1) {
        progress |= LOBBY_CONNECTED;
      } else if (r < 0 || now() - started_ms_ >= LOBBY_CONNECT_TIMEOUT_MS) {
        // connect() also returns 0 for a host that does not resolve, so the time limit is what
        // ends such retries.
        progress |= LOBBY_FAILED;
        error = 1;
      }
    } else if (!(progress & LOBBY_LIST_REQUESTED)) {
      request_list();
      progress |= LOBBY_LIST_REQUESTED;
    } else if (!(progress & LOBBY_JOINING)) {
      if (current < 0 && !channels.empty()) {
        join(channels[0].name);
      } else if (now() - refresh_ms_ >= LOBBY_REFRESH_MS) {
        request_list();
        if (hooks.tracker_channel_query) {
          for (const LobbyChannelEntry& c : channels) hooks.tracker_channel_query(c.name);
        }
      }
    }
    // Not part of the chain above, so a join chosen in this frame starts at once. The first
    // change_channel() call sends the request and returns 0; a later one returns 1 after poll()
    // has read the player's own JOIN back.
    if (progress & LOBBY_JOINING) {
      int r = client->change_channel(joining_.c_str());
      if (r == 1) {
        current = -1;
        for (size_t i = 0; i < channels.size(); i++) {
          if (std::strcmp(channels[i].name, joining_.c_str()) == 0) current = static_cast<int>(i);
        }
        progress &= ~LOBBY_JOINING;
        arrived_ = true;
        request_list();
        if (hooks.tracker_channel_query) hooks.tracker_channel_query(joining_.c_str());
      } else if (r < 0) {
        progress |= LOBBY_FAILED;
        error = 2;
      }
    }
  }
  // Drained in a bounded loop: a line that shows nothing does not hold the
  // rest back for a frame.
  for (int i = 0; i < 500; i++) {
    const char* t = client->poll();
    if (t) {
      // t points into the client's single output buffer, so it must be used before the next
      // poll().
      route_line(t);
    } else if (!client->line_consumed()) {
      break;
    }
  }
  if (const char* listing = client->channel_list_text()) read_listing(listing);
  while (const ChatMessage* m = client->next_message()) take_message(*m);
}

void LobbyRoom::send_typed(const std::string& text) {
  if (text.empty()) return;
  // The raw flag passes slash commands the client does not handle itself on to the server, instead
  // of answering "Unrecognized command".
  if (const char* echo = client->send_line(text.c_str(), true)) route_line(echo);
}

// Known channels get a new count and new ones are appended, up to LOBBY_MAX_CHANNELS. Channels
// missing from a later listing stay, so current keeps its meaning as an index.
void LobbyRoom::read_listing(const char* text) {
  for (const ChatListedChannel& l : chat_parse_listing(text)) {
    bool found = false;
    for (LobbyChannelEntry& c : channels) {
      // Stored names are cut to LOBBY_NAME_SIZE - 1 characters; a full comparison would add a
      // longer name again with each listing.
      if (std::strncmp(c.name, l.name.c_str(), LOBBY_NAME_SIZE - 1) == 0) {
        c.users = l.users;
        found = true;
      }
    }
    if (!found && channels.size() < LOBBY_MAX_CHANNELS) {
      LobbyChannelEntry c;
      copy_name(c.name, l.name);
      c.display = l.topic;
      c.users = l.users;
      channels.push_back(c);
    }
  }
}

void LobbyRoom::route_line(const char* text) {
  if (std::strncmp(text, CHAT_MOTD_END, std::strlen(CHAT_MOTD_END)) == 0) {
    motd.show(window);
  } else if (std::strncmp(text, CHAT_MOTD_LINE, std::strlen(CHAT_MOTD_LINE)) == 0) {
    motd.add_line(text);
  } else {
    window.add(text, lobby_line_style(text));
  }
}

void LobbyRoom::take_message(const ChatMessage& m) {
  // Cut alike for additions and removals, so a long nick is found again.
  std::string name(m.text, strnlen(m.text, LOBBY_NAME_SIZE - 1));
  auto find = [&]() -> int {
    for (size_t i = 0; i < users.size(); i++) {
      if (strcasecmp(users[i].c_str(), name.c_str()) == 0) return static_cast<int>(i);
    }
    return -1;
  };
  switch (m.kind) {
    case CHAT_USER_ADDED:
      if (find() < 0 && users.size() < LOBBY_MAX_USERS) {
        users.push_back(name);
        // Adjusts the count between listings; the next listing overwrites it.
        if (current >= 0) channels[static_cast<size_t>(current)].users++;
      }
      break;
    case CHAT_USER_REMOVED: {
      int i = find();
      if (i >= 0) {
        users.erase(users.begin() + i);
        if (current >= 0) channels[static_cast<size_t>(current)].users--;
      }
      break;
    }
    case CHAT_CONNECTION_CLOSED:
      // The server went away or refused the nick: the room says so instead
      // of waiting on a dead connection.
      progress |= LOBBY_FAILED;
      error = 1;
      break;
    case CHAT_KICKED:
      // With current at -1 and no join under way, the next frame() joins the first listed channel.
      current = -1;
      users.clear();
      break;
    // A nick change needs no case of its own: the client follows it with a removal of the old nick
    // and an addition of the new one.
    default:
      break;
  }
}

bool LobbyRoom::take_arrival() {
  bool a = arrived_;
  arrived_ = false;
  return a;
}

// The window's lines and the input box stay as they are until the next begin().
void LobbyRoom::end() {
  client->disconnect();
  progress &= LOBBY_CONNECTED | LOBBY_LIST_REQUESTED;
  error = 0;
  channels.clear();
  current = -1;
  users.clear();
  joining_.clear();
}

// A failure outranks the rest, then the first stage not yet reached decides the text. Error 1
// covers connecting and a lost connection, 2 a failed join.
std::string LobbyRoom::status_text() const {
  char text[160];
  if (progress & LOBBY_FAILED) {
    std::snprintf(text, sizeof text, "Error: %d", error);
  } else if (!(progress & LOBBY_CONNECTED)) {
    return "Connecting to server...";
  } else if (channels.empty()) {
    return "Requesting channels...";
  } else if (progress & LOBBY_JOINING) {
    return "Joining channel...";
  } else if (current >= 0) {
    // display holds the topic from the listing, not the channel name; a long one is cut to the
    // buffer.
    std::snprintf(text, sizeof text, "\"%s\" channel", channels[static_cast<size_t>(current)].display.c_str());
  } else {
    return "Not connected to channel";
  }
  return text;
}
