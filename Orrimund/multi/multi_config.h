#pragma once
// The multiplayer configuration, multi.cfg: the online service's hosts and
// the two ways of finding games (the game tracker and the local network's
// broadcast). Read once at start-up; a missing file keeps the defaults. The
// defaults name no outside machine: without a "GameTracker:" entry the
// tracker stays off and games are found on the local network only.
#include <cstdint>
#include <string>

#define MULTI_CFG_USE_TRACKER (1u << 0)
#define MULTI_CFG_BROADCAST (1u << 1)
#define MULTI_CFG_HOST_SIZE 256
#define MULTI_DEFAULT_TRACKER_PORT 10512
#define MULTI_DEFAULT_CHAT_PORT 10555
#define MULTI_DEFAULT_HTTP_PORT 80
#define MULTI_DEFAULT_FTP_PORT 21

struct MultiConfig {
  uint32_t flags = MULTI_CFG_USE_TRACKER | MULTI_CFG_BROADCAST;
  char user_tracker[MULTI_CFG_HOST_SIZE] = {};
  char game_tracker[MULTI_CFG_HOST_SIZE] = {};
  char chat_tracker[MULTI_CFG_HOST_SIZE] = {};
  uint16_t tracker_port = MULTI_DEFAULT_TRACKER_PORT;
  uint32_t broadcast_addr = 0xFFFFFFFFu;
  uint16_t broadcast_port = 0;  // 0: the game's own port
  // The lobby's servers: the chat server is the "ChatTracker:" host; the
  // download clients' ports stand in for the system's service entries; the
  // banner folder is an http:// address without its last "/". Empty: no
  // banners.
  uint16_t chat_port = MULTI_DEFAULT_CHAT_PORT;
  uint16_t http_port = MULTI_DEFAULT_HTTP_PORT;
  uint16_t ftp_port = MULTI_DEFAULT_FTP_PORT;
  char banner_folder[MULTI_CFG_HOST_SIZE] = {};
};

extern MultiConfig Multi_config;

// Sets the defaults and reads multi.cfg from the installation root. The
// file is the user's own: one that does not parse (an unclosed quote, a
// number past 32 bits, a string longer than the reader takes) is refused
// whole, with a console line, the defaults are kept and the game goes on;
// multiplayer stays closed (multi_config_problem says why).
void tracker_init_config();
// Why multi.cfg was refused ("multi.cfg, line 3: expected an integer"), or
// null when it was read or is missing.
const char* multi_config_problem();
// The same from text in memory (tests, the fuzz target): true when read,
// else false with the defaults in `out` and the reason in *problem.
bool multi_config_read_text(MultiConfig& out, const char* text, int length, std::string* problem = nullptr);
