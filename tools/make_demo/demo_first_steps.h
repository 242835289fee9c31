#pragma once
// What the new game's first level holds for a player beyond its layout:
// a clearing east of the rock field where two grubs fight back, Hodo the
// pedlar a few steps from the start (talk, a lesson, a shop), and a way out
// west to the world map, with the starts of the way back in. The steps that
// write the level and its tables take them from here.
#include <vector>

#include "tools/writers/level_builder.h"
#include "tools/writers/script_table_writers.h"

// The clearing, ground beyond the outdoor layout's east edge, and the
// tonic left on a stone beside the start, found by a click on it.
void first_level_clearing(LevelBuilder& b);
constexpr const char* FIRST_LEVEL_FOUND_TONIC = "Health Tonic";
constexpr float FIRST_LEVEL_FOUND_TONIC_AT[2] = {-2.5f, -2.5f};
std::vector<ScriptClickSpec> first_level_clicks();

std::vector<ScriptNavpointSpec> first_level_navpoints();
std::vector<ScriptCharacterSpec> first_level_characters();
std::vector<LevelTriggerSpec> first_level_exits();
std::vector<ShopkeeperSpec> first_level_shopkeepers();

// The world map's side of the way: its starts for arrivals from the first
// level (entry 3) and from Vozido (entry 4), the exits to both, and the
// Vozido marker.
void first_steps_world_map(std::vector<ScriptNavpointSpec>& navpoints, std::vector<LevelTriggerSpec>& exits);
