#include "levelscripts/editor/editor_objects.h"

#include <algorithm>
#include <cmath>

#include "Engine/Objects/living_entity.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/characterinfo/experience.h"
#include "levelscripts/script_runner.h"

void editor_set_team(living_entity* e, int team) {
  if (!e || team < 0 || team > 3) return;
  if (e->type != OBJ_BOSS) e->type = team <= 1 ? OBJ_NEUTRAL : OBJ_CREATURE;
  e->set_team(team);
}

bool editor_set_level(living_entity* e, int level, const living_entity* leader, std::string* message) {
  if (!e || !e->character) return false;
  ScriptPlacement* place = script_placement_set(e->handle);
  if (level > 0) {
    e->level = static_cast<int16_t>(std::min(level, 32767));
    e->experience = xp_for_level(e->level);
    if (place) place->explicit_level = true;
  } else {
    if (leader) {
      e->level = leader->level;
      e->experience = leader->experience;
    }
    if (place) place->explicit_level = false;
  }
  const Character_info& ci = *e->character;
  // A factor of level / 0 is no number: the points stay as they were.
  if (ci.level <= 0) {
    *message = "Unable to rescale creature -- its character type has a base level of 0.";
    return false;
  }
  const float factor = static_cast<float>(e->level) / static_cast<float>(ci.level);
  auto scaled = [factor](int base) { return std::trunc(static_cast<float>(base) * factor + 0.5f); };
  e->max_hp_base = scaled(ci.max_hit_points);
  e->hp = std::min(scaled(ci.hit_points), static_cast<float>(e->get_max_points(0)));
  e->max_ap_base = static_cast<uint16_t>(std::min(scaled(ci.max_ability_points), 32767.0f));
  e->ap = static_cast<int16_t>(std::min(scaled(ci.ability_points), static_cast<float>(e->get_max_points(1))));
  for (int i = 0; i < NUM_STATS && i < NUM_SKILLS; i++) {
    if (i == 2) continue;  // the third is no skill the level raises
    e->stats[i] = static_cast<uint8_t>(std::min(100.0f, std::trunc(ci.skills[i] * factor)));
  }
  return true;
}
