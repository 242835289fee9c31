/*
 * Carries cast moves, spell releases and the one summoner's handle between the machines of a
 * level. An incoming cast or release is parsed, its caster is looked up and the sender's right to
 * act for it is checked before anything is applied; the host relays it in between. The summon gate
 * works through the shared g_summon: the host fills its owner when it grants a request, a client
 * copies the owner from the host's answer. The host's creature handle and the local creature may
 * become known in either order, and map_summon joins them once both are there.
 */
#include "Orrimund/multi/multi_combat.h"

#include <cstring>

#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/spell_cast.h"
#include "Engine/Objects/summons.h"
#include "Engine/ai/ai_component.h"
#include "Engine/ai/ai_net.h"
#include "Engine/characterinfo/spells.h"
#include "Engine/gameflags.h"
#include "Orrimund/multi/multi_convert.h"
#include "Orrimund/multi/multi_objects.h"
#include "Orrimund/multi/multi_packet.h"
#include "Orrimund/multi/multi_players.h"
#include "Orrimund/multi/multi_record_io.h"
#include "Orrimund/player/party.h"
#include "Orrimund/screens/popup.h"
#include "quarn/os/hook_tables.h"

using multi_io::Reader;
using multi_io::Writer;

namespace {

MultiSummonState g_summon;
MultiCombatHooks g_hooks;
HOOK_TABLE(MultiCombatHooks, g_hooks);

// The second test lets the callers that go on to read Net_player do so without a null check of
// their own.
bool networked() { return game_is_networked() && Net_player != nullptr; }

// The null test keeps a failed lookup from matching an empty Selected_entity.
bool controlled(const living_entity* e) { return e && e == Selected_entity; }

// Reached in two ways: from multi_summon_allowed when the owner is already known here, and from
// the host's SMN_DNY.
void refuse_summon() {
  if (g_hooks.hud_message) g_hooks.hud_message(MULTI_SUMMON_DENIED);
  if (g_hooks.controlled_to_idle) g_hooks.controlled_to_idle();
}

// A record of one u32, or of none.
void send_word(int type, int32_t value, bool with_value, NetPlayer* to) {
  // Room for the head and one 32-bit value; without the value the record is the head alone.
  uint8_t record[MULTI_RECORD_HEAD + 4];
  Writer w(record, type);
  if (with_value) w.i32(value);
  const int n = w.end();
  Packet_types[type].sent_count++;
  // With a player given, the record goes to that one alone; null sends it through the level's
  // common path.
  if (to) multi_send_level_record_to(to, record, n, false);
  else multi_send_level_record(record, n, true, false);
}

// The host's handle names this machine's summon while it lives and has no
// other handle.
void map_summon() {
  // Both halves are needed, so this is called when either arrives. If SMN_HND brings 2041 before
  // the creature exists here, local is still -1 and nothing happens; multi_summon_created then
  // sets local and calls again.
  if (g_summon.host_handle < 0 || g_summon.local < 0) return;
  living_entity* e = entity_from_handle(g_summon.local);
  if (!e || (e->state & ES_DEAD) || (e->net_handle >= 0 && e->net_handle != g_summon.host_handle)) return;
  // The map leads from the host's handle to the local one and net_handle leads back, so both are
  // set together.
  multi_map_handle(g_summon.host_handle, e->handle);
  e->net_handle = g_summon.host_handle;
}

// A null hero gives null, as does a hero that no listed player has.
NetPlayer* owner_of_hero(const living_entity* hero) {
  for (int i = 0; hero && i < multi_list_count(); i++)
    if (multi_list_at(i)->hero == hero->handle) return multi_list_at(i);
  return nullptr;
}

// ---- handlers ----------------------------------------------------------------

// A cast move that begins: a client's for its own hero or summon, the host's
// for any entity but this machine's own hero.
void handle_cst_anm(const uint8_t* p, int length, const net_addr& from) {
  CstAnmRecord r;
  if (!CstAnmRecord::read(p, length, &r)) return;
  living_entity* caster = multi_entity_of(r.caster);
  // The checks stand before the relay, so a record refused here is not passed on by the host
  // either.
  if (!caster || controlled(caster) || !multi_may_act_for(from, caster)) return;
  if (multi_local_is_host()) multi_relay_reliable(from);
  caster->cast_spell(static_cast<int>(r.spell), r.flag);
}

// A release decided elsewhere: the host relays it before applying it.
void handle_rls_spl(const uint8_t* p, int length, const net_addr& from) {
  RlsSpl m;
  if (!rls_spl_read(p, length, &m)) return;
  living_entity* caster = multi_entity_of(m.caster_net);
  if (!caster || controlled(caster) || !multi_may_act_for(from, caster)) return;
  if (multi_local_is_host()) multi_relay_reliable(from);
  // The raw payload is handed on with a lookup, so the host handles inside it are resolved on this
  // machine.
  rls_spl_received(p, length, [](int id) { return multi_entity_of(id); });
}

// The host: the first to ask becomes the level's summoner; the sender is
// the connection's player, whatever the payload names.
void handle_smn_rqs(const uint8_t*, int, const net_addr& from) {
  if (!networked() || !multi_local_is_host()) return;
  NetPlayer* s = multi_find_player_by_address(from, true);
  if (!s || s == Net_player) return;
  // If player 3 asks while owner is -1, owner becomes 3 and the level is told; player 5, asking
  // later, gets SMN_DNY, sent to that player alone.
  if (g_summon.owner < 0) {
    g_summon.owner = static_cast<int32_t>(s->player_id);
    send_word(SMN_ALD, g_summon.owner, true, nullptr);
  } else {
    send_word(SMN_DNY, 0, false, s);
  }
}

void handle_smn_dny(const uint8_t*, int, const net_addr& from) {
  if (!multi_from_joined_host(from)) return;
  // The next attempt asks again and is told again.
  g_summon.pending = false;
  refuse_summon();
}

// The pending flag stays set here; the next call of multi_summon_allowed finds an owner and clears
// it. An id that no listed player has leaves the owner as it was.
void handle_smn_ald(const uint8_t* p, int length, const net_addr& from) {
  if (!multi_from_joined_host(from)) return;
  Reader r(p, length);
  const int32_t id = r.i32();
  if (!r.done() || !multi_find_player_by_id(id)) return;
  g_summon.owner = id;
}

void handle_smn_hnd(const uint8_t* p, int length, const net_addr& from) {
  if (!multi_from_joined_host(from)) return;
  Reader r(p, length);
  const int32_t handle = r.i32();
  // Handles carry their generation and pass the map's size; the map takes
  // them modulo its size, as every other mapped handle.
  if (!r.done() || handle < 0) return;
  // Kept even when no summon exists here yet, because multi_summon_created reads it later.
  g_summon.host_handle = handle;
  map_summon();
}

}  // namespace

int CstAnmRecord::write_record(uint8_t* out) const {
  Writer w(out, CST_ANM);
  // The fields take 4 + 4 + 1 = 9 bytes, which is CST_ANM_SIZE; read takes them in the same order,
  // so the two must change together.
  w.i32(caster), w.u32(spell), w.u8(flag);
  return w.end();
}

bool CstAnmRecord::read(const uint8_t* p, int length, CstAnmRecord* o) {
  Reader r(p, length);
  CstAnmRecord c;
  c.caster = r.i32(), c.spell = r.u32(), c.flag = static_cast<uint8_t>(r.u8());
  // The record is copied out after both tests pass, so a refusal leaves the caller's record
  // untouched. The spell is unsigned: a -1 on the wire arrives as 4294967295 and fails the same
  // range test.
  if (!r.done() || c.spell >= MAX_SPELLS) return false;
  *o = c;
  return true;
}

void multi_send_rls_spl(const uint8_t* payload, int size) {
  // The size limits must hold before the copy, since the record below has a fixed size.
  if (!networked() || !payload || size < RLS_SPL_MIN_SIZE || size > RLS_SPL_MAX_SIZE) return;
  uint8_t record[MULTI_RECORD_HEAD + RLS_SPL_MAX_SIZE];
  Writer w(record, RLS_SPL);
  w.bytes(payload, size);
  Packet_types[RLS_SPL].sent_count++;
  multi_send_level_record(record, w.end(), true, true);
}

void multi_send_cst_anm(living_entity* caster, int spell, int flag) {
  if (!networked() || !caster || !multi_entity_is_local(caster) || spell < 0 || spell >= MAX_SPELLS) return;
  CstAnmRecord r;
  r.caster = multi_wire_handle(caster);
  r.spell = static_cast<uint32_t>(spell);
  r.flag = static_cast<uint8_t>(flag);
  // A caster without a host handle could not be named to the other machines, so its cast is not
  // announced.
  if (r.caster < 0) return;
  uint8_t record[MULTI_RECORD_HEAD + CST_ANM_SIZE];
  Packet_types[CST_ANM].sent_count++;
  multi_send_level_record(record, r.write_record(record), true, true);
}

const MultiSummonState& multi_summon_state() { return g_summon; }
void multi_summon_reset() { g_summon = MultiSummonState{}; }

// A client's first call sends SMN_RQS and returns false without a message, and calls made while
// the answer is awaited send nothing more. The grant does not start the summon: the caller has to
// ask again, and gets true once SMN_ALD has named this player.
bool multi_summon_allowed() {
  if (!networked()) return true;
  const int32_t me = static_cast<int32_t>(Net_player->player_id);
  if (g_summon.owner < 0) {
    if (multi_local_is_host()) {
      // The host has nobody to ask and takes the free place at once; a client that asks afterwards
      // is denied.
      g_summon.owner = me;
      return true;
    }
    if (!g_summon.pending) {
      send_word(SMN_RQS, me, true, nullptr);
      g_summon.pending = true;
    }
    return false;
  }
  // An owner is known, so no request is waiting any longer.
  g_summon.pending = false;
  if (g_summon.owner == me) return true;
  refuse_summon();
  return false;
}

void multi_summon_created(living_entity* summon, living_entity* caster) {
  if (!networked() || !summon || !caster || caster->type != OBJ_PLAYER) return;
  if (multi_local_is_host()) {
    if (NetPlayer* p = owner_of_hero(caster)) p->summon = summon->handle;
    // On the host both handles are the same one, as its own handles are what travels.
    g_summon.host_handle = summon->handle;
    g_summon.local = summon->handle;
    send_word(SMN_HND, summon->handle, true, nullptr);
    return;
  }
  // The host's handle of an earlier summon names this one only when that
  // one is gone.
  g_summon.local = summon->handle;
  // While the earlier creature lives, the stored host handle still belongs to it, and the new one
  // waits for the next SMN_HND to be mapped.
  const living_entity* named = entity_from_handle(multi_local_handle(g_summon.host_handle));
  if (!named || (named->state & ES_DEAD)) map_summon();
}

void multi_set_combat_hooks(const MultiCombatHooks& hooks) { g_hooks = hooks; }
const MultiCombatHooks& multi_combat_hooks() { return g_hooks; }

void multi_combat_install() {
  multi_summon_reset();
  multi_set_packet_handler(CST_ANM, handle_cst_anm);
  multi_set_packet_handler(RLS_SPL, handle_rls_spl);
  multi_set_packet_handler(SMN_RQS, handle_smn_rqs);
  multi_set_packet_handler(SMN_DNY, handle_smn_dny);
  multi_set_packet_handler(SMN_ALD, handle_smn_ald);
  multi_set_packet_handler(SMN_HND, handle_smn_hnd);
}

void multi_combat_install_game() {
  MultiCombatHooks h;
  h.hud_message = [](const char* text) { hud_message(text); };
  h.controlled_to_idle = [] {
    // Selected_entity is read when the refusal happens, so the hook follows a change of the
    // controlled hero.
    if (Selected_entity) ai_reset_to_idle(&Selected_entity->ai);
  };
  multi_set_combat_hooks(h);

  AiNetHooks net;
  net.path_planned = multi_send_new_pth;
  net.travel_started = multi_send_swi_pth;
  net.attack_ordered = multi_send_swi_atk;
  net.cast_began = multi_send_cst_anm;
  // The controlled hero's start, position updates and stop.
  net.entity_stepped = multi_hero_step;
  net.summon_allowed = multi_summon_allowed;
  ai_set_net_hooks(net);
}
