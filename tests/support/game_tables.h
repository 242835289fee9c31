#pragma once
// Loads the demo's spell, material and item tables (the writers' own) from
// memory, so that character and item tests start from the tables the game
// ships. Header only: the test programs link the writers themselves.
#include <string>

#include "Engine/Objects/items.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/characterinfo/experience.h"
#include "Engine/characterinfo/spells.h"
#include "tools/writers/table_writers.h"

inline void load_demo_spells_and_items() {
  static const std::string spells = table_spells_text(table_demo_spells());
  static const std::string materials = table_materials_text();
  static const std::string items = table_items_text(table_demo_items());
  spells_load_text("spells.tbl", spells.data(), static_cast<int>(spells.size()));
  item_tables_init_text(materials.data(), static_cast<int>(materials.size()), items.data(),
                        static_cast<int>(items.size()));
}

// The demo's experience table and its four heroes, on an empty character
// set: what a save of the party needs before any creature is loaded.
inline void load_demo_experience_and_heroes() {
  static const std::string xp = table_experience_text(table_demo_experience());
  experience_load_text("experience.tbl", xp.data(), static_cast<int>(xp.size()));
  charinfo_reset();
  for (int hero = 0; hero < 4; hero++) {
    const std::string text = table_character_text(table_demo_hero(hero));
    charinfo_load_table_text("hero.tbl", text.data(), static_cast<int>(text.size()));
  }
}

// Parses a character table from text, starting from an empty character set.
inline Character_info* load_character(const std::string& text, bool reset = true) {
  if (reset) charinfo_reset();
  return charinfo_load_table_text("test.tbl", text.data(), static_cast<int>(text.size()));
}
