#pragma once
// Where the AI tells the other machines of a networked game what an entity
// this machine drives does: a path planned, a walk or run begun, an attack
// ordered, a cast begun, and the controlled hero's step. A summon waits for
// the network's leave. The hooks decide what to send and for which
// entities; unset, the AI sends nothing and always may summon.
#include <cstdint>

class living_entity;

struct AiNetHooks {
  void (*path_planned)(living_entity* e) = nullptr;
  void (*travel_started)(living_entity* e, bool run) = nullptr;
  void (*attack_ordered)(living_entity* attacker, living_entity* target) = nullptr;
  void (*cast_began)(living_entity* caster, int spell, int flag) = nullptr;
  // After each entity's AI process, with the game clock in ms.
  void (*entity_stepped)(living_entity* e, uint32_t now_ms) = nullptr;
  // Whether a hero may begin a summoning cast now; asked again on later
  // frames while it answers false and the cast still waits.
  bool (*summon_allowed)() = nullptr;
};
void ai_set_net_hooks(const AiNetHooks& hooks);
const AiNetHooks& ai_net_hooks();
