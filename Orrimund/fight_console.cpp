// Developer orders and queries of the fight, for developers and tests
// driving a running game from the console: the party's attack on the
// nearest creature, where the creatures stand, how they fare and how they
// are drawn, the bags on the ground and emptying the nearest into the
// party's inventory, and the inventory itself.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Engine/Objects/containers.h"
#include "Engine/Objects/entity_model.h"
#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/inventory.h"
#include "Engine/Objects/items.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_component.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/ai/boss_layer.h"
#include "Orrimund/player/party.h"
#include "quarn/os/console.h"

namespace {

constexpr int ATTACK_ORDER_PRIORITY = 999999;

float flat_distance(const vector& a, const vector& b) {
  const float dx = a.x - b.x, dz = a.z - b.z;
  return std::sqrt(dx * dx + dz * dz);
}

living_entity* nearest_creature(const living_entity* from) {
  living_entity* best = nullptr;
  float best_d = 0.0f;
  living_entity* list = entity_live_list();
  for (living_entity* e = entity_first(list); e; e = entity_next(list, e)) {
    if ((e->type != OBJ_CREATURE && e->type != OBJ_BOSS) || (e->state & ES_DEAD)) continue;
    const float d = flat_distance(e->pos, from->pos);
    if (!best || d < best_d) best = e, best_d = d;
  }
  return best;
}

container_object* nearest_bag(const vector& from, float* distance) {
  container_object* best = nullptr;
  for (container_object& c : Containers) {
    if (!(c.flags & OF_ACTIVE) || c.type != OBJ_CONTAINER) continue;
    const float d = flat_distance(c.pos, from);
    if (!best || d < *distance) best = &c, *distance = d;
  }
  return best;
}

}  // namespace

// Every member of the party is ordered to attack the creature nearest the
// controlled hero, or the one named in quotes, as a click on it orders the
// hero. In a networked game only the heroes this machine drives take the
// order; the others' machines order theirs.
static ConsoleCommand cc_party_attack("party_attack", "Orders the party to attack the nearest creature, or one named", [] {
  console_get_arg(ARG_STRING | ARG_NONE);
  if (!Console_run) return;
  if (!Selected_entity) {
    console_printf("No controlled hero\n");
    return;
  }
  living_entity* target = nullptr;
  if (Console_arg.type & ARG_NONE) {
    target = nearest_creature(Selected_entity);
  } else {
    char name[sizeof Console_arg.original];
    console_arg_unquoted(name, sizeof name);
    target = entity_find_living(name);
  }
  if (!target) {
    console_printf("No creature to attack\n");
    return;
  }
  int n = 0;
  for (PlayerRecord* p = party_first(); p; p = party_next(p)) {
    living_entity* e = member_entity(p);
    if (!e || (e->state & ES_DEAD) || !multi_entity_is_local(e)) continue;
    ai_queue_attack(&e->ai, target->handle, ATTACK_ORDER_PRIORITY);
    ai_queue_execute(&e->ai);
    n++;
  }
  console_printf("Party of %d attacks %s at %.1f\n", n, target->get_name(),
                 flat_distance(target->pos, Selected_entity->pos));
});

static ConsoleCommand cc_creatures("creatures", "Prints where each hero and creature stands, its hit points and its AI", [] {
  if (!Console_run) return;
  int n = 0;
  for (living_entity* list : {entity_live_list(), entity_dead_list()}) {
    for (living_entity* e = entity_first(list); e; e = entity_next(list, e)) {
      const bool hero = e->type == OBJ_PLAYER || e->type == OBJ_DEAD_PLAYER;
      console_printf("%s %s at %.2f %.2f %.2f hp %.0f xp %d ai %d/%d target %d%s text \"%s\" %.1f\n",
                     hero ? "Hero" : "Creature", e->get_name(), e->pos.x, e->pos.y, e->pos.z, e->hp,
                     static_cast<int>(e->experience), e->ai.state, e->ai.sub_state, e->ai.target,
                     (e->state & ES_DEAD) ? " dead" : "", e->float_text, e->float_time);
      n += hero ? 0 : 1;
    }
  }
  console_printf("%d creatures\n", n);
});

// Sets a hero or creature down elsewhere in this machine's world alone, as a
// fight's pushes leave a copy of it: the runs see whether the machines put
// it back in step.
static ConsoleCommand cc_entity_place("entity_place", "Sets a living entity (unique name in quotes) at x z on this machine only", [] {
  if (Console_help) console_printf("Usage: entity_place \"<unique name>\" <x> <z>\n");
  console_get_arg(ARG_STRING);
  if (!Console_run) return;
  char name[CONSOLE_MAX_ARG + 1];
  console_arg_unquoted(name, sizeof name);
  console_get_arg(ARG_FLOAT | ARG_INT);
  const float x = Console_arg.float_value;
  console_get_arg(ARG_FLOAT | ARG_INT);
  const float z = Console_arg.float_value;
  living_entity* e = entity_find_living(name);
  if (!e || !std::isfinite(x) || !std::isfinite(z)) {
    console_printf("entity_place: no living %s, or no place\n", name);
    return;
  }
  e->pos.x = x;
  e->pos.z = z;
  e->update_mesh_state();
  console_printf("Placed %s at %.2f %.2f\n", e->get_name(), x, z);
});

// Each creature's hit points of its maximum: the maximum, which no blow
// changes, tells whether two machines made a creature alike.
static ConsoleCommand cc_creature_hp("creature_hp", "Prints each living creature's hit points of its maximum", [] {
  if (!Console_run) return;
  int n = 0;
  for (living_entity* e = entity_first(entity_live_list()); e; e = entity_next(entity_live_list(), e)) {
    if (e->type == OBJ_PLAYER || e->type == OBJ_DEAD_PLAYER) continue;
    console_printf("Creature %s hp %.0f of %d\n", e->get_name(), e->hp, e->get_max_points(0));
    n++;
  }
  console_printf("%d living creatures\n", n);
});

// Each boss of the level as a save keeps him: his object type, his
// module's stage, his hit points of his maximum and where he stands.
static ConsoleCommand cc_bosses("bosses", "Prints each boss's object type, stage, hit points and place", [] {
  if (!Console_run) return;
  int n = 0;
  for (living_entity* list : {entity_live_list(), entity_dead_list()}) {
    for (living_entity* e = entity_first(list); e; e = entity_next(list, e)) {
      if (!e->character || !boss_is_boss_type(e->character->kind)) continue;
      console_printf("Boss %s is type %d, stage %d, hp %.1f of %d, at %.2f %.2f %.2f%s\n", e->get_name(), e->type,
                     boss_stage_of(e->character->kind), e->hp, e->get_max_points(0), e->pos.x, e->pos.y, e->pos.z,
                     (e->flags & OF_HIDDEN) ? " hidden" : "");
      n++;
    }
  }
  console_printf("%d bosses\n", n);
});

// The points each member has to spend, which the portrait's "+" shows.
static ConsoleCommand cc_party_points("party_points", "Prints each party member's unspent stat and skill points", [] {
  if (!Console_run) return;
  int n = 0;
  for (PlayerRecord* p = party_first(); p; p = party_next(p)) {
    const living_entity* e = member_entity(p);
    console_printf("Member %d %s level %d has %d stat points and %d skill points\n", n++, e ? e->get_name() : "-",
                   e ? e->level : 0, p->unspent_stat_points, p->unspent_skill_points);
  }
  console_printf("%d members\n", n);
});

// How each creature is drawn: the height of its highest bone above its feet
// as posed now (a fallen body's is low) and whether it is drawn at all.
static ConsoleCommand cc_poses("poses", "Prints the height each creature is drawn to, and if it is drawn", [] {
  if (!Console_run) return;
  int n = 0;
  for (living_entity* list : {entity_live_list(), entity_dead_list()}) {
    for (living_entity* e = entity_first(list); e; e = entity_next(list, e)) {
      if (e->type == OBJ_PLAYER || e->type == OBJ_DEAD_PLAYER || !e->instance) continue;
      float top = 0.0f;
      for (int b = 0; b < e->instance->bone_count(); b++) top = std::fmax(top, e->instance->bone_position(b).y);
      console_printf("Pose %s top %.2f%s%s\n", e->get_name(), top, (e->state & ES_DEAD) ? " dead" : "",
                     (e->flags & OF_ACTIVE) ? "" : " hidden");
      n++;
    }
  }
  console_printf("%d poses\n", n);
});

static ConsoleCommand cc_bags("bags", "Prints the bags on the ground and what they hold", [] {
  if (!Console_run) return;
  int n = 0;
  for (container_object& c : Containers) {
    if (!(c.flags & OF_ACTIVE) || c.type != OBJ_CONTAINER) continue;
    console_printf("Bag at %.2f %.2f %.2f holds %d\n", c.pos.x, c.pos.y, c.pos.z, c.count);
    n++;
  }
  console_printf("%d bags\n", n);
});

// The controlled hero takes everything from the nearest bag within reach.
static ConsoleCommand cc_take_bag("take_bag", "Takes all from the nearest bag into the party inventory", [] {
  if (!Console_run) return;
  if (!Selected_entity) {
    console_printf("No controlled hero\n");
    return;
  }
  float d = 0.0f;
  container_object* bag = nearest_bag(Selected_entity->pos, &d);
  if (!bag || d > 6.0f) {
    console_printf("No bag within reach\n");
    return;
  }
  int taken = 0;
  while (bag->count > 0) {
    ground_item* g = bag->get_item(0);
    if (!g || !party_inventory_has_room(g->item)) break;
    bag->remove_item(g);
    party_inventory_pickup(g, true);
    taken++;
  }
  console_printf("Took %d from the bag\n", taken);
});

static ConsoleCommand cc_party_items("party_items", "Prints the party inventory", [] {
  if (!Console_run) return;
  int n = 0;
  for (int i = 0; i < Party_inventory.count; i++) {
    const InventoryEntry& it = Party_inventory.entries[i];
    if (!it.item || !it.item->info) continue;
    console_printf("Item %s x%d\n", it.item->info->name, it.count);
    n++;
  }
  console_printf("Inventory %d items, %u gold\n", n, Party_inventory.gold);
});
