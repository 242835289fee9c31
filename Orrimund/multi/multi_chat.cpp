/*
 * Carries player chat from the typed key to the screen. Keys fill a one-line box, and a finished
 * line goes to chatline_send, which runs it as a command, keeps it as a private message or stores
 * it as public chat, then sends a CHAT_LN record if others still need it. Clients send to the
 * host, which passes lines on to the other players. Local and received lines meet in one history
 * ring, which chat_display_frame drains into wrapped display lines that age out.
 * multi_chat_install registers the record handler and starts with the ring, the display and the
 * box empty.
 */
#include "Orrimund/multi/multi_chat.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "Orrimund/multi/multi_packet.h"
#include "Orrimund/multi/multi_players.h"
#include "quarn/network/net_bytes.h"
#include "quarn/network/net_debug.h"
#include "quarn/network/reliable.h"
#include "quarn/os/console.h"
#include "quarn/os/hook_tables.h"

namespace {
// Replaced whole by chat_set_hooks. Both kick_player and tap may be null, so each is tested before
// it is called.
ChatHooks g_hooks;
HOOK_TABLE(ChatHooks, g_hooks);
ChatEntry g_history[CHAT_HISTORY_SIZE];
// Equal indices mean an empty ring, so one slot stays unused: a write that would make them equal
// is refused instead.
int g_read = 0, g_write = 0;
ChatDisplayLine g_display[CHAT_DISPLAY_LINES];
int g_display_count = 0;
bool g_open = false;
char g_input[CHAT_INPUT_MAX + 1] = {};

// Cuts the text to size - 1 characters and always terminates it, so size must be at least 1.
void copy_text(char* out, int size, const char* text) {
  const size_t n = strnlen(text, static_cast<size_t>(size - 1));
  std::memcpy(out, text, n);
  out[n] = 0;
}

// Appends to the history ring. When the ring is full the new line is dropped and the unread ones
// stay; callers here ignore the result, so a dropped line may still be sent to others.
bool store(int sender, uint32_t flags, const char* text) {
  const int next = (g_write + 1) % CHAT_HISTORY_SIZE;
  if (next == g_read) return false;
  ChatEntry& e = g_history[g_write];
  e.sender = sender;
  e.flags = flags;
  copy_text(e.text, sizeof e.text, text);
  g_write = next;
  // The console log keeps the lines too, for developers and tests.
  console_printf("Chat line %d: %s\n", sender, e.text);
  return true;
}

// The i-th blank-separated word of a text (0 first); false when it has none.
bool word_at(const char* text, int index, char* out, int size, const char** rest = nullptr) {
  const char* p = text;
  for (int i = 0;; i++) {
    while (*p == ' ') p++;
    if (!*p) return false;
    const char* end = p;
    while (*end && *end != ' ') end++;
    if (i == index) {
      // A word too long for the buffer is cut without notice, but rest still starts after the
      // whole word. For "/msg Ann hi there" and index 1, out is "Ann" and rest is "hi there"; with
      // nothing after the name, rest points at the terminator.
      const int n = static_cast<int>(end - p) < size - 1 ? static_cast<int>(end - p) : size - 1;
      std::memcpy(out, p, static_cast<size_t>(n));
      out[n] = 0;
      if (rest) {
        while (*end == ' ') end++;
        *rest = end;
      }
      return true;
    }
    p = end;
  }
}

// Ignores case and returns the first match in list order.
NetPlayer* player_named(const char* name) {
  for (int i = 0; i < multi_list_count(); i++)
    if (strcasecmp(multi_list_at(i)->name, name) == 0) return multi_list_at(i);
  return nullptr;
}

// Without a local player this is -1, which is also the sender id of system lines; chatline_send
// therefore returns early in that case.
int local_id() { return Net_player ? static_cast<int>(Net_player->player_id) : -1; }

// Builds one record: type byte, 16-bit payload length, 32-bit sender id, text and terminator. The
// length counts the id and terminator, so "hi" gives 5 + 2 = 7. The fixed offsets 3 and 7 rely on
// MULTI_RECORD_HEAD being 3.
void send_chat(int sender, const char* text, NetPlayer* only) {
  uint8_t record[MULTI_RECORD_HEAD + 4 + CHAT_TEXT_SIZE];
  const int len = static_cast<int>(strnlen(text, CHAT_TEXT_SIZE - 1));
  record[0] = CHAT_LN;
  net_put16(record + 1, static_cast<uint16_t>(5 + len));
  net_put32(record + 3, static_cast<uint32_t>(sender));
  std::memcpy(record + 7, text, static_cast<size_t>(len));
  record[7 + len] = 0;
  const int n = MULTI_RECORD_HEAD + 5 + len;
  Packet_types[CHAT_LN].sent_count++;
  // A tap takes the record in place of the network, with -1 standing for no single addressee. The
  // sent count has already gone up by then.
  if (g_hooks.tap) {
    g_hooks.tap(only ? static_cast<int>(only->player_id) : -1, record, n);
    return;
  }
  if (only) multi_send_reliable(record, n, only, true);
  else if (multi_local_is_host()) multi_send_reliable_to_all(record, n, false);
  else multi_send_reliable(record, n, nullptr, true);
}

void cant_find(const char* name) {
  char text[CHAT_TEXT_SIZE];
  std::snprintf(text, sizeof text, "Can't find player \"%s\"", name);
  store(-1, CHAT_FLAG_SYSTEM, text);
}
void ping_line(const char* name, int ms) {
  char text[CHAT_TEXT_SIZE];
  if (name) std::snprintf(text, sizeof text, "Ping to %s: %d ms", name, ms);
  else std::snprintf(text, sizeof text, "Ping to server: %d ms", ms);
  store(-1, CHAT_FLAG_SYSTEM, text);
}

// Commands: true when the first word named one.
bool run_command(const char* text) {
  char command[16], name[64];
  if (!word_at(text, 0, command, sizeof command)) return false;
  const bool has_name = word_at(text, 1, name, sizeof name);
  if (strcasecmp(command, "/kick") == 0) {
    // A recognised command returns true even when it does nothing, which keeps the typed line from
    // going out as chat. An unknown word such as "/foo" returns false and is sent like any other
    // text.
    if (!multi_local_is_host() || !has_name) return true;
    NetPlayer* p = player_named(name);
    if (p && p != Net_player && g_hooks.kick_player) g_hooks.kick_player(static_cast<int>(p->player_id), 1);
    else if (!p) cant_find(name);
    return true;
  }
  if (strcasecmp(command, "/ping") == 0) {
    if (!has_name) return true;
    // A client measures its own connection to the server whatever name was given, though some name
    // must be present.
    if (!multi_local_is_host()) {
      const int ping = Net_player ? net_get_reliable_socket_ping(Net_player->reliable_socket) : 0;
      ping_line(nullptr, ping);
      return true;
    }
    NetPlayer* p = player_named(name);
    if (!p) cant_find(name);
    else if (p == Net_player) ping_line(p->name, 0);
    else ping_line(p->name, net_get_reliable_socket_ping(p->reliable_socket));
    return true;
  }
  if (strcasecmp(command, "/list") == 0) {
    char line[CHAT_TEXT_SIZE] = "Players:";
    for (int i = 0; i < multi_list_count(); i++) {
      const size_t used = std::strlen(line);
      // used is at most the buffer size less one, so there is always room for the terminator; a
      // long player list is cut at the end of the line.
      std::snprintf(line + used, sizeof line - used, " %s", multi_list_at(i)->name);
    }
    store(-1, CHAT_FLAG_SYSTEM, line);
    return true;
  }
  return false;
}

enum class Msg { NOT_MSG, DONE, KEPT };

// A "/msg" line: stored when this machine sends or receives it, forwarded
// by the host to an addressee elsewhere. DONE when nothing more is to
// happen to it (an unknown addressee, no message).
Msg private_line(int sender, const char* text) {
  char first[8], name[64];
  if (!word_at(text, 0, first, sizeof first) || strcasecmp(first, "/msg") != 0) return Msg::NOT_MSG;
  const char* rest = nullptr;
  if (!word_at(text, 1, name, sizeof name, &rest)) return Msg::DONE;
  NetPlayer* to = player_named(name);
  if (!to) return Msg::DONE;
  if (!*rest) return Msg::DONE;
  const bool ours = to == Net_player || sender == local_id();
  // The sender is skipped because it stored its own copy when the line was typed. The whole text
  // goes out, "/msg" and name included, since the addressee's machine runs it through this same
  // function to recognise it as private.
  if (multi_local_is_host() && to != Net_player && static_cast<int>(to->player_id) != sender)
    send_chat(sender, text, to);
  if (ours) store(sender, CHAT_FLAG_PRIVATE, rest);
  // KEPT is also returned when the host merely forwards a line between two others and stores
  // nothing itself.
  return Msg::KEPT;
}

void handle_chat_ln(const uint8_t* p, int length, const net_addr& from) {
  // The payload is a 4-byte sender id and at least the text's terminator, hence 5. Received text
  // never goes through run_command, so a "/kick" arriving in a record is plain chat.
  if (!Net_player || length < 5) return;
  NetPlayer* s = multi_find_player_by_address(from, true);
  if (!s || s == Net_player) return;
  int sender;
  if (multi_local_is_host()) {
    // The line is the connection's player's, whatever the record says.
    sender = static_cast<int>(s->player_id);
  } else {
    // A client takes lines from the host alone, and can then use the sender id in the record,
    // because the host relays for everyone.
    if (!(s->flags & NETPLAYER_FLAG_HOST)) return;
    sender = static_cast<int>(net_get32(p));
    if (!multi_find_player_by_id(sender)) return;
  }
  // The text must end inside the record; it is cut to an entry's size.
  const char* text = reinterpret_cast<const char*>(p + 4);
  if (!std::memchr(text, 0, static_cast<size_t>(length - 4))) return;
  char line[CHAT_TEXT_SIZE];
  copy_text(line, sizeof line, text);
  const Msg m = private_line(sender, line);
  // Private lines end here, before the relay below; private_line has already sent them to their
  // addressee where needed.
  if (m != Msg::NOT_MSG) return;
  store(sender, 0, line);
  if (multi_local_is_host()) {
    // Relayed with the sender's own id.
    for (int i = 0; i < multi_list_count(); i++) {
      NetPlayer* q = multi_list_at(i);
      // The originator already stored the line when it was typed, so relaying it back would show
      // it twice.
      if (q == Net_player || q == s) continue;
      send_chat(sender, line, q);
    }
  }
}

bool trimmed_empty(const char* t) {
  while (*t == ' ') t++;
  return *t == 0;
}

// Wraps text into pieces no wider than width and at most 63 characters (a
// word too long is cut); 0 when more than 16 pieces are needed.
int wrap(const char* text, int width, int (*measure)(const char*), char pieces[CHAT_MAX_PIECES][CHAT_DISPLAY_TEXT]) {
  int count = 0;
  const char* p = text;
  while (*p) {
    // Checked before a piece is written, so exactly CHAT_MAX_PIECES pieces still succeed and one
    // more rejects the whole text.
    if (count == CHAT_MAX_PIECES) return 0;
    // The longest run of whole words that fits; a single word too wide
    // stands alone.
    const char* end = p;
    const char* best = nullptr;
    for (;;) {
      const char* next = end;
      while (*next == ' ') next++;
      while (*next && *next != ' ') next++;
      char buffer[CHAT_TEXT_SIZE + 64];
      const size_t k = static_cast<size_t>(next - p) < sizeof buffer - 1 ? static_cast<size_t>(next - p) : sizeof buffer - 1;
      std::memcpy(buffer, p, k);
      buffer[k] = 0;
      // The first word is accepted whatever its width, so best is never null after the loop. At
      // one unit a character and width 10, "hello big world" grows to "hello big" (9), stops at
      // 15, and "world" becomes the next piece.
      if (best && measure && measure(buffer) > width) break;
      best = next;
      end = next;
      if (!*next) break;
    }
    int n = static_cast<int>(best - p);
    // A word wider than the line, or longer than a piece holds, is cut
    // where either ends rather than the whole text lost.
    char piece[CHAT_DISPLAY_TEXT];
    const auto fits = [&](int k) {
      std::memcpy(piece, p, static_cast<size_t>(k));
      piece[k] = 0;
      return !measure || measure(piece) <= width;
    };
    // The piece shrinks a character at a time but never below one, so p advances even if the width
    // is too small for any character. Moving best to the cut makes the next piece resume there.
    if (n > CHAT_INPUT_MAX || !fits(n < CHAT_INPUT_MAX ? n : CHAT_INPUT_MAX)) {
      int k = n < CHAT_INPUT_MAX ? n : CHAT_INPUT_MAX;
      while (k > 1 && !fits(k)) k--;
      n = k;
      best = p + n;
    }
    std::memcpy(pieces[count], p, static_cast<size_t>(n));
    pieces[count][n] = 0;
    count++;
    p = best;
    while (*p == ' ') p++;
  }
  return count;
}

void push_display(uint32_t kind, const char* text) {
  // When full, the oldest line at index 0 is shifted out. Lines thus stay in order of age, which
  // the expiry scan in chat_display_frame relies on.
  if (g_display_count == CHAT_DISPLAY_LINES) {
    for (int i = 1; i < CHAT_DISPLAY_LINES; i++) g_display[i - 1] = g_display[i];
    g_display_count--;
  }
  ChatDisplayLine& d = g_display[g_display_count++];
  d.kind = kind;
  copy_text(d.text, sizeof d.text, text);
  d.life_ms = CHAT_LINE_LIFE_MS;
}
}  // namespace

// Returns true when the caller has nothing left to send: a command ran, a private line came to
// nothing, or the host has already forwarded it. System text skips the command and "/msg" parsing.
bool chat_post_local(int sender, const char* text) {
  if (sender == -1) {
    store(-1, CHAT_FLAG_SYSTEM, text);
    return false;
  }
  if (run_command(text)) return true;
  const Msg m = private_line(sender, text);
  if (m == Msg::DONE) return true;
  if (m == Msg::KEPT) {
    // The host has sent it to its addressee itself; a client's goes to the
    // host, which does that.
    return multi_local_is_host();
  }
  store(sender, 0, text);
  return false;
}

void chat_post_system(const char* text) { chat_post_local(-1, text); }

void chatline_send(const char* text) {
  if (!Net_player) return;
  if (chat_post_local(local_id(), text)) return;
  send_chat(local_id(), text, nullptr);
}

// Only the indices are reset; old entries stay in the array until overwritten.
void chat_clear() { g_read = g_write = 0; }

bool chat_next_line(ChatEntry* out) {
  if (g_read == g_write) return false;
  *out = g_history[g_read];
  g_read = (g_read + 1) % CHAT_HISTORY_SIZE;
  return true;
}

// False when the sender is no longer a known player; chat_display_frame has by then taken the line
// from the ring, so it is lost.
bool chat_format_line(const ChatEntry& e, char* out, int size) {
  if (e.flags & CHAT_FLAG_SYSTEM || e.sender == -1) {
    std::snprintf(out, static_cast<size_t>(size), "** %s **", e.text);
    return true;
  }
  const NetPlayer* p = multi_find_player_by_id(e.sender);
  if (!p) return false;
  std::snprintf(out, static_cast<size_t>(size), (e.flags & CHAT_FLAG_PRIVATE) ? "<%s> %s" : "[%s] %s", p->name, e.text);
  return true;
}

void chat_display_frame(int elapsed_ms, int chat_width, int (*text_width)(const char*)) {
  // Ageing comes before the ring is drained, so new lines begin with their full life.
  for (int i = 0; i < g_display_count; i++) g_display[i].life_ms -= elapsed_ms;
  int expired = 0;
  while (expired < g_display_count && g_display[expired].life_ms <= 0) expired++;
  if (expired) {
    for (int i = expired; i < g_display_count; i++) g_display[i - expired] = g_display[i];
    g_display_count -= expired;
  }
  ChatEntry e;
  while (chat_next_line(&e)) {
    char line[CHAT_TEXT_SIZE + 48];
    if (!chat_format_line(e, line, sizeof line)) continue;
    // The kind is read back from the brackets chat_format_line put in front. Later pieces of
    // public and private lines get kind + 1, so each of those values must be followed directly by
    // its continuation kind.
    const uint32_t kind = std::strncmp(line, "**", 2) == 0 ? CHAT_SYSTEM : line[0] == '<' ? CHAT_PRIVATE : CHAT_PUBLIC;
    static char pieces[CHAT_MAX_PIECES][CHAT_DISPLAY_TEXT];
    const int n = wrap(line, chat_width, text_width, pieces);
    for (int i = 0; i < n; i++)
      push_display(kind == CHAT_SYSTEM || i == 0 ? kind : kind + 1, pieces[i]);
  }
}

int chat_display_count() { return g_display_count; }
// No range check: index must be below chat_display_count(), and the next chat_display_frame may
// move other text into the slot.
const ChatDisplayLine& chat_display_at(int index) { return g_display[index]; }

bool chatline_open() { return g_open; }
const char* chatline_text() { return g_input; }

void chatline_level_init() {
  g_display_count = 0;
  g_open = false;
  g_input[0] = 0;
}

// Returns true when the key was used. Enter opens a closed box, sends a filled one and leaves it
// open, and closes an empty one; a line of blanks is cleared without being sent.
bool chatline_key(ChatKey key) {
  if (!g_open) {
    if (key != CHAT_KEY_ENTER) return false;
    g_open = true;
    g_input[0] = 0;
    return true;
  }
  switch (key) {
    case CHAT_KEY_ESCAPE: g_open = false; return true;
    case CHAT_KEY_BACKSPACE: {
      const size_t n = std::strlen(g_input);
      if (n) g_input[n - 1] = 0;
      return true;
    }
    case CHAT_KEY_ENTER: {
      if (!g_input[0]) {
        g_open = false;
        return true;
      }
      const char* s = g_input;
      while (*s == ' ') s++;
      char text[CHAT_INPUT_MAX + 1];
      copy_text(text, sizeof text, s);
      size_t n = std::strlen(text);
      while (n && text[n - 1] == ' ') text[--n] = 0;
      if (n) chatline_send(text);
      g_input[0] = 0;
      return true;
    }
  }
  return false;
}

void chatline_char(char c) {
  if (!g_open || !std::isprint(static_cast<unsigned char>(c))) return;
  const size_t n = std::strlen(g_input);
  if (n < CHAT_INPUT_MAX) {
    g_input[n] = c;
    g_input[n + 1] = 0;
    return;
  }
  // From here on the box is full. A box of nothing but blanks has no text to send, so it restarts
  // with the new character.
  if (trimmed_empty(g_input)) {
    g_input[0] = c;
    g_input[1] = 0;
    return;
  }
  std::string next;
  char first[8], name[64];
  const char* rest = nullptr;
  // A full box is sent up to its last blank, and the unfinished word carries over behind the same
  // "/msg" prefix, so the rest stays private. A full "/msg Ann hello wor" plus "l" sends "/msg Ann
  // hello" and leaves "/msg Ann worl".
  if (word_at(g_input, 0, first, sizeof first) && strcasecmp(first, "/msg") == 0) {
    if (!word_at(g_input, 1, name, sizeof name, &rest)) {
      next = std::string("/msg ") + c;
    } else if (!*rest) {
      next = std::string("/msg ") + name + " " + c;
    } else {
      const char* blank = std::strrchr(rest, ' ');
      if (blank) {
        chatline_send((std::string("/msg ") + name + " " + std::string(rest, blank)).c_str());
        next = std::string("/msg ") + name + " " + (blank + 1) + c;
      } else {
        chatline_send(g_input);
        next = std::string("/msg ") + name + " " + c;
      }
    }
  } else {
    const char* blank = std::strrchr(g_input, ' ');
    if (blank) {
      chatline_send(std::string(static_cast<const char*>(g_input), blank).c_str());
      next = std::string(blank + 1) + c;
    } else {
      // With no blank to break at, the whole box is sent and the word goes on in the next line.
      chatline_send(g_input);
      next = std::string(1, c);
    }
  }
  copy_text(g_input, sizeof g_input, next.c_str());
}

void chat_set_hooks(const ChatHooks& hooks) { g_hooks = hooks; }
const ChatHooks& chat_hooks() { return g_hooks; }

void multi_chat_install() {
  chat_clear();
  chatline_level_init();
  multi_set_packet_handler(CHAT_LN, handle_chat_ln);
}
