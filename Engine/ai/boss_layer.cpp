/*
 * Answers whether a type id is a boss and how tall and wide it is, from one small table, and
 * connects the boss hooks to the AI driver, the entity code and the taunt sound. The size
 * functions share one lookup and fall back to the entity size-class tables or to 1.0. The install
 * function places the driver and entity hooks, then runs each boss's own install.
 */
#include "Engine/ai/boss_layer.h"

#include "Engine/Objects/entity_world.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/ai/boss_calvek.h"
#include "Engine/ai/boss_calvek_oni.h"
#include "Engine/ai/boss_darkruv.h"
#include "Engine/ai/boss_deviziv.h"
#include "Engine/ai/boss_ghost.h"
#include "Engine/ai/boss_machival.h"
#include "Engine/ai/boss_phoenix.h"
#include "Engine/ai/boss_pyrul.h"
#include "Engine/ai/boss_salamanka.h"
#include "Engine/ai/boss_serpent.h"
#include "Engine/ai/boss_tentacles.h"
#include "Engine/ai/boss_tiger.h"
#include "Engine/ai/boss_zhorek.h"
#include "Engine/ai/boss_titus.h"
#include "Engine/gamesound/gamesnd.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/characterinfo/characterinfo.h"

namespace {

// Marks a height or radius to be taken from the entity's size class; being negative, it cannot
// collide with a real size.
constexpr float SIZE_CLASS = -1.0f;

struct BossSize {
  int id;
  float height, radius;
};
// Height and radius are marked separately: 177 is 8.0 high whatever its class, but its radius
// follows the class. An id without a row here is no boss to boss_is_boss_type.
constexpr BossSize Boss_sizes[] = {
    {81, 5.5f, 1.35f},        {87, SIZE_CLASS, SIZE_CLASS}, {88, SIZE_CLASS, SIZE_CLASS},
    {89, SIZE_CLASS, SIZE_CLASS}, {90, SIZE_CLASS, SIZE_CLASS}, {147, 15.0f, 5.0f},
    {172, 4.0f, 2.0f},        {177, 8.0f, SIZE_CLASS},      {183, SIZE_CLASS, SIZE_CLASS},
    {184, SIZE_CLASS, SIZE_CLASS}, {193, 3.0f, 2.5f},        {196, 3.0f, 1.8f},
    {197, 5.0f, 2.0f},        {201, SIZE_CLASS, SIZE_CLASS},
};

const BossSize* find(int id) {
  for (const BossSize& b : Boss_sizes)
    if (b.id == id) return &b;
  return nullptr;
}

// An out-of-range class becomes 1, not the nearest end: 7 gives 1, not 3. This keeps the index
// within 0 to 3.
int clamp_class(int c) { return c >= 0 && c < 4 ? c : 1; }

}  // namespace

bool boss_is_boss_type(int type_id) { return find(type_id) != nullptr; }

float boss_height_of(int type_id, int size_class) {
  const BossSize* b = find(type_id);
  if (!b) return 1.0f;
  return b->height == SIZE_CLASS ? Entity_size_height[clamp_class(size_class)] : b->height;
}

float boss_radius_of(int type_id, int size_class) {
  const BossSize* b = find(type_id);
  if (!b) return 1.0f;
  return b->radius == SIZE_CLASS ? Entity_size_radius[clamp_class(size_class)] : b->radius;
}

// Both hook sets are copied, changed and set again, so the fields not assigned here keep the
// values they had.
void boss_layer_install() {
  AiDriverHooks ai = ai_driver_hooks();
  ai.boss_update = [](living_entity* e) { boss_update(&e->ai); };
  ai.boss_after_update = boss_driver_tick;
  ai_set_driver_hooks(ai);
  boss_set_taunt_sound([](int sound, const vector& at) { gamesound_play_3d(sound, &at); });
  EntityGameHooks g = entity_game();
  g.boss_wants_spell = [](living_entity* e, float* range) { return boss_wants_spell(e, range) != 0; };
  // Without a character the id is -1, which has no table row, so the height is 1.0.
  g.boss_height = [](const living_entity* e) {
    return boss_height_of(e->character ? e->character->kind : -1, e->size_class());
  };
  g.boss_kind = boss_is_boss_type;
  g.boss_radius = [](const living_entity* e) {
    return boss_radius_of(e->character ? e->character->kind : -1, e->size_class());
  };
  entity_set_game_hooks(g);
  // The bosses whose modules are built.
  boss_tiger_install();
  boss_phoenix_install();
  boss_serpent_install();
  boss_pyrul_install();
  boss_salamanka_install();
  boss_ghost_install();
  boss_machival_install();
  boss_calvek_install();
  boss_darkruv_install();
  boss_calvek_oni_install();
  boss_tentacles_install();
  boss_zhorek_install();
  boss_titus_install();
  boss_deviziv_install();
}

// Tests for null and the object type first, so the type id is looked up only for a boss object.
bool boss_has_own_targeting(const living_entity* e) {
  return e && e->type == OBJ_BOSS && boss_type_has_own_targeting(boss_type_id(e));
}
