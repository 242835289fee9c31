#include "Orrimund/player/party_summon.h"

#include "Engine/Objects/entity_death.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/summons.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/gameflags.h"
#include "Orrimund/player/party.h"

namespace {

// Each summon's loan: who paid it and how much. A hero's record keeps the
// sum of its loans outstanding (its player file counts them as its own),
// and every loan goes back to its payer alone, whatever the order in which
// summons and heroes fall.
struct Loan {
  int summon = -1;
  int payer = -1;
  float amount = 0.0f;
};
constexpr int MAX_LOANS = MAX_PLAYER_RECORDS;
Loan Loans[MAX_LOANS];

PlayerRecord* summoner_record() {
  for (PlayerRecord* p = party_first(); p; p = party_next(p))
    if (living_entity* e = member_entity(p); e && e->character && e->character->kind == 0) return p;
  for (PlayerRecord* p = party_out_first(); p; p = party_out_next(p))
    if (living_entity* e = member_entity(p); e && e->character && e->character->kind == 0) return p;
  return nullptr;
}

// Gives a loan back to its payer's maximum and takes it off the record.
void repay(Loan& l) {
  living_entity* payer = entity_from_handle(l.payer);
  PlayerRecord* r = payer ? party_find_member(payer->handle) : nullptr;
  if (payer) payer->max_hp_base += l.amount;
  if (r) r->pending_bonus = r->pending_bonus > l.amount ? r->pending_bonus - l.amount : 0.0f;
  l = Loan{};
}

}  // namespace

void party_summon_join(living_entity* caster, living_entity* summon) {
  if (!caster || !summon || party_record_count() >= MAX_PLAYER_RECORDS) return;
  PlayerRecord* r = player_slot_alloc();
  r->type = summon->character ? static_cast<int>(summon->character - Character_infos) : -1;
  r->entity = summon->handle;
  r->member_flags = 2 | (game_flags_test(GF_SOLO) ? 4 : 0);
  // The summon belongs to its summoner's player: in a networked game that
  // player's machine drives it and the others copy it.
  if (const PlayerRecord* c = party_find_member(caster->handle)) r->network_player = c->network_player;
  // It fights in its summoner's group, whose plan orders it with the
  // heroes; a body raised out of another group leaves that one first.
  if (summon->ai.group >= 0 && summon->ai.group != caster->ai.group && Party_hooks.group_leave)
    Party_hooks.group_leave(summon);
  if (Party_hooks.group_join) Party_hooks.group_join(summon, caster);
  summon->type = OBJ_PLAYER;
  party_sort();
}

living_entity* party_summoner() {
  PlayerRecord* r = summoner_record();
  return r ? member_entity(r) : nullptr;
}

void party_summon_lend(living_entity* caster, float amount) {
  PlayerRecord* r = caster ? party_find_member(caster->handle) : nullptr;
  if (!r) return;
  // The summon that takes the loan is the one just made current. A loan
  // whose summon is gone without dying is settled to make room.
  Loan* slot = nullptr;
  for (Loan& l : Loans)
    if (l.amount <= 0.0f) slot = &l;
  for (int i = 0; !slot && i < MAX_LOANS; i++)
    if (!entity_from_handle(Loans[i].summon)) {
      repay(Loans[i]);
      slot = &Loans[i];
    }
  if (!slot) slot = &Loans[0], repay(Loans[0]);
  *slot = Loan{summon_current(), caster->handle, amount};
  r->pending_bonus += amount;
}

void party_transfer_pending_bonus(living_entity* e) {
  if (!e) return;
  bool any = false;
  for (Loan& l : Loans) {
    if (l.amount <= 0.0f || (l.summon != e->handle && l.payer != e->handle)) continue;
    repay(l);
    any = true;
  }
  // What a record holds with no loan behind it (a loan kept across a load)
  // goes back to the hero it names when that hero rises again.
  PlayerRecord* r = any ? nullptr : party_find_member(e->handle);
  if (r && r->pending_bonus > 0.0f) {
    e->max_hp_base += r->pending_bonus;
    r->pending_bonus = 0.0f;
  }
}

int party_dismiss_summons() {
  // Killed rather than dropped, so that each death gives its loan back,
  // frees its record and starts the summoning cooldown as any other.
  int n = 0;
  for (PlayerRecord* p = party_first(); p;) {
    PlayerRecord* next = party_next(p);
    living_entity* e = member_entity(p);
    if (p != Selected_record && e && (e->state & ES_SUMMONED) && !(e->state & ES_DEAD)) {
      e->change_hp(-e->hp - 1.0f, -1, 1, 0);
      n++;
    }
    p = next;
  }
  return n;
}

void party_summon_free_record(living_entity* summon) {
  if (!summon) return;
  if (PlayerRecord* r = party_find_member(summon->handle)) player_slot_free(r, false);
}

void party_summon_death_hooks(DeathHooks* d) {
  d->summoned_creature = [] { return entity_from_handle(summon_current()); };
  d->free_player_record = party_summon_free_record;
  d->forget_summon = summon_forget;
  d->transfer_pending_bonus = party_transfer_pending_bonus;
  d->summon_cooldown = [] { party_start_skill_cooldown(party_summoner(), 27); };
}
