#pragma once
// Casts, spell releases and the one summoner of a networked level. The
// machine that drives a caster decides its release and sends it whole
// (RLS_SPL); the others repeat the cast move it announced (CST_ANM) and
// apply the release unchanged. One player may summon in a level: the host
// is asked (SMN_RQS), names the one who may (SMN_ALD) or refuses (SMN_DNY),
// and announces the creature it made so that every machine maps it
// (SMN_HND).
#include <cstdint>

#include "quarn/network/psnet.h"

class living_entity;

#define CST_ANM 48
#define RLS_SPL 49
#define SMN_RQS 50
#define SMN_DNY 51
#define SMN_ALD 52
#define SMN_HND 53

#define CST_ANM_SIZE 9
#define MULTI_SUMMON_DENIED "Another summon already active"

// CST_ANM's payload: the caster's host handle, the spell, the cast flag.
struct CstAnmRecord {
  int32_t caster = -1;
  uint32_t spell = 0;
  uint8_t flag = 0;
  int write_record(uint8_t* out) const;
  static bool read(const uint8_t* p, int length, CstAnmRecord* out);
};

// A release this machine decided (the spell cast's RLS_SPL payload):
// reliably, from the host to all and from a client to the host.
void multi_send_rls_spl(const uint8_t* payload, int size);
// A cast move that begins on an entity this machine drives.
void multi_send_cst_anm(living_entity* caster, int spell, int flag);

// The summon state of this machine, cleared at every networked level start.
struct MultiSummonState {
  int32_t owner = -1;        // the player who may summon, -1 none yet
  bool pending = false;      // a client's request is on its way
  int32_t host_handle = -1;  // the host's handle of the summoned creature
  int32_t local = -1;        // this machine's summoned creature, -1 none
};
const MultiSummonState& multi_summon_state();
void multi_summon_reset();
// Whether this machine may summon now; always in a single-player game.
// A refusal shows "Another summon already active" and sends the controlled
// hero back to idle, except while a client's request waits for its answer.
bool multi_summon_allowed();
// A summoned creature came into being here (its caster a hero): the host
// announces it and gives it to its caster's player; a client maps the
// host's handle to it.
void multi_summon_created(living_entity* summon, living_entity* caster);

// The services the summon gate needs from the game. Unset: nothing shown,
// nothing reset.
struct MultiCombatHooks {
  void (*hud_message)(const char* text) = nullptr;
  void (*controlled_to_idle)() = nullptr;
};
void multi_set_combat_hooks(const MultiCombatHooks& hooks);
const MultiCombatHooks& multi_combat_hooks();

// Installs the handlers in the packet table and clears the summon state.
void multi_combat_install();
// Gives the spell cast, the AI and the summons their network send points.
void multi_combat_install_game();
