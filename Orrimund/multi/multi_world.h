#pragma once
// The running game's world in a networked game: what the world clicks, the
// item screens, the doors, the loot rules and the level scripts ask of the
// network, filled with the multiplayer modules' own services. A client asks
// the host for ground items, containers and doors; the host carries each
// request out as its own player's would be and tells everyone.

// Fills the hooks of the world input, the item screens, the doors, the
// object records, the death rules and the level scripts, and puts the door
// records in the packet table. The game's start-up calls it once the
// gameplay's own hooks are in.
void multi_world_install();

// The host's part of a client's service request (SRV_REQ 2 to 7).
void multi_world_service(int player_id, unsigned service, unsigned argument);

// The party level of a networked game: the mean level of the players'
// heroes (the host's experience level before any hero exists).
int multi_party_level();
