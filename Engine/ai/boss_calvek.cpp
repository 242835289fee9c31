/*
 * Runs the boss's fight through hooks that all work on one file-wide state, so it serves a single
 * such boss at a time. Each combat think asks calvek_decide first, which may queue a spell or
 * start a teleport, and then steps the sub state the creature is in. A queued spell stays pending
 * until update sees its move end, and meanwhile no new decision is made. A teleport takes two sub
 * states, fading out and then arriving at a spot chosen when it began.
 */
#include "Engine/ai/boss_calvek.h"

#include <cmath>

#include "Engine/Objects/combat.h"
#include "Engine/Objects/entity_model.h"
#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/game_effects.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/ai/boss_teleport.h"
#include "Engine/ai/engagement.h"
#include "Engine/ai/path_follow.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/characterinfo/spells.h"
#include "Engine/characterinfo/table_words.h"
#include "Engine/rendering/scene.h"
#include "quarn/math/floatops.h"
#include "quarn/os/console.h"
#include "quarn/os/timer.h"

namespace {

constexpr int CAST_PRIORITY = 5000;
constexpr float TINT_FROM = 73.0f;

CalvekState S;
BossFrame& F = S.frame;

// Queues the spell only once its cast move has started, so a bad spell number or a missing move
// leaves nothing pending and the next think can decide again. The range check comes first because
// the spell table is read for the move's variation.
void cast(living_entity* boss, int spell, living_entity* on) {
  if (!on || spell < 0 || spell >= MAX_SPELLS) return;
  const Move_info* m = boss->find_move(MOVE_CAST, Spells[spell].variation);
  const int id = m ? boss->play_move(m, 1.0f, false, false, 0) : -1;
  if (id < 0) return;
  ai_queue_action4(&boss->ai, spell, on->handle, CAST_PRIORITY);
  console_printf("Calvek casts %s at %s\n", Spells[spell].name, on->get_name());
  S.pending = spell;
  S.move = id;
}

int init(ai_component* ai) {
  living_entity* e = ai->owner;
  boss_frame_reset(F);
  F.combat = true;  // he fights as soon as he is idle
  e->state |= ES_COMBAT_READY;
  // Later losses are measured against this mark in calvek_decide, so it starts at his present hit
  // points.
  S.mark = e->hp;
  S.cure.set(CALVEK_CURE_MS);
  S.teleport.set(CALVEK_TELEPORT_MS);
  S.special.set(CALVEK_SPECIAL_MS);
  S.pending = S.move = -1;
  S.repeats = 0;
  return 0;
}

// Releases the pending spell when its move has ended. After the heal (spell 0) a higher health
// becomes the new mark: marked at 790 and healed to 900, he is next measured from 900.
void update(ai_component* ai) {
  living_entity* e = ai->owner;
  if (S.pending < 0 || boss_teleport_playing(e, S.move)) return;
  if (S.pending == 0 && e->hp > S.mark) S.mark = e->hp;
  S.pending = -1;
}

void idle(ai_component* ai) { boss_frame_idle(F, ai); }

// While the move plays this only fades him and returns. The first think after its end places him
// at S.point and stores the arrival's move in S.move, which the second sub state then follows.
void teleport_out(ai_component* ai) {
  living_entity* e = ai->owner;
  if (boss_teleport_playing(e, S.move)) {
    const float f = boss_teleport_frame(e);
    if (f >= TINT_FROM) {
      if (!S.fade_told) console_printf("Calvek fades at frame %.0f\n", f);
      S.fade_told = true;
      const float t = calvek_tint_at(f);
      scene_set_tint(e->handle, t, t, t);
      if (e->instance) e->instance->set_alpha(static_cast<uint8_t>(calvek_alpha_at(f)));
    }
    return;
  }
  e->state &= ~ES_ON_FLOOR;
  S.move = boss_teleport_arrive(e, S.point, std::atan2(S.facing.x, S.facing.z), S.layer, S.facing);
  // Arrived: the fade's tint is his no longer.
  scene_set_tint(-1, 1.0f, 1.0f, 1.0f);
}

void think(ai_component* ai) {
  living_entity* e = ai->owner;
  if (calvek_decide(ai) == 0) {
    ai_reset_to_idle(ai);
    return;
  }
  e->combat.target = F.target;
  // A teleport under way needs no living target, so a hero who dies meanwhile does not send him to
  // idle halfway through it.
  if (!boss_teleport_in_progress(ai)) {
    living_entity* t = boss_frame_target(F);
    if (!t) {
      ai_reset_to_idle(ai);
      return;
    }
    ai->target = t->handle;
  }
  switch (ai->sub_state) {
    case AI_SUB_MELEE: ai_combat_melee(ai); break;
    case AI_SUB_APPROACH_SLOT:
    case AI_SUB_APPROACH_RANGE: ai_combat_approach(ai); break;
    case BOSS_TELEPORT_SUB_OUT: teleport_out(ai); break;
    case BOSS_TELEPORT_SUB_IN: boss_teleport_in_step(ai, &S.move); break;
    default: break;
  }
}

void classify(living_entity*, BossCandidate* c) { c->mask |= calvek_target_bits(c->entity, F.tally); }

}  // namespace

void boss_calvek_install() {
  BossModule m;
  m.init = init;
  m.update = update;
  m.idle = idle;
  m.combat = think;
  m.classify_target = classify;
  m.tally = &F.tally;
  boss_register_module(BOSS_CALVEK, m);
  boss_frame_reset(F);
}

CalvekState& calvek_state() { return S; }

uint32_t calvek_target_bits(const living_entity* c, const BossTally& tally) {
  uint32_t bits = 0;
  if (c->has_status_effect(STATUS_PARALYZE)) bits |= 0x02;
  if (c->has_status_effect(STATUS_DOT_A)) bits |= 0x04;
  if (c->has_status_effect(STATUS_BLIND)) bits |= 0x10;
  if (c->has_status_effect(STATUS_SILENCE)) bits |= 0x08;
  // The direct share must exceed a quarter: 30 of 100 sets the bit, 25 of 100 does not. A
  // candidate missing from the tally goes without it.
  const int i = boss_tally_find(c->handle, tally);
  // A tally of nothing but zero amounts says nothing of how he was hurt.
  if (i >= 0 && tally.entries[i].total != 0.0f && tally.entries[i].direct / tally.entries[i].total > 0.25f)
    bits |= 0x01;
  return bits;
}

// Spell 34 may run twice in a row; after that the same low draw falls through to 26, or to 15
// while special effects are live. With r 0.4, no effects and no paralysis, repeats 1 gives 34 and
// repeats 2 gives 26; r 0.7 gives 15.
int calvek_attack_spell(bool paralysed, int live_effects, float r, int repeats) {
  if (paralysed) return live_effects == 0 && r < 0.5f ? 26 : 15;
  if (r < 0.6f && repeats < 2) return 34;
  if (live_effects == 0 && r < 0.6f) return 26;
  return 15;
}

float calvek_tint_at(float frame) { return boss_fade_tint_at(frame); }

int calvek_alpha_at(float frame) { return boss_fade_alpha_at(frame); }

// Chooses the destination before the fade starts and keeps it in S, so he arrives where the hero
// stood at this moment, even if the hero has moved since. Either failure sets the short timer,
// which spaces out the retries.
bool calvek_teleport_start(living_entity* boss) {
  living_entity* heroes[16];
  const int n = boss_living_heroes(heroes, 16);
  if (n == 0) {
    S.teleport.set(CALVEK_PRESSED_TELEPORT_MS);
    console_printf("Calvek finds no hero to teleport to; again in %d ms\n", CALVEK_PRESSED_TELEPORT_MS);
    return false;
  }
  const EntityWorldHooks& w = entity_world();
  for (int attempt = 0; attempt < 5; attempt++) {
    int i = static_cast<int>(frand() * static_cast<float>(n));
    // A draw of exactly 1 would index one past the last hero.
    if (i >= n) i = n - 1;
    living_entity* m = heroes[i];
    vector d(0, 0, 0);
    float len = 0.0f;
    // Draws again while the direction has no length, since it is divided by that length below. A
    // draw of (0.3, 0.4) has length 0.5 and gives an offset of (9, 12), which is 15 units.
    for (int guard = 0; guard < 100 && !(len > 0.0f); guard++) {
      d.x = frand() - 0.5f;
      d.z = frand() - 0.5f;
      len = std::sqrt(d.x * d.x + d.z * d.z);
    }
    if (!(len > 0.0f)) continue;
    const vector p(m->pos.x + d.x / len * CALVEK_TELEPORT_DISTANCE, m->pos.y,
                   m->pos.z + d.z / len * CALVEK_TELEPORT_DISTANCE);
    if (w.point_walkable && !w.point_walkable(p, m->layer)) continue;
    if (!ai_path_open_ground(p, m->size_class())) continue;
    S.point = p;
    S.fade_told = false;
    console_printf("Calvek teleports to %.2f %.2f, %.1f from %s at %d ms\n", p.x, p.z,
                   std::sqrt((p.x - m->pos.x) * (p.x - m->pos.x) + (p.z - m->pos.z) * (p.z - m->pos.z)), m->get_name(),
                   static_cast<int>(timer_game_clock));
    S.layer = m->layer;
    // Points from the destination back to the hero, so he reappears facing him. It is not
    // normalised; teleport_out takes the heading from its x and z.
    S.facing = vector(m->pos.x - p.x, 0, m->pos.z - p.z);
    S.move = boss_teleport_play(boss, BOSS_TELEPORT_OUT_MOVE);
    ai_set_state(&boss->ai, AI_STATE_COMBAT, BOSS_TELEPORT_SUB_OUT);
    F.target = m->handle;
    S.teleport.set(CALVEK_TELEPORT_MS);
    boss->set_move_mode(0.0f);
    return true;
  }
  // Said, so that whoever waits for his teleport knows it is put off.
  S.teleport.set(CALVEK_PRESSED_TELEPORT_MS);
  console_printf("Calvek finds no open ground 15 from a hero; again in %d ms\n", CALVEK_PRESSED_TELEPORT_MS);
  return false;
}

int calvek_decide(ai_component* ai) {
  living_entity* e = ai->owner;
  // Busy: think still steps the sub state after this answer, which is what carries a teleport
  // forward.
  if (S.pending >= 0 || boss_teleport_in_progress(ai)) return 5;
  if (!boss_frame_target(F)) F.target = -1;
  boss_frame_gather(F, e);
  // Only ever shortens the wait. Without the time_left test each think under pressure would start
  // the 5000 ms again and the teleport would never come due.
  if (ai_count_attackers(ai) > 1 && S.teleport.time_left() > CALVEK_PRESSED_TELEPORT_MS)
    S.teleport.set(CALVEK_PRESSED_TELEPORT_MS);
  if (F.target < 0 || !F.retarget.is_valid() || F.retarget.elapsed()) {
    if (boss_frame_choose(F, 0, false, 5000, 15000) < 0) return 0;
  }
  living_entity* t = boss_frame_target(F);
  if (!t) return 0;
  // A teleport that finds no place does not cost him the turn; the checks below still run.
  if (S.teleport.elapsed() && calvek_teleport_start(e)) return 1;
  // One timer covers both cure and heal, and a harmful status goes first, so the heal then waits
  // for the next round.
  if (S.cure.elapsed()) {
    S.cure.set(CALVEK_CURE_MS);
    if (e->has_status_effect(STATUS_BLIND) || e->has_status_effect(STATUS_SILENCE) ||
        e->has_status_effect(STATUS_CURSE) || e->has_status_effect(STATUS_POISON)) {
      cast(e, 1, e);
      return 1;
    }
    // A mark of nothing is taken as he stands now: no heal this turn.
    if (!(S.mark > 0.0f)) {
      S.mark = e->hp;
    } else if (e->hp / S.mark < 0.8f) {
      // Below four fifths of the mark he heals: 790 of 1000 is 0.79 and does, 850 does not. In the
      // latter case the mark stays, so small losses add up over several rounds.
      S.mark = e->hp;
      cast(e, 0, e);
      return 1;
    }
  }
  if (S.special.elapsed()) {
    // Restarted before the conditions are tested, so a target that suits neither spell uses up
    // this chance and gets an ordinary attack.
    S.special.set(CALVEK_SPECIAL_MS);
    if (const BossCandidate* c = boss_frame_target_candidate(F)) {
      if ((c->mask & 0x01) && !(c->mask & 0x08)) {
        cast(e, 8, t);
        return 1;
      }
      if (!(c->mask & 0x10)) {
        cast(e, 7, t);
        return 1;
      }
    }
  }
  const int spell =
      calvek_attack_spell(t->has_status_effect(STATUS_PARALYZE), fx_count_special_spell_effects(), frand(), S.repeats);
  cast(e, spell, t);
  // Any other ordinary spell ends the run, which makes 34 available again.
  S.repeats = spell == 34 ? S.repeats + 1 : 0;
  return 1;
}
