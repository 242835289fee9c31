#pragma once
// The game tracker client: a host registers its game with the online
// service's tracker and keeps the registration fresh; a player asks the
// tracker for its lists of servers and then queries each listed server
// directly. The datagrams travel on channel 3 of the UDP transport. Every
// datagram the tracker sends must count the channel byte in its length
// field and come from the tracker's own address and port; anything else is
// ignored. Polled from the network frame; time is read through timer_get, so
// a test's fake time source drives the update and resend rules.
#include <cstdint>

#include "Orrimund/multi/multi_players.h"
#include "quarn/network/psnet.h"

#define TRACKER_VERSION 5
#define TRACKER_HEADER_SIZE 21
#define TRACKER_GAME_BLOCK_SIZE 88
#define TRACKER_UPDATE_SIZE (TRACKER_HEADER_SIZE + TRACKER_GAME_BLOCK_SIZE)
#define TRACKER_TEXT_SIZE 36
#define TRACKER_LONG_QUERY_SIZE 61
#define TRACKER_FILTER_MAX 31
#define TRACKER_LIST_BLOCK_SIZE 384
#define TRACKER_LIST_PLACES 10
#define TRACKER_LIST_ADDR_OFFSET 324
#define TRACKER_LIST_PORT_OFFSET 364
#define MAX_TRACKER_LISTS 20
#define TRACKER_MAX_DATAGRAM 1521
#define TRACKER_UPDATE_MS 10000
#define TRACKER_RESEND_MS 2000

// Datagram types.
#define TRACKER_ACK 0            // tracker: the last update or removal arrived
#define TRACKER_CLIENT_ACK 1     // client: echoes a tracker datagram's sequence
#define TRACKER_REMOVE 3         // client: withdraw this host's game
#define TRACKER_UPDATE 4         // client: the game block
#define TRACKER_QUERY 5          // client: the server lists, optionally filtered
#define TRACKER_SERVER_LIST 6    // tracker: one server-list block
#define TRACKER_CHANNEL_QUERY 7  // client: a lobby channel's value
#define TRACKER_CHANNEL_VALUE 8  // tracker: the value and the channel's name

// Prepares the packets' constant fields and finds the tracker named by
// multi.cfg (dotted address or host name, the configured tracker port).
// 1 on success; 0 when the host is missing or unknown, or for any version
// but TRACKER_VERSION.
int tracker_resolve(int version);
// Start-up: the poll goes on when multi.cfg asks for the tracker and it
// resolves; otherwise games are found on the local network only.
void tracker_startup();
void tracker_set_poll(bool on);
bool tracker_poll_on();
// Forgets the registration, pending removal, stored lists and the tracker's
// address; the poll goes off.
void tracker_reset();

// Registers (or re-registers) the hosted game: game name (31 characters
// kept) and lobby text (35 kept; null or empty for none). The update leaves
// in the next frame and every 10 s after. Sets the tracker flag of local.
void multi_tracker_register(const char* game_name, const char* lobby_text, NetPlayer* local);
// Sends the registered game's update in the next frame again (the game's
// details changed). Does nothing when no game is registered.
void multi_tracker_refresh();
// While the poll is on and local carries the tracker flag: withdraws the
// game (sent now, resent every 2 s until acknowledged) and clears the flag.
void multi_tracker_unregister(NetPlayer* local);
bool multi_tracker_registered();
// Asks for the server lists: filtered by a text of 1 to 31 characters, all
// games for null, empty or a longer text.
void multi_tracker_query(const char* filter);
// Asks for a lobby chat channel's value (name cut to 35 characters).
void tracker_send_lobby_block(const char* channel);

// The heartbeat and receive step: drains the socket, sends and resends the
// update and the removal as they fall due, and takes one waiting datagram.
void tracker_do_frame();
// One channel-3 payload from a sender, checked and acted on (the reading
// half of tracker_do_frame; the fuzz target drives it directly).
void tracker_handle_datagram(const uint8_t* payload, int length, const net_addr& from);
// Copies the oldest stored server-list block out and frees its place; false
// when none is stored.
bool tracker_take_server_list(uint8_t block[TRACKER_LIST_BLOCK_SIZE]);
// The listed servers of a block (non-zero addresses, host byte order) into
// out; their number.
int tracker_list_servers(const uint8_t block[TRACKER_LIST_BLOCK_SIZE], net_addr out[TRACKER_LIST_PLACES]);

// What the lobby does with a channel's value.
using tracker_channel_hook = void (*)(const char* channel, uint32_t value);
void tracker_set_channel_hook(tracker_channel_hook hook);

// For the network frame: while the poll is on, runs tracker_do_frame, then
// takes every stored block and calls each_server once per listed server
// (the browser sends GM_QURY there). Returns the number of calls.
using tracker_server_fn = void (*)(const net_addr& server);
int tracker_network_frame(tracker_server_fn each_server);

// The game's own use of the above, for the network frame's hooks: the frame
// step sends GM_QURY to every server the tracker lists; the withdrawal
// withdraws the local player's game.
void multi_tracker_frame();
void multi_tracker_withdraw();

// The sending half of a browser refresh: with the broadcast source bit of
// source_flags (MULTI_CFG_BROADCAST) a GM_QURY record goes to the broadcast
// address on port; with the tracker bit (MULTI_CFG_USE_TRACKER) and the
// poll on, the tracker is asked for all games. Returns the queries sent.
int tracker_browser_queries(uint32_t source_flags, uint16_t port);
