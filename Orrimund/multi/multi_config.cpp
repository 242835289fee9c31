/*
 * Reads the multiplayer settings from multi.cfg or from text in memory. Both ways start from the
 * defaults and go through read_refusing, which puts the defaults back when parsing fails. The
 * start-up read fills the global Multi_config and keeps the reason of a refusal in Problem, from
 * which multi_config_problem answers.
 */
#include "Orrimund/multi/multi_config.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "quarn/os/console.h"
#include "quarn/parse/parse.h"
#include "quarn/platform/sockets.h"
#include "quarn/vfile/path_types.h"

MultiConfig Multi_config;

namespace {
// A quoted host kept to its field: the file allows longer texts than the
// field holds, so the rest is cut off rather than written past it.
void read_host(ParseContext& p, char* field) {
  char text[513];
  p.read_string(text, sizeof text);
  size_t n = std::strlen(text);
  // One byte is left for the closing zero: of a 300-character host the first 255 characters stay
  // and field[255] becomes 0.
  if (n > MULTI_CFG_HOST_SIZE - 1) n = MULTI_CFG_HOST_SIZE - 1;
  std::memcpy(field, text, n);
  field[n] = 0;
}

// Ports 1 to 65535 are taken; 0, a negative number or 70000 gives the fallback.
uint16_t read_port(ParseContext& p, uint16_t fallback) {
  int32_t v = p.read_int();
  return (v > 0 && v < 65536) ? static_cast<uint16_t>(v) : fallback;
}

// Each entry is looked for once, in this order, and an absent one leaves its field as it was.
void read_entries(ParseContext& p, MultiConfig& c) {
  if (p.optional_string("UserTracker:")) read_host(p, c.user_tracker);
  if (p.optional_string("GameTracker:")) read_host(p, c.game_tracker);
  if (p.optional_string("ChatTracker:")) read_host(p, c.chat_tracker);
  if (p.optional_string("+nolby")) c.flags &= ~MULTI_CFG_USE_TRACKER;
  if (p.optional_string("+nobroadcast")) c.flags &= ~MULTI_CFG_BROADCAST;
  if (p.optional_string("TrackerPort:")) c.tracker_port = read_port(p, MULTI_DEFAULT_TRACKER_PORT);
  if (p.optional_string("BroadcastAddress:")) {
    char text[513];
    p.read_string(text, sizeof text);
    uint32_t a;
    // Text that is no address leaves the default 0xFFFFFFFF in place.
    if (sock_addr_from_string(text, &a)) c.broadcast_addr = a;
  }
  if (p.optional_string("BroadcastPort:")) c.broadcast_port = read_port(p, 0);
  if (p.optional_string("ChatPort:")) c.chat_port = read_port(p, MULTI_DEFAULT_CHAT_PORT);
  if (p.optional_string("HttpPort:")) c.http_port = read_port(p, MULTI_DEFAULT_HTTP_PORT);
  if (p.optional_string("FtpPort:")) c.ftp_port = read_port(p, MULTI_DEFAULT_FTP_PORT);
  if (p.optional_string("BannerFolder:")) read_host(p, c.banner_folder);
}

// The whole file or nothing of it: a half-read file could leave the game
// talking to a host the user never meant.
bool read_refusing(ParseContext& p, MultiConfig& out, std::string* problem) {
  p.set_soft_errors(true);
  try {
    read_entries(p, out);
    return true;
  } catch (const ParseFailure& f) {
    // Entries read before the failure are already in out, so they are wiped here.
    out = MultiConfig{};
    if (problem) *problem = f.file + ", line " + std::to_string(f.line) + ": expected " + f.expected;
    return false;
  }
}

std::string Problem;
}  // namespace

bool multi_config_read_text(MultiConfig& out, const char* text, int length, std::string* problem) {
  out = MultiConfig{};
  ParseContext p;
  p.open_memory("multi.cfg", text, static_cast<size_t>(length));
  const bool ok = read_refusing(p, out, problem);
  p.close();
  return ok;
}

// The pointer leads into Problem and holds until the next tracker_init_config.
const char* multi_config_problem() { return Problem.empty() ? nullptr : Problem.c_str(); }

void tracker_init_config() {
  Multi_config = MultiConfig{};
  Problem.clear();
  ParseContext p;
  // A missing file leaves Problem empty and so does not count as a refusal.
  if (p.open("multi.cfg", Root_path_type) != 0) return;
  if (!read_refusing(p, Multi_config, &Problem)) {
    console_printf("Multiplayer configuration refused: %s\n", Problem.c_str());
    std::fprintf(stderr, "Multiplayer configuration refused: %s\n", Problem.c_str());
  }
  p.close();
}
