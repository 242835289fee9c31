#pragma once
// Trading in the running game: the trade hooks filled with the game's own
// services, and the request a click on another player's hero sends.
class living_entity;
struct TradeHooks;

void multi_trade_game_init();
// Asks the player whose hero this is to trade; an unanswered request runs
// out after 15 seconds.
void multi_send_it_rqst(living_entity* other);
// The player of this hero left the game: a trade with him ends, the goods
// back to their owners.
void multi_trade_player_left(living_entity* hero);
// The party's side of the trade hooks (its gold and its entries), for the
// game's hooks and for worlds of the fuzz targets.
void multi_trade_party_hooks(TradeHooks* h);
// The local hero's player file was applied (null: it has none that reads):
// the trade block it holds (an undecided exchange, committed ids) goes to
// the game's machine, and the file's saves carry the machine's block from
// now on.
void multi_trade_load_file(const char* hero_name, const char* file_name);
