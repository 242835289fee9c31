/*
 * Decides whom the members of a group fight or heal. party_update goes through the PartyController
 * table and, for each group that is due, calls party_gather to fill the shared Members and Targets
 * lists and then party_plan, which picks a plan by each member's behaviour and queues orders on
 * its AI. Those lists belong to one group at a time, so the two calls must follow each other for
 * the same group. Membership is stored twice, as handles in the record and as ai.group on the
 * entity, and the create, join, leave and rejoin routines keep both in step.
 */
#include "Engine/ai/party_controller.h"

#include <cmath>
#include <string>
#include <vector>

#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/gameflags.h"
#include "quarn/math/floatops.h"
#include "quarn/os/console.h"
#include "quarn/os/timer.h"
#include "quarn/os/hook_tables.h"

// A record is free when its member_count is 0; its index is what ai.group holds.
party_group PartyController[MAX_PARTY_GROUPS];
bool Party_controller_check = false;

namespace {

// Each hook may be left unset and is tested before it is called. Without on_screen or can_see the
// checks they serve are simply not made.
PartyControllerHooks Hooks;
HOOK_TABLE(PartyControllerHooks, Hooks);

constexpr int ATTACK_PRIORITY = 1000;
constexpr int CAST_PRIORITY = 999999;
constexpr int SPELL_GROUP_HEAL = 21, SPELL_HEAL = 19;
constexpr uint32_t ES_UNSEEN = 0x20000;

// The working lists of the group being planned.
living_entity* Members[MAX_GROUP_MEMBERS];
// These are plain pointers resolved from handles by party_gather; they are meant for the plan that
// follows directly, not to be kept between frames.
int Member_count = 0;
living_entity* Targets[MAX_GROUP_TARGETS];
int Target_count = 0;

int32_t now() { return timer_game_clock; }
living_entity* resolve(int handle) { return handle < 0 ? nullptr : entity_from_handle(handle); }
// Null counts as gone, so the result of a failed lookup can be passed straight in.
bool gone(const living_entity* e) { return !e || (e->state & ES_DEAD) || e->type == OBJ_FREE; }
// Height is ignored, so two entities on different floors can be close by this measure.
float flat_dist(const living_entity* a, const living_entity* b) {
  return std::hypot(a->pos.x - b->pos.x, a->pos.z - b->pos.z);
}
const living_entity* controlled() { return Hooks.controlled ? Hooks.controlled() : nullptr; }

// Targets that sleep, are paralysed or are turned are passed over while a better one exists;
// several plans still fall back on them when nothing else is left.
bool usable(const living_entity* t) {
  return !gone(t) && !t->has_status_effect(STATUS_SLEEP) && !t->has_status_effect(STATUS_PARALYZE) &&
         !t->has_status_effect(STATUS_TURNED);
}

bool player_controlled(const living_entity* m) {
  // The hook's answer replaces the test below entirely.
  if (Hooks.player_controlled) return Hooks.player_controlled(m);
  return m->type == OBJ_PLAYER && ((m->ai.flags & AIF_PLAYER_CAST_BLOCK) || m == controlled());
}

bool is_member(const party_group& g, int handle) {
  for (int i = 0; i < g.member_count; i++)
    if (g.members[i] == handle) return true;
  return false;
}

// A member left out gets no orders but stays in Members, so its health still counts for healing
// and its current target still counts in plan_assist.
bool left_out(const party_group& g, const living_entity* m) {
  if (player_controlled(m)) return true;
  // Another machine's hero or summon takes its orders there; a plan made
  // here would only fight its owner's.
  if (game_flags_test(GF_NETWORKED) && !multi_entity_is_local(m)) return true;
  // One that follows a leader of another group takes its orders there; a
  // hero following its own party's leader is still planned for.
  if (m->ai.leader >= 0 && m->ai.leader != m->handle && resolve(m->ai.leader) && !is_member(g, m->ai.leader))
    return true;
  if (m->has_status_effect(STATUS_SLEEP) || m->has_status_effect(STATUS_FADED)) return true;
  return (m->state & ES_HELD) || m->ai.state == AI_STATE_DISABLED;
}

// Queues the attack and runs the queue at once. `fallback` is passed when the target was taken
// without checking that it is usable, and lets the member fight a sleeper. For a player group the
// party is switched to combat readiness at most once per plan: PG_MADE_READY blocks a second
// switch until party_update clears it.
void order_attack(party_group& g, living_entity* m, living_entity* enemy, bool fallback) {
  if ((g.flags & PG_PLAYERS) && !(g.flags & PG_MADE_READY) && Hooks.party_combat_ready &&
      !Hooks.party_combat_ready()) {
    if (Hooks.set_party_combat_ready) Hooks.set_party_combat_ready(true);
    g.flags |= PG_MADE_READY;
  }
  ai_queue_attack(&m->ai, enemy->handle, ATTACK_PRIORITY);
  ai_queue_execute(&m->ai);
  if (fallback) m->ai.flags |= AIF_FIGHT_SLEEPER;
}

// Needs at least one target. A lone target is taken whatever its condition; otherwise the nearest
// usable one wins, so with a sleeper at 2 and others at 5 and 8 the choice is the one at 5. If
// none is usable, the first of the shuffled list is taken.
void plan_nearest(party_group& g, living_entity* m) {
  if (Target_count == 1) return order_attack(g, m, Targets[0], true);
  living_entity* best = nullptr;
  float best_d = 0.0f;
  for (int i = 0; i < Target_count; i++) {
    if (!usable(Targets[i])) continue;
    const float d = flat_dist(m, Targets[i]);
    if (!best || d < best_d) {
      best = Targets[i];
      best_d = d;
    }
  }
  if (best) order_attack(g, m, best, false);
  else order_attack(g, m, Targets[0], true);
}

// Works down a ladder of choices, each tried only when the one before found nothing. It too needs
// at least one target.
void plan_assist(party_group& g, living_entity* m) {
  if (Target_count == 1) return order_attack(g, m, Targets[0], true);
  for (int i = 0; i < Target_count; i++) {
    living_entity* t = Targets[i];
    living_entity* l = resolve(t->ai.leader);
    if (!l || !is_member(g, l->handle)) continue;
    const int b = ai_get_behaviour(&l->ai);
    // Behaviours 2 to 5 are the ones party_plan sends to plan_concentrate or plan_spell_support.
    if (b >= 2 && b <= 5) {
      order_attack(g, m, t, false);
      m->ai.flags |= AIF_FIGHT_SLEEPER;
      return;
    }
  }
  // A member whose leader still exists gets no new order here; the choices below are for those
  // without one.
  if (m->ai.leader >= 0 && resolve(m->ai.leader)) return;
  living_entity* pick = nullptr;
  float best = 0.0f;
  for (int i = 0; i < Target_count; i++) {
    if (!usable(Targets[i]) || ai_count_attackers_of_leader(&Targets[i]->ai, false) > 0) continue;
    const float d = flat_dist(m, Targets[i]);
    if (!pick || d < best) pick = Targets[i], best = d;
  }
  // With no unattended target left, join a fight a member is already in, preferring the enemy with
  // the lowest share of health: 30 of 100 (0.3) goes before 45 of 90 (0.5). `best` changes meaning
  // from distance to ratio here, which works because pick is still null and the first candidate
  // overwrites it.
  if (!pick) {
    for (int i = 0; i < Target_count; i++) {
      if (!usable(Targets[i])) continue;
      bool fought = false;
      for (int k = 0; k < Member_count; k++) fought |= Members[k]->ai.target == Targets[i]->handle;
      if (!fought) continue;
      const int max = Targets[i]->get_max_points(0);
      const float ratio = max > 0 ? Targets[i]->hp / static_cast<float>(max) : 1.0f;
      if (!pick || ratio < best) pick = Targets[i], best = ratio;
    }
  }
  // Next comes the first usable target with a count below 10, then any usable one, so the limit
  // spreads members out but never leaves one idle.
  for (int i = 0; !pick && i < Target_count; i++)
    if (usable(Targets[i]) && ai_count_attackers_of_leader(&Targets[i]->ai, false) < 10) pick = Targets[i];
  for (int i = 0; !pick && i < Target_count; i++)
    if (usable(Targets[i])) pick = Targets[i];
  if (pick) order_attack(g, m, pick, false);
  else order_attack(g, m, Targets[0], true);
}

// Takes the first usable target in list order that already has attackers. The order stays fixed
// during a plan, so members planned one after another tend to meet on the same enemy. If none has
// attackers and the first target is not usable, no order is given.
void plan_concentrate(party_group& g, living_entity* m) {
  if (Target_count == 1) return order_attack(g, m, Targets[0], true);
  for (int i = 0; i < Target_count; i++)
    if (usable(Targets[i]) && ai_count_attackers_of_leader(&Targets[i]->ai, false) > 0)
      return order_attack(g, m, Targets[i], false);
  if (usable(Targets[0])) order_attack(g, m, Targets[0], false);
}

// An entity without a maximum counts as being at full health, so it is never seen as hurt.
float hp_ratio(const living_entity* e) {
  const int max = e->get_max_points(0);
  return max > 0 ? e->hp / static_cast<float>(max) : 1.0f;
}

// Heals the group, or the member that needs it most, when it can; else it
// fights as a concentrating member does.
void plan_spell_support(party_group& g, living_entity* m) {
  ai_component* ai = &m->ai;
  // A cast in progress is not interrupted by a new order.
  if (ai_is_casting(ai) || ai->state == AI_STATE_DISABLED) return;
  const int max_ap = m->get_max_points(1);
  // A member without an ap maximum always passes. Otherwise it needs more than a quarter: 26 of
  // 100 is enough, 25 is not.
  const bool enough_ap = max_ap <= 0 || m->ap / static_cast<float>(max_ap) > 0.25f;
  if (enough_ap && !(ai->flags & AIF_LOW_AP)) {
    if (m->can_cast_spell(SPELL_GROUP_HEAL)) {
      int hurt = 0;
      for (int i = 0; i < Member_count; i++) hurt += hp_ratio(Members[i]) < 0.5f;
      // The group heal needs two members strictly below half health; a single one is left to the
      // heal below.
      if (hurt >= 2) {
        ai_queue_action3(ai, SPELL_GROUP_HEAL, CAST_PRIORITY);
        return;
      }
    }
    if (m->can_cast_spell(SPELL_HEAL)) {
      living_entity* neediest = nullptr;
      float best = 0.0f;
      for (int i = 0; i < Member_count; i++) {
        if (Members[i]->has_status_effect(STATUS_BLESS)) continue;
        // The score grows from 0 at full health to 30 at none, and 15 is needed, so a member at
        // exactly half is healed while one at 60 percent (score 12) is not. On equal scores the
        // earlier member is kept.
        const float score = 30.0f - 30.0f * hp_ratio(Members[i]);
        if (score > best) best = score, neediest = Members[i];
      }
      if (neediest && best >= 15.0f) {
        ai_queue_action4(ai, SPELL_HEAL, neediest->handle, CAST_PRIORITY);
        return;
      }
    }
  }
  // A member already in combat keeps its present fight instead of being sent to another enemy.
  if (ai->state != AI_STATE_COMBAT && Target_count > 0) plan_concentrate(g, m);
}

}  // namespace

void party_controller_set_hooks(const PartyControllerHooks& hooks) { Hooks = hooks; }
const PartyControllerHooks& party_controller_hooks() { return Hooks; }

// The entities' ai.group links are not touched, which is why party_leave and party_rejoin check
// the member list before they trust a link.
void party_table_reset() {
  for (party_group& g : PartyController) g = party_group{};
}

// Only player groups survive; every other record is emptied. The timer restarts from the current
// clock so that an old deadline is not waited for.
void party_table_resume() {
  for (party_group& g : PartyController) {
    if (g.member_count > 0 && (g.flags & PG_PLAYERS)) {
      g.plan_timer = now();
    } else {
      g = party_group{};
    }
  }
}

// Takes the first free record and makes the entity its leader. Returns -1 for null or a full table
// and then leaves ai.group as it was. It does not take the entity out of a former group; that is
// up to the caller.
int party_create(living_entity* e) {
  if (!e) return -1;
  for (int i = 0; i < MAX_PARTY_GROUPS; i++) {
    party_group& g = PartyController[i];
    if (g.member_count != 0) continue;
    g = party_group{};
    g.member_count = 1;
    g.members[0] = g.leader = e->handle;
    g.plan_timer = now();
    if (e->type == OBJ_PLAYER) g.flags |= PG_PLAYERS;
    // In a networked game one machine has to own each plan: PG_LOCAL is set for a player's group
    // where that player is the controlled one, and for other groups on the host. party_update
    // skips networked groups without it.
    if (game_flags_test(GF_NETWORKED)) {
      const bool local = (g.flags & PG_PLAYERS) ? e == controlled() : multi_is_host();
      if (local) g.flags |= PG_LOCAL;
    }
    e->ai.group = i;
    return i;
  }
  return -1;
}

void party_join(int group, living_entity* e) {
  if (!e || group < 0 || group >= MAX_PARTY_GROUPS) return;
  party_group& g = PartyController[group];
  // A full group, an empty record and a repeated join are all ignored without a report, and
  // ai.group keeps its value. An empty record has no leader, so a group has to start with
  // party_create.
  if (g.member_count >= MAX_GROUP_MEMBERS || g.member_count <= 0 || is_member(g, e->handle)) return;
  g.members[g.member_count++] = e->handle;
  e->ai.group = group;
}

void party_leave(living_entity* e) {
  if (!e || e->ai.group < 0 || e->ai.group >= MAX_PARTY_GROUPS) return;
  party_group& g = PartyController[e->ai.group];
  e->ai.group = -1;
  // A link left over from before the table was reset names a record that
  // may hold another group by now: that one is not touched.
  int at = -1;
  for (int i = 0; i < g.member_count; i++)
    if (g.members[i] == e->handle) at = i;
  if (at < 0) return;
  if (g.member_count <= 1) {
    g.member_count = 0;
    g.flags = 0;
    g.leader = -1;
    g.members[0] = -1;
    return;
  }
  // Closing the gap keeps the order of joining, so leadership passes to the member that has been
  // there longest: when 7 leaves [7, 9, 12], the group is [9, 12] led by 9.
  for (int i = at; i + 1 < g.member_count; i++) g.members[i] = g.members[i + 1];
  g.members[--g.member_count] = -1;
  if (g.leader == e->handle) g.leader = g.members[0];
}

// Does nothing for an entity its group really lists. Otherwise the entity joins the controlled
// one's group, or starts its own in a networked game or when there is no other living controlled
// entity. If that group is full, it ends up in none.
void party_rejoin(living_entity* e) {
  if (!e) return;
  if (e->ai.group >= 0 && e->ai.group < MAX_PARTY_GROUPS && is_member(PartyController[e->ai.group], e->handle))
    return;
  e->ai.group = -1;
  const living_entity* in_control = controlled();
  // The hook hands out a const pointer; looking the handle up again gives one that can be changed.
  living_entity* lead = in_control ? resolve(in_control->handle) : nullptr;
  if (game_flags_test(GF_NETWORKED) || !lead || lead == e || gone(lead)) {
    party_create(e);
    return;
  }
  if (lead->ai.group < 0) party_create(lead);
  party_join(lead->ai.group, e);
}

namespace {

// The packs of creatures set down together. With fallen counted, a creature
// that fell still holds its place in its pack (its head's, when it led it)
// but joins no group: the pack's group is its standing members, led by the
// first of them.
void group_packs(living_entity* const* entities, int count, float radius, bool fallen_counted) {
  // First the packs (the first creature of each heads it), then a group for
  // every pack of two or more: a creature alone seeks on its own and keeps
  // the few group records free.
  std::vector<int> head(static_cast<size_t>(count), -1), size(static_cast<size_t>(count), 0);
  // Creatures that already belong to a group are passed over, so running this again does not
  // regroup them.
  auto standing = [](const living_entity* e) { return e && e->type == OBJ_CREATURE && !gone(e) && e->ai.group < 0; };
  auto pack_creature = [&](const living_entity* e) {
    return standing(e) || (fallen_counted && e && e->type == OBJ_DEAD_CREATURE);
  };
  for (int i = 0; i < count; i++) {
    if (!pack_creature(entities[i])) continue;
    for (int k = 0; k < i && head[i] < 0; k++) {
      // Distance is measured to a pack's head only, so packs do not chain. With radius 10 and
      // creatures at 0, 8 and 16, the second joins the first and the third heads its own pack,
      // though it is only 8 from the second.
      if (head[k] != k || size[k] >= MAX_GROUP_MEMBERS || entities[k]->team != entities[i]->team) continue;
      if (flat_dist(entities[i], entities[k]) <= radius) head[i] = k;
    }
    if (head[i] < 0) head[i] = i;
    size[head[i]]++;
  }
  std::vector<int> group(static_cast<size_t>(count), -1);
  for (int i = 0; i < count; i++) {
    // The size includes fallen creatures when they are counted, so a pack of two with one fallen
    // still gives the survivor a group.
    if (head[i] < 0 || size[head[i]] < 2 || !standing(entities[i])) continue;
    int& g = group[static_cast<size_t>(head[i])];
    if (g < 0) g = party_create(entities[i]);
    else party_join(g, entities[i]);
  }
}

}  // namespace

void party_group_packs(living_entity* const* entities, int count, float radius) {
  group_packs(entities, count, radius, false);
}

void party_regroup_packs(living_entity* const* entities, int count, float radius) {
  group_packs(entities, count, radius, true);
}

living_entity* party_group_leader(const living_entity* e) {
  if (!e || e->ai.group < 0 || e->ai.group >= MAX_PARTY_GROUPS) return nullptr;
  const party_group& g = PartyController[e->ai.group];
  return g.member_count > 0 ? resolve(g.leader) : nullptr;
}

// Lists the living members and the enemies at least one of them notices. `group` must be a valid
// index. If the leader cannot be resolved both lists stay empty and party_plan gives no orders.
void party_gather(int group) {
  party_group& g = PartyController[group];
  Member_count = Target_count = 0;
  living_entity* leader = resolve(g.leader);
  if (!leader) return;
  for (int i = 0; i < g.member_count; i++)
    if (living_entity* m = resolve(g.members[i]); m && !gone(m)) Members[Member_count++] = m;
  g.target_count = 0;
  const living_entity* hero = controlled();
  living_entity* list = entity_live_list();
  for (living_entity* e = entity_first(list); e; e = entity_next(list, e)) {
    // Hostility is judged from the leader for the whole group.
    if (gone(e) || (e->state & ES_UNSEEN) || !leader->is_hostile_to(e)) continue;
    if (Hooks.on_screen && !Hooks.on_screen(e)) continue;
    bool enemy = false;
    for (int i = 0; i < Member_count && !enemy; i++) {
      const living_entity* m = Members[i];
      const float d = m->distance_to(e, false, -1);
      // A member without character data has zero for all its ranges and so notices practically
      // nothing.
      const float sight = m->character ? m->character->fov_range : 0.0f;
      if (d > sight || (Hooks.can_see && !Hooks.can_see(m, e))) continue;
      const float range = m->character ? m->character->attack_radius : 0.0f;
      vector u = e->pos - m->pos;
      const float l = u.length();
      // The cosine of the angle between the member's forward axis and the enemy; 0.71 is about 45
      // degrees to either side. Two entities on the same spot count as facing, which also avoids
      // dividing by zero.
      const float facing = l > 0.0f ? vector::dot(u * (1.0f / l), m->orient.forward) : 1.0f;
      // Within striking range always; otherwise a member that is not blind
      // notices what lies in its forward cone, or anything within its
      // near range.
      const float near = m->character ? m->character->detection_range : 0.0f;
      enemy = d < range || (!m->has_status_effect(STATUS_BLIND) && (facing >= 0.71f || d <= near));
    }
    if (!enemy) continue;
    // Enemies more than 3 above or below the controlled entity are dropped, whichever member
    // noticed them. Without a controlled entity the limit does not apply.
    if (hero && std::fabs(e->pos.y - hero->pos.y) > 3.0f) continue;
    if (g.target_count < MAX_GROUP_TARGETS) g.targets[g.target_count++] = e->handle;
  }
  // Random swaps change which enemy comes first, so plans that take the first match or Targets[0]
  // do not favour the same entity each time.
  if (g.target_count >= 2) {
    for (int k = 0; k < 2 * g.target_count; k++) {
      const int a = os_rand() % g.target_count, b = os_rand() % g.target_count;
      const int32_t t = g.targets[a];
      g.targets[a] = g.targets[b];
      g.targets[b] = t;
    }
  }
  for (int i = 0; i < g.target_count; i++)
    if (living_entity* t = resolve(g.targets[i])) Targets[Target_count++] = t;
}

// Uses the lists party_gather has just filled for this group. The first loop updates flags and
// leaders for everyone but the controlled entity; the orders come afterwards, so they see the
// updated state.
void party_plan(int group) {
  party_group& g = PartyController[group];
  int attacking = 0;
  for (int i = 0; i < Member_count; i++) attacking += Members[i]->ai.state == AI_STATE_COMBAT;
  for (int i = 0; i < Member_count; i++) {
    living_entity* m = Members[i];
    if (m == controlled()) continue;
    // While fewer members fight than there are enemies, say 3 against 4, leave to fight sleepers
    // is withdrawn; order_attack can grant it again in the same plan.
    if (attacking < Target_count && !player_controlled(m)) m->ai.flags &= ~AIF_FIGHT_SLEEPER;
    const int b = ai_get_behaviour(&m->ai);
    if ((b == 4 || b == 5) && !m->has_status_effect(STATUS_SILENCE)) {
      const int max = m->get_max_points(1);
      // Low ap is lifted only above 40 percent (21 of 50, not 20), higher than the quarter
      // plan_spell_support asks for, so a caster does not flip back and forth around one limit.
      if (max <= 0 || m->ap > 0.4f * max) m->ai.flags &= ~AIF_LOW_AP;
    }
    // A member that has lost sight of its leader stops following it and drops its queued attacks.
    if (living_entity* l = resolve(m->ai.leader); l && l != m && Hooks.can_see && !Hooks.can_see(m, l)) {
      m->ai.leader = -1;
      ai_queue_remove_attacks(&m->ai);
    }
  }
  // With no enemies there are no orders at all, heals included, and the group returns to the
  // slower planning pace.
  if (Target_count == 0) {
    g.flags &= ~PG_FAST_REPLAN;
    return;
  }
  for (int i = 0; i < Member_count; i++) {
    living_entity* m = Members[i];
    if (m->type == OBJ_NEUTRAL || left_out(g, m)) continue;
    switch (ai_get_behaviour(&m->ai)) {
      case 0: plan_nearest(g, m); break;
      case 1: plan_assist(g, m); break;
      case 2: case 4: plan_concentrate(g, m); break;
      case 3: case 5: plan_spell_support(g, m); break;
      // A type the behaviour table does not name fights the nearest enemy,
      // or a pack of such creatures would never attack.
      default: plan_nearest(g, m); break;
    }
  }
}

void party_update() {
  for (int i = 0; i < MAX_PARTY_GROUPS; i++) {
    party_group& g = PartyController[i];
    if (g.member_count > 0 && !resolve(g.leader)) {
      // The level its members lived in is gone: the record is free again.
      bool any = false;
      for (int k = 0; k < g.member_count; k++) any |= resolve(g.members[k]) != nullptr;
      if (!any) {
        g = party_group{};
        continue;
      }
    }
    if (g.member_count <= 0 || g.plan_timer < 0 || !timestamp_elapsed(g.plan_timer, now())) continue;
    if (game_flags_test(GF_NETWORKED) && !(g.flags & PG_LOCAL)) continue;
    // Cleared before each plan so that order_attack may make the party ready once again.
    g.flags &= ~PG_MADE_READY;
    party_gather(i);
    party_plan(i);
    // The flag is read after planning, because party_plan may just have cleared it. The random
    // wait of 1500 to 2500 ms keeps groups from all planning in the same frame.
    g.plan_timer = timestamp_set(now(), (g.flags & PG_FAST_REPLAN) ? 1000 : timestamp_random_ms(1500, 2500));
  }
}

namespace {
CONSOLE_BOOL_VARIABLE(cc_party_controller_check, "party_controller_check", "Toggles Party_controller_check",
                      Party_controller_check);

// Who fights with whom: a developer (and a run) reads the groups of a level
// in play, each by its leader and its members in order.
ConsoleCommand cc_ai_groups("ai_groups", "Prints each AI group: its leader and its members", [] {
  if (!Console_run) return;
  int n = 0;
  for (int i = 0; i < MAX_PARTY_GROUPS; i++) {
    const party_group& g = PartyController[i];
    if (g.member_count <= 0) continue;
    const living_entity* leader = resolve(g.leader);
    std::string members;
    for (int k = 0; k < g.member_count; k++) {
      // Handles that no longer resolve are printed as a question mark instead of being skipped, so
      // the list still shows how many members the record holds.
      const living_entity* m = resolve(g.members[k]);
      members += ' ';
      members += m ? m->get_name() : "?";
    }
    console_printf("Group %d led by %s:%s\n", i, leader ? leader->get_name() : "?", members.c_str());
    n++;
  }
  console_printf("%d groups\n", n);
});
}  // namespace
