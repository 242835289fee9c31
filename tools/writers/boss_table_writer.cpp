/*
 * Builds the text of a boss table from offense point records. boss_point fills a record and turns
 * a spell index into a name, the two demo tables list such records by stage, and boss_table_text
 * turns a list into lines in one pass. An empty spell name stands for no spell: spell_name returns
 * it for an index out of range, and boss_table_text then leaves out the spell block.
 */
#include "tools/writers/boss_table_writer.h"

#include <cstdio>

#include "tools/writers/table_writers.h"

namespace {

constexpr const char* EOL = "\r\n";

// %g drops trailing zeros and keeps six significant digits: 2.5f gives 2.5 and 25.0f gives 25.
std::string number(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
  return text;
}

std::string spell_name(int spell) {
  // Built on the first call and kept, since each point with a spell looks its name up here.
  static const std::vector<SpellRecord> spells = table_demo_spells();
  return spell >= 0 && spell < static_cast<int>(spells.size()) ? spells[spell].name : "";
}


}  // namespace

BossPointRecord boss_point(int stage, int n, float lo, float hi, float angle, const std::string& variation, int spell) {
  BossPointRecord p;
  p.stage = stage;
  p.name = "Offense " + std::to_string(n);
  p.min_range = lo;
  p.max_range = hi;
  p.angle = angle;
  p.variation = variation;
  if (spell >= 0) p.spell = spell_name(spell);
  return p;
}

std::string boss_table_text(int stages, const std::vector<BossPointRecord>& points) {
  std::string t = std::string("#Boss Info") + EOL + "$Num Stages: " + std::to_string(stages) + EOL;
  // No stage yet: a first point of stage 1 differs from 0 and so gets its stage line. Points of
  // one stage must stand together, since a stage that comes back gets a second line.
  int stage = 0;
  for (const BossPointRecord& p : points) {
    if (p.stage != stage) t += "$Stage: " + std::to_string(stage = p.stage) + EOL;
    t += "$Offense point: \"" + p.name + "\"" + EOL;
    t += "$Range: " + number(p.min_range) + " " + number(p.max_range) + EOL;
    t += "$Max angle: " + number(p.angle) + EOL;
    t += "$Variation: " + p.variation + EOL;
    if (p.trip) t += std::string("+Trip:") + EOL;
    if (p.push) t += std::string("+Push:") + EOL;
    // The three flags below qualify a spell and are dropped without one; trip and push are already
    // written by now.
    if (p.spell.empty()) continue;
    t += "+Spell: \"" + p.spell + "\"" + EOL;
    if (p.projectile) t += std::string("+Projectile:") + EOL;
    if (p.spell_only) t += std::string("+Spell Only:") + EOL;
    if (p.plus_spell) t += std::string("+Plus Spell:") + EOL;
  }
  return t + "#End" + EOL;
}

std::vector<BossPointRecord> boss_demo_phoenix_table() {
  // Her shot from the bow (#1), close blows (#2), the lasting fire (26),
  // the fire wall (29) and the stunning ring (30).
  return {
      boss_point(1, 1, 2.5f, 25.0f, 180.0f, "ranged_attack medium"),
      boss_point(1, 2, 0.0f, 6.0f, 180.0f, "variation 2", 30),
      boss_point(1, 3, 0.0f, 20.0f, 180.0f, "variation 3", 29),
      boss_point(2, 1, 2.5f, 25.0f, 180.0f, "ranged_attack medium"),
      boss_point(2, 2, 0.0f, 2.5f, 90.0f, "kick"),
      boss_point(2, 3, 2.5f, 20.0f, 180.0f, "variation 1", 26),
      boss_point(2, 4, 0.0f, 20.0f, 180.0f, "variation 3", 29),
      boss_point(2, 5, 0.0f, 6.0f, 180.0f, "variation 2", 30),
      boss_point(3, 1, 2.5f, 25.0f, 180.0f, "ranged_attack medium"),
      boss_point(3, 2, 0.0f, 2.5f, 90.0f, "kick"),
      boss_point(3, 3, 2.5f, 20.0f, 180.0f, "variation 1", 26),
      boss_point(3, 4, 0.0f, 20.0f, 180.0f, "variation 3", 29),
      boss_point(3, 5, 0.0f, 6.0f, 180.0f, "variation 2", 30),
      boss_point(3, 6, 0.0f, 8.0f, 180.0f, "variation 4", 30),
      boss_point(3, 7, 0.0f, 20.0f, 180.0f, "variation 5", 29),
  };
}

std::vector<BossPointRecord> boss_demo_serpent_table() {
  std::vector<BossPointRecord> t = {
      boss_point(1, 1, 0.0f, 2.5f, 60.0f, "variation 1"),
      boss_point(1, 2, 0.0f, 2.5f, 60.0f, "variation 2"),
      boss_point(1, 3, 0.0f, 15.0f, 180.0f, "variation 3", 72),
      boss_point(2, 1, 0.0f, 2.5f, 60.0f, "variation 2"),
      boss_point(2, 2, 0.0f, 2.5f, 60.0f, "variation 1"),
      boss_point(2, 3, 0.0f, 3.0f, 60.0f, "variation 3"),
      boss_point(3, 1, 0.0f, 4.0f, 75.0f, "variation 4"),
      boss_point(3, 2, 0.0f, 2.5f, 60.0f, "variation 6"),
      boss_point(3, 3, 0.0f, 3.0f, 60.0f, "variation 5"),
      boss_point(3, 4, 0.0f, 2.5f, 60.0f, "variation 3"),
  };
  // boss_point sets no flags, so they are set here by position: t[0] is stage 1 #1 and t[2] is
  // stage 1 #3. A row put in before them shifts these indices.
  t[0].push = true;       // the push
  t[2].spell_only = true;  // the nightmare is the spell alone
  return t;
}
