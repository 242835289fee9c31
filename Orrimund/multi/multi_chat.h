#pragma once
// The chat line of a networked game: a ring of 64 lines shared with the
// system's own lines, six display lines that live five seconds, the input
// line of up to 63 characters that sends a longer text in pieces, the
// CHAT_LN record, and the commands "/kick", "/ping" and "/list".
//
// Commands run only for lines typed on this machine: a received line is
// stored, never run. The sender of a received line is the connection's
// player on the host, and the host's word on a client. A "/msg" line goes
// from the host to its addressee alone; only its sender and its addressee
// show it.
#include <cstdint>

#define CHAT_LN 12
#define CHAT_HISTORY_SIZE 64
#define CHAT_TEXT_SIZE 256
#define CHAT_DISPLAY_LINES 6
#define CHAT_DISPLAY_TEXT 64
#define CHAT_INPUT_MAX 63
#define CHAT_LINE_LIFE_MS 5000
#define CHAT_MAX_PIECES 16

#define CHAT_FLAG_PRIVATE 1u
#define CHAT_FLAG_SYSTEM 2u

enum ChatKind { CHAT_PUBLIC = 0, CHAT_PUBLIC_MORE = 1, CHAT_PRIVATE = 2, CHAT_PRIVATE_MORE = 3, CHAT_SYSTEM = 4 };

struct ChatEntry {
  int32_t sender = -1;
  uint32_t flags = 0;
  char text[CHAT_TEXT_SIZE] = {};
};

struct ChatDisplayLine {
  uint32_t kind = 0;
  char text[CHAT_DISPLAY_TEXT] = {};
  int32_t life_ms = 0;
};

// A line of this machine's player or the system (sender -1). True when it
// was a command (or a "/msg" to nobody) and so is not to be sent.
bool chat_post_local(int sender, const char* text);
// A system line ("%s has left the game.").
void chat_post_system(const char* text);
// The local player's typed line: posted, then sent unless it was a command.
void chatline_send(const char* text);

void chat_clear();
// The next unread entry; false when none is left.
bool chat_next_line(ChatEntry* out);
// "** %s **", "<%s> %s" or "[%s] %s"; false for a line whose sender is gone.
bool chat_format_line(const ChatEntry& entry, char* out, int size);

// The display: expires lines, then takes every unread entry in, wrapped to
// the chat width (text_width measures a text in pixels).
void chat_display_frame(int elapsed_ms, int chat_width, int (*text_width)(const char* text));
int chat_display_count();
const ChatDisplayLine& chat_display_at(int index);

// The input line.
bool chatline_open();
const char* chatline_text();
void chatline_level_init();
// Enter, Escape and Backspace; false for a key the chat does not take.
enum ChatKey { CHAT_KEY_ENTER, CHAT_KEY_ESCAPE, CHAT_KEY_BACKSPACE };
bool chatline_key(ChatKey key);
// A printable character typed while the line is open.
void chatline_char(char c);

// What the chat needs of the game: the host's kick of a player, and
// where its sent records go (a test's tap; none: the network).
struct ChatHooks {
  void (*kick_player)(int player_id, int reason) = nullptr;
  void (*tap)(int player, const uint8_t* record, int length) = nullptr;
};
void chat_set_hooks(const ChatHooks& hooks);
const ChatHooks& chat_hooks();

// Installs the CHAT_LN handler and empties the history and display.
void multi_chat_install();
