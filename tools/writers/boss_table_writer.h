#pragma once
// The boss tables ("#Boss Info", data/tables/boss): per stage the offense
// points a boss chooses among, each with its range band, largest angle,
// move variation and optional spell. The demo builder and the tests write
// the riders' tables with this, so both read what the game reads. Lines end
// in CR LF, as the game's own tables do.
#include <string>
#include <vector>

struct BossPointRecord {
  int stage = 1;
  std::string name;  // "Offense <n>": the number names the point's tag
  float min_range = 0.0f, max_range = 3.0f;
  float angle = 180.0f;  // degrees
  std::string variation = "kick";
  std::string spell;  // empty: none (the flags below need one)
  bool trip = false, push = false, projectile = false, spell_only = false, plus_spell = false;
};

// One offense point, "Offense <n>", its spell by its index among the demo's
// spells (-1 none).
BossPointRecord boss_point(int stage, int n, float lo, float hi, float angle, const std::string& variation,
                           int spell = -1);

// The points in the order given, a "$Stage:" line at each change of stage.
std::string boss_table_text(int stages, const std::vector<BossPointRecord>& points);

// The demo's riders: the Phoenix Rider's stage 1 #1-#3, stage 2 #1-#5 and
// stage 3 #1-#7; the Dadevoz Ivido's stage 1 #1-#3, stage 2 #1-#3 and
// stage 3 #1-#4. Spells by their demo names.
std::vector<BossPointRecord> boss_demo_phoenix_table();
std::vector<BossPointRecord> boss_demo_serpent_table();
