/*
 * Moves a boss between the floor and the balconies as his hit points fall, and has him cast
 * weighted spells in between. The think acts on the answer of zhorek_decide: a leap runs through
 * the sub-states start, rise, glide and land, while a cast blocks further decisions until its move
 * ends. S.held is his height during a leap; the leap steps change it and update writes it to his
 * position. S.destination has to stay set from leap_start until land clears it.
 */
#include "Engine/ai/boss_zhorek.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "Engine/Objects/combat.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/ai/ai_behaviour.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/ai/path_follow.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/characterinfo/spells.h"
#include "Engine/characterinfo/table_words.h"
#include "quarn/math/floatops.h"
#include "quarn/os/console.h"
#include "quarn/os/timer.h"

namespace {

constexpr int CAST_PRIORITY = 5000;
// Raised together for the whole leap and cleared in land, so code that tests ES_DEAD sees him as
// dead while he is in the air.
constexpr uint32_t OUT_OF_REACH = ES_DEAD | ES_FREE_MOVE;

ZhorekState S;
BossFrame& F = S.frame;

// He is set up as his character is made, which can be before the level's
// navpoints are read: a leap looks again for the places not found then.
void find_places(bool only_missing) {
  // Place names count from 01: i = 2 with the temple stem gives $temple_03.
  char name[16];
  for (int i = 0; i < 3; i++) {
    for (auto [list, stem] : {std::pair{S.balc_a, "$balc01_"}, {S.temple, "$temple_"}, {S.balc_b, "$balc02_"}}) {
      if (only_missing && list[i].found) continue;
      std::snprintf(name, sizeof name, "%s%02d", stem, i + 1);
      list[i] = boss_find_place(name);
    }
  }
}

int init(ai_component* ai) {
  living_entity* e = ai->owner;
  boss_frame_reset(F);
  e->state |= ES_COMBAT_READY;
  e->ap = 10000;
  find_places(false);
  S.destination = nullptr;
  S.place = ZHOREK_FLOOR;
  S.held = 0.0f;
  S.pending_sub = -1;
  S.pending = S.move = -1;
  return 0;
}

bool leaping(const ai_component* ai) {
  return ai->state == AI_STATE_COMBAT && ai->sub_state >= ZHOREK_SUB_START && ai->sub_state <= ZHOREK_SUB_LAND;
}

void update(ai_component* ai) {
  living_entity* e = ai->owner;
  // The cast is over when its move no longer plays; until then zhorek_decide answers 5.
  if (S.pending >= 0 && !boss_teleport_playing(e, S.move)) S.pending = -1;
  // The start sub-state is left out because S.held is not set until leap_start has run; writing it
  // earlier would put him at a stale height.
  if (ai->state == AI_STATE_COMBAT && ai->sub_state >= ZHOREK_SUB_RISE && ai->sub_state <= ZHOREK_SUB_LAND)
    e->pos.y = S.held;
}

void idle(ai_component* ai) {
  living_entity* e = ai->owner;
  // A combat phase left over with no move playing is cleared first, and he goes back into combat
  // on a later think.
  if (!boss_frame_move_playing(e) && e->combat.phase != CP_IDLE) {
    e->combat.phase = CP_IDLE;
    return;
  }
  if (!F.combat) return;
  F.current = nullptr;
  e->state &= ~ES_FREE_MOVE;
  ai_set_combat(ai);
}

// Where the straight ground line toward the destination first leaves the
// walkable ground of the size class; false when it never does.
bool edge_distance(const living_entity* e, const vector& to, float* d) {
  vector stop;
  if (!ai_path_wall_between(e->pos, to, e->size_class(), 0.0f, &stop)) return false;
  *d = std::hypot(stop.x - e->pos.x, stop.z - e->pos.z);
  return true;
}

// Draws one of three places and gives null if that one was not found, even when the others were.
// leap_start then leaves S.place as it was, so a later decision asks for the leap again and draws
// anew.
const BossNavPlace* pick(const BossNavPlace* list) {
  const BossNavPlace* p = &list[os_rand() % 3];
  return p->found ? p : nullptr;
}

void leap_start(ai_component* ai) {
  living_entity* e = ai->owner;
  const bool up = S.place & ZHOREK_FLOOR;
  find_places(true);
  S.destination = up ? pick(frand() > 0.5f ? S.balc_a : S.balc_b) : pick(S.temple);
  if (!S.destination) {
    // The level lacks the place: he stays where he stands.
    static bool said = false;
    if (!said) console_printf("Zhorek has nowhere to leap to\n");
    said = true;
    ai_set_state(ai, AI_STATE_COMBAT, 0);
    return;
  }
  e->state |= OUT_OF_REACH;
  S.place = up ? ZHOREK_LEAP_UP : ZHOREK_LEAP_DOWN;
  // Only the way down needs this: there he rises clear of the height he leaves, while on the way
  // up he is measured against the height he goes to.
  if (!up) S.leap_start = e->pos.y;
  S.held = e->pos.y;
  S.risen = false;
  e->set_move_mode(0.0f);
  ai_set_state(ai, AI_STATE_COMBAT, ZHOREK_SUB_RISE);
}

// Lifts him while he turns toward the destination. Going up, he may glide as soon as he faces it,
// since glide goes on lifting him; going down, he must also have reached the top first. The
// glide's speeds are worked out once, at that moment, from where he then stands.
void rise(ai_component* ai, float dt) {
  living_entity* e = ai->owner;
  const BossNavPlace& to = *S.destination;
  const bool up = S.place == ZHOREK_LEAP_UP;
  const float top = (up ? to.pos.y : S.leap_start) + ZHOREK_CLEARANCE;
  S.held = std::min(S.held + ZHOREK_RISE_RATE * dt, top);
  if (S.held >= top) S.risen = true;
  const bool turning = ai_step_toward(ai, to.pos);
  if (turning || (!up && !S.risen)) return;
  float d = 0.0f;
  if (up) {
    const bool found = edge_distance(e, to.pos, &d);
    S.speed = zhorek_rise_speed(found, d, top, S.held);
  } else {
    const bool found = edge_distance(e, to.pos, &d);
    zhorek_descent(found, d, std::hypot(to.pos.x - e->pos.x, to.pos.z - e->pos.z), e->pos.y, to.pos.y, &S.remainder,
                   &S.speed, &S.descent);
  }
  ai_set_state(ai, AI_STATE_COMBAT, ZHOREK_SUB_GLIDE);
}

// Negative when the point lies against his facing on the ground plane; height plays no part.
bool behind(const living_entity* e, const vector& p) {
  return (p.x - e->pos.x) * e->orient.forward.x + (p.z - e->pos.z) * e->orient.forward.z < 0.0f;
}

// He flies along the facing that rise gave him and does not steer. Arrival is the moment the
// destination falls behind him, which a long frame cannot step over as it could a small distance
// limit. Going down, he keeps his height until the distance left is below S.remainder.
void glide(ai_component* ai, float dt) {
  living_entity* e = ai->owner;
  const BossNavPlace& to = *S.destination;
  const float floor = to.pos.y + ZHOREK_CLEARANCE;
  const float along = S.speed * dt;
  if (S.place == ZHOREK_LEAP_UP) {
    S.held = std::min(S.held + ZHOREK_RISE_RATE * dt, floor);
    e->pos.x += e->orient.forward.x * along;
    e->pos.z += e->orient.forward.z * along;
    if (behind(e, to.pos)) ai_set_state(ai, AI_STATE_COMBAT, ZHOREK_SUB_LAND);
    return;
  }
  const float l = std::hypot(to.pos.x - e->pos.x, to.pos.z - e->pos.z);
  e->pos.x += e->orient.forward.x * along;
  e->pos.z += e->orient.forward.z * along;
  if (l < S.remainder) {
    S.held = std::max(S.held - S.descent * dt, floor);
    if (behind(e, to.pos)) ai_set_state(ai, AI_STATE_COMBAT, ZHOREK_SUB_LAND);
  }
}

// Sinks him to the destination's height and turns him to its heading by stepping toward a point
// one unit ahead of it; heading 0 looks along z. Whichever finishes first waits for the other, and
// the height is clamped meanwhile.
void land(ai_component* ai, float dt) {
  living_entity* e = ai->owner;
  const BossNavPlace& to = *S.destination;
  S.held -= ZHOREK_RISE_RATE * dt;
  const bool landed = S.held <= to.pos.y;
  if (landed) S.held = to.pos.y;
  const vector ahead = to.pos + vector(std::sin(to.heading), 0, std::cos(to.heading));
  if (ai_step_toward(ai, ahead) || !landed) return;
  e->state &= ~OUT_OF_REACH;
  e->layer = to.layer;
  // Layer and height are set before the floor is looked up, so the search starts from the place he
  // has landed on.
  e->pos.y = S.held;
  S.held = 0.0f;
  // The floor he knew is the one he leapt from, held over the whole leap:
  // read against it, his plane would go back to the ground he left. He
  // finds the floor under him on the destination's plane instead.
  e->floor_mesh = e->floor_poly = 65535;
  e->settle_on_floor();
  e->check_floor_layer();
  S.place = S.place == ZHOREK_LEAP_DOWN ? ZHOREK_FLOOR : ZHOREK_BALCONY;
  S.destination = nullptr;
  ai_set_state(ai, AI_STATE_COMBAT, 0);
}

// The spell is queued only if its move really started, and that move's id is kept so that update
// can tell when it ends. On failure nothing is pending and the next think draws again.
void cast(living_entity* boss, int spell, living_entity* on) {
  const Move_info* m = boss->find_move(MOVE_CAST, Spells[spell].variation);
  const int id = m ? boss->play_move(m, 1.0f, false, false, 0) : -1;
  if (id < 0) return;
  ai_queue_action4(&boss->ai, spell, on->handle, CAST_PRIORITY);
  S.pending = spell;
  S.move = id;
}

void think(ai_component* ai) {
  const int r = zhorek_decide(ai);
  // An answer of 1 means either a leap or a cast just begun; only the leap sets pending_sub, which
  // is cleared here so that a later cast does not start a leap.
  if (r == 1 && S.pending_sub == ZHOREK_SUB_START) {
    ai_set_state(ai, AI_STATE_COMBAT, ZHOREK_SUB_START);
    S.pending_sub = -1;
  }
  if (r == 0) {
    ai_reset_to_idle(ai);
    return;
  }
  ai->owner->combat.target = F.target;
  const float dt = FrameTimer;
  switch (ai->sub_state) {
    case ZHOREK_SUB_START: leap_start(ai); break;
    case ZHOREK_SUB_RISE: rise(ai, dt); break;
    case ZHOREK_SUB_GLIDE: glide(ai, dt); break;
    case ZHOREK_SUB_LAND: land(ai, dt); break;
    default: break;
  }
}

void classify(living_entity* boss, BossCandidate* c) { c->mask |= zhorek_target_bits(boss, c->entity, F.tally); }
void start_fight(living_entity*) { F.combat = true; }

ConsoleCommand cc_zhorek_combat("zhorek_combat", "Sets zhorek in combat state", [] {
  if (!Console_run) return;
  F.combat = true;
  console_printf("Setting zhorek' ai state to combat\n");
});

}  // namespace

void boss_zhorek_install() {
  BossModule m;
  m.init = init;
  m.update = update;
  m.idle = idle;
  m.combat = think;
  m.classify_target = classify;
  m.tally = &F.tally;
  m.current_offense = &F.current;
  m.start_fight = start_fight;
  boss_register_module(BOSS_ZHOREK, m);
  boss_frame_reset(F);
}

ZhorekState& zhorek_state() { return S; }

int zhorek_required_place(float h) {
  if (h >= 0.8f) return 0;
  if (h >= 0.6f) return ZHOREK_BALCONY;
  if (h >= 0.4f) return ZHOREK_FLOOR;
  if (h >= 0.2f) return ZHOREK_BALCONY;
  return ZHOREK_FLOOR;
}

uint32_t zhorek_target_bits(const living_entity* boss, const living_entity* c, const BossTally& tally) {
  uint32_t bits = 0;
  if (c->has_status_effect(STATUS_PARALYZE)) bits |= 0x20;
  if (c->has_status_effect(STATUS_POISON)) bits |= 0x10;
  if (c->has_status_effect(STATUS_BLIND)) bits |= 0x02;
  if (c->has_status_effect(STATUS_SILENCE)) bits |= 0x04;
  if (c->has_status_effect(STATUS_CURSE)) bits |= 0x08;
  const vector d = c->pos - boss->pos;
  // Compared squared, so the limit is 12.25, with height included.
  if (d.x * d.x + d.y * d.y + d.z * d.z > 3.5f * 3.5f) bits |= 0x40;
  const int i = boss_tally_find(c->handle, tally);
  // Only spell hits of nothing recorded: no share to judge by.
  if (i >= 0 && tally.entries[i].total != 0.0f && tally.entries[i].direct / tally.entries[i].total > 0.25f)
    bits |= 0x01;
  return bits;
}

// The weights need not add up to 1: with bit 0x40 alone they come to 13/7. The silence bit is
// tested before the direct-damage bit, so a target with both gives w[1] 0.2 and not 6/7. As 0.2 is
// above the base of about 0.143, only the blind bit lowers a weight.
void zhorek_spell_weights(uint32_t m, float w[7]) {
  const float base = 1.0f / 7.0f;
  w[0] = (m & 0x02) ? 0.1f : base;
  w[1] = (m & 0x04) ? 0.2f : (m & 0x01) ? 6.0f / 7.0f : base;
  w[2] = base;
  w[3] = (m & 0x08) ? 0.2f : base;
  w[4] = (m & 0x10) ? 0.2f : base;
  w[5] = (m & 0x20) ? 0.2f : base;
  w[6] = (m & 0x40) ? 1.0f : base;
}

float zhorek_rise_speed(bool found, float d, float top, float held) {
  const float half = (top - held) / 2.0f;
  // At the top already, or with the edge closer than his stride, the
  // formula has no sense: he glides at half speed.
  if (!found || !(half > 0.0f) || d < 3.0f) return 1.5f;
  return std::min(3.0f, (d - 3.0f) / half);
}

void zhorek_descent(bool found, float d, float horizontal, float height, float dest_height, float* remainder,
                    float* speed, float* rate) {
  *speed = ZHOREK_GLIDE_SPEED;
  if (!found) {
    *rate = 1.0f;
    *remainder = horizontal;
    return;
  }
  // The descent begins 3.0 beyond the edge: with the destination 20 away and the edge at 8, d
  // becomes 11 and the remainder 9, so he holds his height until less than 9 is left.
  d += 3.0f;
  *remainder = horizontal - d;
  const float a = *remainder / 3.0f;
  const float b = (height - (dest_height + ZHOREK_CLEARANCE)) / 2.0f;
  *rate = b > a ? 2.0f * a / b : 2.0f;
}

// Decides in order of weight: a cast or leap under way, then a target, then the place his health
// demands, and last a spell. A due leap therefore comes before casting, but without a target he
// does not leap either.
int zhorek_decide(ai_component* ai) {
  living_entity* e = ai->owner;
  if (S.pending >= 0 || leaping(ai)) return 5;
  if (!boss_frame_target(F)) F.target = -1;
  boss_frame_gather(F, e);
  if (F.target < 0 || !F.retarget.is_valid() || F.retarget.elapsed())
    if (boss_frame_choose(F, 0, false, 5000, 15000) < 0) return 0;
  const float max = static_cast<float>(e->get_max_points(0));
  // A maximum of 0 would divide by zero; he then counts as unhurt and no place is demanded.
  const int need = zhorek_required_place(max > 0.0f ? e->hp / max : 1.0f);
  if (need && !(S.place & need)) {
    S.pending_sub = ZHOREK_SUB_START;
    return 1;
  }
  living_entity* t = boss_frame_target(F);
  if (!t) return 0;
  const BossCandidate* c = boss_frame_target_candidate(F);
  if (!c || c->distance > ZHOREK_CAST_RANGE || std::fabs(t->pos.y - e->pos.y) > ZHOREK_CAST_HEIGHT) return 4;
  float w[7];
  zhorek_spell_weights(c->mask, w);
  int i = boss_weighted_index(w, 7);
  // A failed draw falls back to the first six spells evenly, 85 to 90; the seventh, 91, comes only
  // from the weights.
  if (i < 0) i = os_rand() % 6;
  cast(e, 85 + i, t);
  return 1;
}
