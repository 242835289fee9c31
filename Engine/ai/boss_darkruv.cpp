/*
 * Runs one boss's fight as a set of hooks that boss_darkruv_install() hands to the boss layer, all
 * working on the single state S and its frame F. Set-up leaves him dormant; once F.combat is set,
 * idle() wakes him, and in combat think() asks darkruv_decide() whether to walk, summon or strike.
 * The choice is left in F.current, which the attack hooks read when the blow begins and lands. It
 * blocks further decisions until idle() clears it or the target is lost. S.out, raised at a
 * summon's hit and lowered in update(), holds back the next summon while it is above 0.
 */
#include "Engine/ai/boss_darkruv.h"

#include <cmath>
#include <cstdio>

#include "Engine/Objects/combat.h"
#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/game_effects.h"
#include "Engine/Objects/inventory.h"
#include "Engine/Objects/items.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/boss_ghost.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/ai/engagement.h"
#include "Engine/ai/path_follow.h"
#include "Engine/characterinfo/characterinfo.h"
#include "quarn/math/floatops.h"
#include "quarn/os/console.h"

namespace {

// The order matters: with all four made, slot k holds kind k, and darkruv_summon_decision() raises
// slot k with point k of the table.
constexpr int MINION_KINDS[DARKRUV_MINIONS] = {192, 202, 203, 176};
// Indexed by stage: at half his hit points the stage is 2, entry 2 is 1, so he walks to
// "$tele_01".
constexpr int PLACE_NUMBERS[DARKRUV_STAGE_POINTS] = {2, 3, 1, 5, 6};
constexpr int MELEE_POINT = 8;

DarkRuvizoState S;
BossFrame& F = S.frame;

// Point n (counted from 0) of his one stage.
const BossOffensePoint* point(int n) { return boss_frame_point(F, 1, n + 1); }

bool summon_spell(int spell) { return spell == 92 || spell == 94 || spell == 95 || spell == 96; }
int pending_spell() { return F.current ? F.current->spell : -1; }

// Whatever the equipping hands back through the two out pointers is freed here; without the item
// he keeps what he has.
void equip_sword(living_entity* e) {
  item_instance* sword = item_create_by_name("Sword of Orrimunds");
  if (!sword) return;
  item_instance* out1 = nullptr;
  item_instance* out2 = nullptr;
  entity_equip_item(&out1, &out2, e, EQ_WEAPON, sword);
  if (out1) item_free(out1);
  if (out2) item_free(out2);
}

void make_minions(living_entity* boss) {
  int n = 0;
  for (int32_t& h : S.minions) h = -1;
  for (int kind : MINION_KINDS) {
    const int type = character_type_index_by_id(kind);
    if (type < 0) continue;
    living_entity* m =
        living_entity_create(OBJ_CREATURE, type, boss->pos + boss->orient.forward, boss->orient, boss->layer, 1, false);
    if (!m) continue;
    m->set_ai_enabled(false);
    m->state |= ES_DEAD;
    // The ones made keep their order; the slots left over stay empty.
    S.minions[n++] = m->handle;
  }
}

// The flag keeps a second call from making another four minions; deinit() and the install clear
// it.
int init(ai_component* ai) {
  if (S.initialised) return 0;
  living_entity* e = ai->owner;
  S.initialised = true;
  boss_frame_reset(F);
  equip_sword(e);
  for (int i = 0; i < DARKRUV_STAGE_POINTS; i++) S.places[i] = boss_find_place(darkruv_place_name(i));
  S.stage = -1;
  S.shown_stage = 0;
  e->state |= ES_COMBAT_READY | ES_DEAD;
  boss_frame_read_table(F, "darkruv_boss.tbl");
  S.out = 0;
  make_minions(e);
  // The summon decision counts up before it looks, so -1 makes its first slot 0.
  S.counter = -1;
  S.chosen = -1;
  return 0;
}

void deinit(ai_component*) { S.initialised = false; }

// A missing or vanished effect counts as over, so a fallen minion is not kept waiting for one. The
// fraction written to f is not used, only the call's result.
bool effect_over(const living_entity* m) {
  const int h = m->get_move_effect();
  if (h < 0 || !fx_get(h)) return true;
  float f = 0.0f;
  return fx_get_progress(h, &f);
}

void update(ai_component*) {
  for (int32_t h : S.minions) {
    living_entity* m = entity_from_handle(h);
    // A minion counts as fallen only when it is down, inactive and its effect is over. The reset
    // has to end this condition, or S.out would drop again on the next update.
    if (!m || !(m->state & ES_DOWN) || (m->flags & OF_ACTIVE) || !effect_over(m)) continue;
    if (S.out > 0) S.out--;
    ghost_reset_companion(m);
  }
}

void idle(ai_component* ai) {
  living_entity* e = ai->owner;
  // A combat phase left over with no move playing is cleared first, and he goes on from the next
  // call.
  if (!boss_frame_move_playing(e) && e->combat.phase != CP_IDLE) {
    e->combat.phase = CP_IDLE;
    return;
  }
  if (!F.combat) return;
  F.current = nullptr;
  e->state &= ~ES_DEAD;
  ai_set_combat(ai);
}

void walk_to_stage_place(ai_component* ai) {
  living_entity* e = ai->owner;
  const int i = S.stage >= 0 && S.stage < DARKRUV_STAGE_POINTS ? S.stage : -1;
  // He is set up once, as his character is made, which can be before the
  // level's navpoints are read: a place not found then is looked for again.
  if (i >= 0 && !S.places[i].found) S.places[i] = boss_find_place(darkruv_place_name(i));
  if (i < 0 || !S.places[i].found) {
    console_printf("Dark Ruvizo has no %s to walk to\n", i < 0 ? "stage place" : darkruv_place_name(i));
    return;
  }
  // Any result but 0 means no path: he keeps his present sub-state, and the stage stays recorded
  // as reached.
  if (ai_plan_path(ai, e->pos, 0, S.places[i].pos, 0, e->get_radius(), false, false) != 0) return;
  ai_set_state(ai, AI_STATE_COMBAT, DARKRUV_SUB_WALK);
}

void think(ai_component* ai) {
  living_entity* e = ai->owner;
  const int r = darkruv_decide(ai);
  e->combat.target = F.target;
  living_entity* t = boss_frame_target(F);
  // A walk goes on without a target; in any other sub-state losing the target sends him back to
  // idle.
  if (!t && !ai_is_in_state(ai, AI_STATE_COMBAT, DARKRUV_SUB_WALK)) {
    ai_reset_to_idle(ai);
    return;
  }
  if (t) ai->target = t->handle;
  if (r == 3 && t) ai_engage(ai, t->handle);
  if (r == 1) walk_to_stage_place(ai);
  switch (ai->sub_state) {
    case AI_SUB_MELEE: ai_combat_melee(ai); break;
    case AI_SUB_APPROACH_SLOT:
    case AI_SUB_APPROACH_RANGE: ai_combat_approach(ai); break;
    case DARKRUV_SUB_WALK:
      if (!ai_follow_path(ai)) {
        // Developers and the end-to-end runs follow his walks by this line:
        // he stands there only until he turns on his target again.
        console_printf("Dark Ruvizo ends his walk to %s at %.2f %.2f\n", darkruv_place_name(S.stage), e->pos.x,
                       e->pos.z);
        ai_reset_to_idle(ai);
      }
      break;
    default: break;
  }
}

// Only the four summoning spells are handled here; false leaves any other attack to the caller.
bool attack_begin(living_entity* e, int) {
  const int spell = pending_spell();
  if (!summon_spell(spell)) return false;
  e->cast_spell(spell, 0);
  return true;
}

void attack_hit(living_entity* boss, living_entity*) {
  const int spell = pending_spell();
  if (!summon_spell(spell)) return;
  // Counted at the hit and not at the decision, so a summon broken off earlier does not block the
  // next one.
  S.out++;
  const vector at = S.summon_pos;
  boss_cast_spell(boss, spell, entity_from_handle(S.chosen), &at);
}

void classify(living_entity* boss, BossCandidate* c) {
  const float fov = boss->character ? boss->character->fov_range : 0.0f;
  // Bit 0x01 marks a hero near enough to be chosen: with a fov_range of 20, one closer than 18.
  // Without character data the range is 0 and nobody gets it.
  if (0.9f * fov > c->distance) c->mask |= 0x01;
}

int variation(ai_component*) {
  if (F.current && F.current == point(MELEE_POINT)) return S.melee_variant;
  return F.current ? F.current->variation : 0;
}

void start_fight(living_entity*) { F.combat = true; }
void transform_step(living_entity*) { darkruv_release_minions(); }

ConsoleCommand cc_darkruv_combat("darkruv_combat", "Sets dark ruvizo in combat state", [] {
  if (!Console_run) return;
  F.combat = true;
  console_printf("Setting dark ruvizo's ai state to combat\n");
});

}  // namespace

void boss_darkruv_install() {
  BossModule m;
  m.init = init;
  m.deinit = deinit;
  m.update = update;
  m.idle = idle;
  m.combat = think;
  m.attack_begin = attack_begin;
  m.attack_hit = attack_hit;
  m.classify_target = classify;
  m.variation = variation;
  m.tally = &F.tally;
  // The layer is given shown_stage because S.stage is -1 until the first change.
  m.stage = &S.shown_stage;
  m.current_offense = &F.current;
  m.start_fight = start_fight;
  m.transform_step = transform_step;
  boss_register_module(BOSS_DARK_RUVIZO, m);
  boss_frame_reset(F);
  S.initialised = false;
}

DarkRuvizoState& darkruv_state() { return S; }

// The lowest band is tested first. A ratio of 0.35 gives 3; healed to 0.5 he goes back to 2, but
// at 0.9 he keeps the stage he had.
int darkruv_stage_for(float ratio, int current) {
  if (ratio < 0.2f) return 4;
  if (ratio < 0.4f) return 3;
  if (ratio < 0.6f) return 2;
  if (ratio < 0.8f) return 1;
  return current;
}

const char* darkruv_place_name(int i) {
  // One buffer for each entry, so names of different places can be held at the same time.
  static char names[DARKRUV_STAGE_POINTS][16];
  if (i < 0 || i >= DARKRUV_STAGE_POINTS) return "";
  std::snprintf(names[i], sizeof names[i], "$tele_%02d", PLACE_NUMBERS[i]);
  return names[i];
}

bool darkruv_summon_decision(living_entity* boss) {
  // Counts every attempt, even one that fails below, so the first four attempts go through slots 0
  // to 3 once each.
  S.counter++;
  S.chosen = -1;
  F.current = nullptr;
  int slot = -1;
  if (S.counter < DARKRUV_MINIONS) {
    slot = S.counter;
  } else {
    // Later summons draw at random, up to five times, for a minion neither active nor down; if all
    // draws miss, he strikes instead.
    for (int i = 0; i < 5 && slot < 0; i++) {
      const int k = os_rand() % DARKRUV_MINIONS;
      const living_entity* m = entity_from_handle(S.minions[k]);
      if (m && !(m->flags & OF_ACTIVE) && !(m->state & ES_DOWN)) slot = k;
    }
  }
  // A slot no minion was made for chooses nothing.
  if (slot < 0 || !entity_from_handle(S.minions[slot])) return false;
  const living_entity* toward = boss_frame_target(F);
  if (!toward) {
    const EntityGameHooks& g = entity_game();
    toward = g.selected ? g.selected() : nullptr;
  }
  if (!toward) return false;
  vector at = (boss->pos + toward->pos) * 0.5f;
  const float dx = at.x - toward->pos.x, dz = at.z - toward->pos.z;
  // The midpoint must lie at least 4 from the target on the ground. Standing 10 apart gives 5 and
  // is kept; 6 apart gives 3, so up to ten random points 4 to 8 from the boss are tried.
  if (dx * dx + dz * dz < 16.0f) {
    const EntityWorldHooks& w = entity_world();
    bool found = false;
    for (int i = 0; i < 10 && !found; i++) {
      const float d = 4.0f + frand() * 4.0f;
      const float a = frand() * 6.2831853f;
      const vector p = boss->pos + vector(std::sin(a), 0, std::cos(a)) * d;
      if (w.point_walkable && !w.point_walkable(p, boss->layer)) continue;
      if (!ai_path_open_ground(p, toward->size_class())) continue;
      at = p;
      found = true;
    }
    if (!found) return false;
  }
  // Set only once a place is found, so after the failures above S.chosen is still -1.
  S.chosen = S.minions[slot];
  S.summon_pos = at;
  F.current = point(slot);
  return F.current != nullptr;
}

int darkruv_decide(ai_component* ai) {
  living_entity* e = ai->owner;
  if (ai_is_in_state(ai, AI_STATE_COMBAT, DARKRUV_SUB_WALK)) return 5;
  // Without this a phase whose move has ended would keep him busy for good, as no choice is made
  // outside CP_IDLE.
  if (!boss_frame_move_playing(e) && e->combat.phase != CP_IDLE) e->combat.phase = CP_IDLE;
  const living_entity* t = entity_from_handle(F.target);
  if (!t || (t->state & ES_DOWN) || (t->state & ES_DEAD)) {
    F.target = -1;
    F.current = nullptr;
  }
  if (e->combat.phase != CP_IDLE) return F.current ? 5 : 0;
  if (F.current) return 5;
  boss_frame_gather(F, e);
  if (F.target < 0 || !F.retarget.is_valid() || F.retarget.elapsed())
    if (boss_frame_choose(F, 0x01, false, 20000, 30000) < 0) return 0;
  const float max = static_cast<float>(e->get_max_points(0));
  const int stage = darkruv_stage_for(max > 0.0f ? e->hp / max : 1.0f, S.stage);
  // A change is reported before any attack is chosen, so the walk comes first. A drop from 0.9 to
  // 0.35 goes straight to stage 3, with one walk.
  if (stage != S.stage) {
    S.stage = stage;
    S.shown_stage = stage < 0 ? 0 : stage;
    return 1;
  }
  const int at = boss_candidate_index(F.candidates, F.candidate_count, F.target);
  // A target that is still a candidate but has moved out of range is exchanged for one within it;
  // with none there, nothing is decided.
  if (at >= 0 && !(F.candidates[at].mask & 0x01) && boss_frame_choose(F, 0x01, false, 20000, 30000) < 0) return 0;
  if (S.out == 0 && darkruv_summon_decision(e)) return 3;
  F.current = point(MELEE_POINT);
  // Draws 1 to 3, which variation() returns in place of the table's value while this point is
  // pending.
  S.melee_variant = os_rand() % 3 + 1;
  return 3;
}

// The bodies are put out of play, not deleted, and S.minions keeps their handles.
void darkruv_release_minions() {
  for (int32_t h : S.minions) {
    living_entity* m = entity_from_handle(h);
    if (!m) continue;
    m->state |= ES_DEAD;
    m->flags &= ~OF_ACTIVE;
    fx_kill_owned(h, FX_TIMED_AREA);
  }
}
