// Calvek's character record as the bosses' tests need it: the demo's row
// with the hit points given and a cast move for each of his spells (by the
// spell's variation), so every cast he chooses has a move to play.
#pragma once

#include <string>

#include "Engine/characterinfo/spells.h"
#include "Engine/characterinfo/table_words.h"
#include "tools/writers/table_writers.h"

inline CharacterRecord calvek_record(int hit_points) {
  CharacterRecord r = table_demo_creature("Calvek", true);
  r.hit_points = hit_points;
  for (int s : {0, 1, 7, 8, 15, 26, 34}) {
    MoveRecord m;
    m.list = "cast";
    m.animation = "calvek_cast" + std::to_string(s) + ".mvf";
    m.action = "calvek cast " + std::to_string(s);
    m.variation = Variation_names[Spells[s].variation];
    r.moves.push_back(m);
  }
  return r;
}
