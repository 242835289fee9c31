#pragma once
// The demo's networked level: row 0 of the multiplayer level table, Masad,
// entered with its multiplayer script masad_m1.
#include <vector>

#include "tools/writers/script_table_writers.h"

// The chest and the gold of masad_m1, for the level items table.
std::vector<LevelItemSpec> demo_multi_level_items();
