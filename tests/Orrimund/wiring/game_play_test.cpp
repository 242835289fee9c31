// Combat, skills and magic as the running game does them: the kit gives the
// level and the models, and the game's own start-up installs every service
// above them (the hooks the wiring test checks), so each behaviour here
// goes through the game's hooks rather than the kit's fakes. Frames run in
// the game's order: the AI (and through it movement), then the fight.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Objects/combat.h"
#include "Engine/Objects/entity_death.h"
#include "Engine/Objects/entity_save.h"
#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/game_effects.h"
#include "Engine/Objects/items.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/spell_cast.h"
#include "Engine/Objects/summons.h"
#include "Engine/ai/ai_component.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/party_controller.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/characterinfo/experience.h"
#include "Engine/characterinfo/spells.h"
#include "Engine/gameflags.h"
#include "Orrimund/control/world_input.h"
#include "Orrimund/gamewide.h"
#include "Orrimund/player/party.h"
#include "Orrimund/player/party_summon.h"
#include "Orrimund/screens/popup.h"
#include "Orrimund/screens/screens.h"
#include "Orrimund/screens/skill_use.h"
#include "quarn/math/floatops.h"
#include "quarn/os/console.h"
#include "quarn/os/os.h"
#include "quarn/os/timer.h"
#include "tests/support/game_wiring.h"
#include "tests/support/world_kit.h"
#include "quarn/vfile/vfile.h"
#include "tests/support/test_files.h"
#include "tools/writers/pfg_writer.h"
#include "tools/writers/level_builder.h"
#include "Engine/s3d/s3d.h"
#include "Engine/s3d/level_objects.h"
#include "tools/writers/script_table_writers.h"
#include "levelscripts/level_flags.h"
#include "levelscripts/level_scripts.h"
#include "levelscripts/savegame.h"
#include "levelscripts/script_ops.h"
#include "levelscripts/script_runner.h"
#include "levelscripts/script_world.h"

namespace {

const matrix Facing_plus_z(vector(1, 0, 0), vector(0, 1, 0), vector(0, 0, 1));
const matrix Facing_minus_z(vector(-1, 0, 0), vector(0, 1, 0), vector(0, 0, -1));
constexpr float FRAME = 1.0f / 30.0f;

class GamePlay : public WorldTest {
 protected:
  void SetUp() override {
    GameFlags = GF_SINGLE_PLAYER;
    Super_power = false;
    Assisted_chains = false;
    No_resist = true;  // every roll of a spell takes hold
    party_init();
    for (int i = 0; i < 4; i++) kit.set_party_start(i, vector{static_cast<float>(i) * 2, 0, -6}, 0.0f);
    // What lies below the game stays the kit's (effects on screen); every
    // service the game installs at start-up is its own.
    const EntityEffectHooks effects = entity_effects();
    const FxLayer layer = fx_layer();
    game_wiring_install();
    entity_set_effect_hooks(effects);
    fx_set_layer(layer);
    hero = hero_create("Zazuru", 9, true, false, -1);
    ASSERT_NE(hero, nullptr);
    kit.selected = hero;
    hero->pos = vector{0, 0, 0};
    rat = kit.spawn(kit.type("Rat"), {0, 0, 1.0f});
    hero->orient = hero->last_orient = Facing_plus_z;
    rat->orient = rat->last_orient = Facing_minus_z;
  }
  void TearDown() override {
    party_free_all();
    No_resist = false;
    Players_immortal = false;
    GameFlags = 0;
  }

  // The object frame the game runs, with the steps its start-up installed.
  void game_frame() {
    kit.advance(FRAME);
    objects_frame(FRAME, static_cast<uint32_t>(timer_game_clock));
  }

  // One object frame in the game's order.
  void frame() {
    kit.advance(FRAME);
    ai_frame(FRAME);
    combat_entities_frame();
  }

  // The hero and the rat in an exchange with each other.
  void exchange() {
    hero->ai.target = rat->handle;
    hero->combat.target = rat->handle;
    ai_set_state(&hero->ai, AI_STATE_COMBAT, AI_SUB_EXCHANGE_A);
    rat->ai.target = hero->handle;
    rat->combat.target = hero->handle;
    ai_set_state(&rat->ai, AI_STATE_COMBAT, AI_SUB_EXCHANGE_A);
  }

  // The hero's attack of a type lands on the rat now.
  void strike(int attack_type) {
    hero->combat.target = rat->handle;
    hero->combat.target_combat = &rat->combat;
    hero->combat.attack_type = attack_type;
    hero->combat.hits = 1;
    hero->combat.process_hit(true);
  }

  static int heal_of(int seed, int count, int die) {
    os_random_seed(seed);
    int total = 0;
    for (int i = 0; i < count; i++) total += static_cast<int>(std::floor(frand() * static_cast<float>(die) + 1.0f));
    return total;
  }

  living_entity* hero = nullptr;
  living_entity* rat = nullptr;
};

bool disabled(const living_entity* e, int sub) { return e->ai.state == AI_STATE_DISABLED && e->ai.sub_state == sub; }

}  // namespace

// "mend", "steelskin" and "overpower" hit their user with Heal, Bless and
// Power; "bless", "revitalize" and "prayer" cast Greater Bless, spell 4 (a
// heal) and Faith on him; earthshaker trips what stands within 5 of him.
TEST_F(GamePlay, ChainSkillsWorkThroughTheirSpells) {
  // Mend: a skill's Heal is a third of the hero's level in eight-sided dice.
  hero->hp = 10.0f;
  const int expected = heal_of(7, 9 / 3, 8);
  os_random_seed(7);
  hero->combat.attack_type = 73;
  hero->combat.target = rat->handle;
  EXPECT_EQ(hero->combat.compute_damage(), 0.0f);
  EXPECT_FLOAT_EQ(hero->hp, 10.0f + static_cast<float>(expected)) << "healed once, by 3d8";

  // Revitalize: spell 4 cast on the user by a skill, whose level is a
  // quarter of the hero's, each level one eight-sided die of the demo's table.
  hero->hp = 10.0f;
  const int revitalized = heal_of(11, static_cast<int>(9 * 0.25), 8);
  os_random_seed(11);
  hero->combat.attack_type = 77;
  hero->combat.target = rat->handle;
  EXPECT_EQ(hero->combat.compute_damage(), 0.0f);
  EXPECT_FLOAT_EQ(hero->hp, 10.0f + static_cast<float>(revitalized)) << "healed once, by 2d8";

  struct Case {
    int skill;
    int status;
  } statuses[] = {{74, STATUS_BLESS}, {75, STATUS_POWER}, {76, STATUS_BLESS}, {78, STATUS_FAITH}};
  for (const Case& c : statuses) {
    hero->cure_all_status_effects();
    ASSERT_FALSE(hero->has_status_effect(c.status));
    hero->combat.attack_type = c.skill;
    hero->combat.compute_damage();
    EXPECT_TRUE(hero->has_status_effect(c.status)) << "skill " << c.skill;
  }

  // Earthshaker: spell 59 on every creature within 5, each tripped.
  living_entity* far = kit.spawn(kit.type("Rat"), {0, 0, 6.0f});
  hero->combat.attack_type = 72;
  hero->combat.compute_damage();
  EXPECT_TRUE(disabled(rat, 44)) << "the rat beside the hero falls";
  EXPECT_EQ(far->ai.state, AI_STATE_IDLE) << "the rat 6 away stands";
}

// A kick pushes the one it lands on and a trip lays him down for 3 to 7
// seconds; spells 58 and 59 push and trip, and spell 78 trips after its
// damage.
TEST_F(GamePlay, KicksPushAndTripsTrip) {
  strike(CS_KICK);
  EXPECT_TRUE(disabled(rat, 47)) << "pushed";
  ai_reset_to_idle(&rat->ai);
  strike(CS_TRIP);
  EXPECT_TRUE(disabled(rat, 44)) << "tripped";
  EXPECT_GE(rat->ai.knock_down_ms, 3000);
  EXPECT_LT(rat->ai.knock_down_ms, 7000);

  struct Case {
    int spell;
    int sub;
  } spells[] = {{58, 47}, {59, 44}, {78, 44}};
  for (const Case& c : spells) {
    ai_reset_to_idle(&rat->ai);
    rat->hp = 30.0f;
    rat->get_hit_by_spell(c.spell, hero->handle, &rat->pos, &rat->orient, 0, nullptr, 0.0f, false);
    EXPECT_TRUE(disabled(rat, c.sub)) << "spell " << c.spell;
  }
}

// A kick readied from the skills in the middle of a fight is struck and
// pushes the rat, though the hero, sure to parry and to counter, parries
// the rat's blow first (the rat's turn comes first: she struck last).
TEST_F(GamePlay, AKickReadiedInAFightPushesThoughAParryComesFirst) {
  Players_immortal = true;
  rat->hp = 1e6f;
  hero->stats[CS_PARRY] = 100;
  hero->stats[CS_DODGE] = 0;
  hero->stats[CS_COUNTER] = 100;
  hero->stats[CS_KICK] = 100;
  hero->ap = 20.0f;
  exchange();
  hero->combat.initiative = 1;
  ASSERT_TRUE(skill_use(CS_KICK, nullptr, hero));
  bool parried = false, pushed = false;
  for (int i = 0; i < 20.0f / FRAME && !pushed; i++) {
    frame();
    if (hero->combat.phase == CP_REACTING && hero->combat.defence_move &&
        hero->combat.defence_move->list == MOVE_PARRY)
      parried = true;
    pushed = disabled(rat, AI_SUB_STAGGER);
  }
  EXPECT_TRUE(parried) << "the hero never parried before her kick";
  EXPECT_TRUE(pushed) << "the readied kick never pushed the rat";
}

// "alert on": a Fire Bolt on a monster standing idle makes it take its
// caster as the one to attack.
TEST_F(GamePlay, AFireBoltTurnsAnIdleMonsterOnItsCaster) {
  rat->pos = vector{0, 0, 8.0f};
  ASSERT_EQ(rat->ai.state, AI_STATE_IDLE);
  ASSERT_LT(ai_queue_find(&rat->ai, 0x5, 1, 0, hero->handle, nullptr, 0, AI_NO_SPELL), 0);
  rat->get_hit_by_spell(25, hero->handle, &rat->pos, &rat->orient, 0, nullptr, 0.0f, true);
  EXPECT_GE(ai_queue_find(&rat->ai, 0x5, 1, 0, hero->handle, nullptr, 0, AI_NO_SPELL), 0)
      << "the rat holds an order to attack the caster";
}

// kill_summon dismisses the summoned members (never the controlled one):
// each dies as summons do, freeing its record and giving its loan back.
TEST_F(GamePlay, KillSummonDismissesTheSummonedMembers) {
  const float base = hero->max_hp_base;
  living_entity* golem = summon_creature(hero, vector{2, 0, -2}, 38);
  ASSERT_NE(golem, nullptr);
  ASSERT_NE(party_find_member(golem->handle), nullptr);
  ASSERT_LT(hero->max_hp_base, base);
  ASSERT_TRUE(entity_game().dismiss_summons);
  EXPECT_EQ(entity_game().dismiss_summons(), 1);
  frame();
  EXPECT_TRUE(golem->state & ES_DEAD);
  EXPECT_EQ(party_find_member(golem->handle), nullptr);
  EXPECT_FLOAT_EQ(hero->max_hp_base, base);
  EXPECT_EQ(entity_game().dismiss_summons(), 0) << "nothing left to dismiss";
}

// Each summon's loan goes back to the hero who paid it, whichever falls
// first, and a second summon of the same hero does not overwrite the first.
TEST_F(GamePlay, LentHitPointsAlwaysComeHome) {
  living_entity* ruvizo = hero_create("Ruvizo", 9, false, false, -1);
  ASSERT_NE(ruvizo, nullptr);
  const float zazuru_base = hero->max_hp_base, ruvizo_base = ruvizo->max_hp_base;
  for (bool ruvizo_first : {true, false}) {
    SCOPED_TRACE(ruvizo_first ? "Ruvizo's summon dies first" : "Zazuru's summon dies first");
    living_entity* a = summon_creature(ruvizo, vector{2, 0, -2}, 38);
    living_entity* b = summon_creature(hero, vector{-2, 0, -2}, 38);
    ASSERT_TRUE(a && b);
    EXPECT_LT(ruvizo->max_hp_base, ruvizo_base);
    EXPECT_LT(hero->max_hp_base, zazuru_base);
    for (living_entity* s : ruvizo_first ? std::vector<living_entity*>{a, b} : std::vector<living_entity*>{b, a}) {
      s->hp = 0.0f;
      combat_entity_step(s);
      ASSERT_TRUE(s->state & ES_DEAD);
    }
    EXPECT_FLOAT_EQ(ruvizo->max_hp_base, ruvizo_base);
    EXPECT_FLOAT_EQ(hero->max_hp_base, zazuru_base);
    EXPECT_FLOAT_EQ(party_find_member(ruvizo->handle)->pending_bonus, 0.0f);
    EXPECT_FLOAT_EQ(party_find_member(hero->handle)->pending_bonus, 0.0f);
  }
  // Two summons of one hero: both loans come back.
  living_entity* a = summon_creature(ruvizo, vector{2, 0, -2}, 38);
  living_entity* b = summon_creature(ruvizo, vector{-2, 0, -2}, 38);
  ASSERT_TRUE(a && b);
  for (living_entity* s : {b, a}) {
    s->hp = 0.0f;
    combat_entity_step(s);
  }
  EXPECT_FLOAT_EQ(ruvizo->max_hp_base, ruvizo_base);
}

// A creature of level 30000 is worth more than an int holds: the share
// shown and given is bounded, never wrapped below zero.
TEST_F(GamePlay, AVeryHighLevelCreaturesExperienceIsBounded) {
  const uint32_t before = hero->experience;
  const int saved = rat->character->experience_gained;
  rat->character->experience_gained = 60000;
  rat->level = 30000;
  // 60000 x (30000 / base)^1.25 x 2 is far beyond 2^31 - 1.
  const int base = rat->character->level > 0 ? rat->character->level : 1;
  const double r = 30000.0 / base;
  ASSERT_GT(60000.0 * r * std::pow(r, 0.25) * 2.0, 2147483647.0);
  rat->hp = 0.0f;
  rat->combat.target = hero->handle;
  rat->change_hp(-1.0f, hero->handle);
  combat_entity_step(rat);
  ASSERT_TRUE(rat->state & ES_DEAD);
  // The award is shown in millions: "+2147483647 xp" does not fit the
  // floating text, and its first ten characters would say a tenth of it.
  EXPECT_EQ(std::string(rat->float_text), "+2147M xp");
  EXPECT_EQ(hero->experience, before + 2147483647u);
  rat->character->experience_gained = static_cast<decltype(rat->character->experience_gained)>(saved);
}

// Status 17 (the zone of spell 31) hits who stands in it with Blind,
// Silence and Curse from the zone's maker every five seconds.
TEST_F(GamePlay, TheZoneOfSpell31BlindsSilencesAndCurses) {
  rat->apply_status_effect(STATUS_SPELL_TICK, 100000, 31, 1.0f, hero->handle, false);
  for (int i = 0; i < 4.8f / FRAME; i++) kit.frame(FRAME);
  for (int s : {STATUS_BLIND, STATUS_SILENCE, STATUS_CURSE}) EXPECT_FALSE(rat->has_status_effect(s)) << s;
  for (int i = 0; i < 0.4f / FRAME; i++) kit.frame(FRAME);
  for (int s : {STATUS_BLIND, STATUS_SILENCE, STATUS_CURSE}) EXPECT_TRUE(rat->has_status_effect(s)) << s;
}

// One cast through the AI releases its spell once: one Heal of one amount,
// one Fire Bolt's missile.
TEST_F(GamePlay, ACastThroughTheAiReleasesItsSpellOnce) {
  living_entity* ruvizo = hero_create("Ruvizo", 1, false, false, -1);
  ASSERT_NE(ruvizo, nullptr);
  ruvizo->pos = vector{1.5f, 0, 0};
  ruvizo->hp = 5.0f;
  ruvizo->max_hp_base = 500.0f;  // room for any heal: none is cut short
  hero->ap = 20;
  rat->pos = vector{0, 0, 30.0f};
  // Runs a cast of a spell at a target through the caster's AI and the
  // fight, frame by frame, until the cast is over.
  auto cast = [&](living_entity* caster, int spell, living_entity* target, auto&& each_frame) {
    ai_component* ai = &caster->ai;
    ai->spell = spell;
    ai->target = target->handle;
    ai->spell_value = SS_CAST;
    ai_set_state(ai, AI_STATE_CAST_SPELL, 40);
    for (int i = 0; i < 6.0f / FRAME && (ai->state == AI_STATE_CAST_SPELL || i < 10); i++) {
      frame();
      each_frame();
    }
  };

  // Heal from an ordinary cast: the caster's level (9) in dice of the
  // table's size; with one-sided dice that is exactly 9 a release.
  const int die = Spells[0].die;
  Spells[0].die = 1;
  int rises = 0;
  float gained = 0.0f, hp = ruvizo->hp;
  cast(hero, 0, ruvizo, [&] {
    if (ruvizo->hp > hp) rises++, gained += ruvizo->hp - hp;
    hp = ruvizo->hp;
  });
  Spells[0].die = die;
  EXPECT_EQ(rises, 1) << "one release";
  EXPECT_FLOAT_EQ(gained, 9.0f) << "nine one-sided dice, once";

  // A Fire Bolt of Ruvizo's at the rat: one missile (its flight is the hit
  // effect).
  rat->pos = vector{0, 0, 8.0f};
  ruvizo->ap = 20;
  auto missiles = [&] {
    int n = 0;
    for (const FakeFxInstance& f : kit.fx_instances) n += f.name == Spells[25].hit_effect;
    return n;
  };
  const float rat_hp = rat->hp;
  cast(ruvizo, 25, rat, [] {});
  for (int i = 0; i < 3.0f / FRAME; i++) frame();  // its flight
  EXPECT_EQ(missiles(), 1) << "one missile for one cast";
  EXPECT_LT(rat->hp, rat_hp) << "and it flew to the rat";
}

// A one-sided attacker at speed 0.10 attacks every 3 / (10 x 0.10) = 3.0 s
// over 30 s of game frames, within one frame.
TEST_F(GamePlay, AOneSidedAttackerAttacksAsOftenAsItsSpeedSays) {
  Players_immortal = true;
  rat->stats[CS_SPEED] = 10;
  ASSERT_NEAR(rat->get_stat(CS_SPEED), 0.10f, 1e-6f);
  // The hero stands with his back to the rat and does not fight back.
  hero->orient = hero->last_orient = Facing_minus_z;
  rat->ai.target = hero->handle;
  ai_set_state(&rat->ai, AI_STATE_COMBAT, AI_SUB_EXCHANGE_A);
  std::vector<double> starts;
  double t = 0.0;
  int last = rat->combat.phase;
  for (int i = 0; i < 30.0f / FRAME; i++) {
    frame();
    t += FRAME;
    ai_reset_to_idle(&hero->ai);
    ai_queue_clear(&hero->ai);
    if (rat->combat.phase == CP_ATTACKING && last != CP_ATTACKING) starts.push_back(t);
    last = rat->combat.phase;
  }
  ASSERT_GE(starts.size(), 5u);
  for (size_t i = 1; i < starts.size(); i++)
    EXPECT_NEAR(starts[i] - starts[i - 1], 3.0, FRAME + 1e-4) << "between attacks " << i - 1 << " and " << i;
}

// A chain click is judged by the world input, after the frame's fight,
// which ends the swing's phase at its committed part's end (trigger 6),
// where the click's window begins: a click on "mend" tried after every
// frame of a fight with the rat is taken in a swing's follow-through, after
// trigger 6 and within speed x 2.0 of its blow (trigger 7).
TEST_F(GamePlay, AChainClickInItsWindowIsTaken) {
  Players_immortal = true;
  // A window (2 x speed) wider than the demo moves' 0.2 s from blow to
  // trigger 6.
  hero->stats[CS_SPEED] = 30;
  ASSERT_GT(2.0f * hero->get_stat(CS_SPEED), 0.2f);
  exchange();
  int swings = 0, early = 0, late = 0, taken = 0;
  bool was = false;
  for (int i = 0; i < 20.0f / FRAME && !taken; i++) {
    frame();
    const bool attacking = hero->combat.in_swing();
    if (attacking && !was) swings++;
    was = attacking;
    if (!attacking) continue;
    const float t = hero->combat.try_chain(73);
    if (t == 0.0f) taken++;
    else if (t < 0.0f) early++;
    else late++;
  }
  EXPECT_EQ(taken, 1) << swings << " swings, " << early << " too early, " << late << " too late; speed "
                      << hero->get_stat(CS_SPEED);
  EXPECT_EQ(hero->combat.chain_count, 1);
  EXPECT_EQ(hero->combat.last_chain_skill, 73);

  // The queued "mend" strikes in the next exchange the hero wins, with a
  // plain attack move (no table can name the casting chains' own), and
  // heals her once: a third of her level (9) in dice, one-sided here.
  const int die = Spells[0].die;
  Spells[0].die = 1;
  hero->hp = 10.0f;
  int rises = 0;
  float gained = 0.0f;
  for (int i = 0; i < 20.0f / FRAME && !rises; i++) {
    const float hp = hero->hp;
    frame();
    if (hero->hp > hp) rises++, gained = hero->hp - hp;
  }
  Spells[0].die = die;
  EXPECT_EQ(rises, 1) << "the mend never struck";
  EXPECT_FLOAT_EQ(gained, 3.0f);
}

// The console log tells of each of the hero's chain windows once, in the
// first frame a click would be taken, with the time left to the window's
// end: the blow (frame 9 of 30 a second) plus twice her speed, or the
// swing's end when that comes first.
namespace {
std::vector<std::string> Console_lines;
void keep_console_line(const char* text) { Console_lines.emplace_back(text); }
}  // namespace

TEST_F(GamePlay, TheConsoleLogTellsWhenAChainWindowOpensAndForHowLong) {
  Players_immortal = true;
  hero->stats[CS_SPEED] = 30;
  Selected_entity = hero;
  exchange();
  Console_lines.clear();
  console_set_output_hook(keep_console_line);
  int told = 0, swings_in_window = 0, last_move = -1;
  for (int i = 0; i < 10.0f / FRAME; i++) {
    frame();
    const size_t before = Console_lines.size();
    chain_window_watch();
    const bool in_window = hero->combat.chain_timing(73) == 0.0f;
    if (in_window && hero->combat.move_handle != last_move) swings_in_window++, last_move = hero->combat.move_handle;
    if (Console_lines.size() == before) {
      EXPECT_FALSE(in_window && told < swings_in_window) << "a window opened untold at frame " << i;
      continue;
    }
    ASSERT_EQ(Console_lines.size(), before + 1);
    told++;
    EXPECT_TRUE(in_window) << Console_lines.back();
    const float into = static_cast<float>(frame_clock - hero->move_start);
    const float length = hero->instance->anim_length(hero->current_move->anim_slot);
    const float left = std::fmin(9.0f / 30.0f + 2.0f * hero->get_stat(CS_SPEED), length) - into;
    char expected[96];
    std::snprintf(expected, sizeof expected, "Chain window for Zazuru: %.2f s at %d ms of the game clock\n", left,
                  static_cast<int>(timer_game_clock));
    EXPECT_EQ(Console_lines.back(), expected);
  }
  console_set_output_hook(nullptr);
  Selected_entity = nullptr;
  EXPECT_GE(told, 2) << "several swings in ten seconds";
  EXPECT_EQ(told, swings_in_window) << "once a swing";
}

// Ruvizo's summon turns on the party at his death, and the HUD says so
// while no screen is open.
TEST_F(GamePlay, RuvizosSummonTurnsAgainstThePartyWhenHeFalls) {
  const char* const turned = "Summoned creature has turned against you!";
  for (const bool screen_open : {false, true}) {
    SCOPED_TRACE(screen_open ? "the journal open" : "the HUD");
    hud_message("");
    ASSERT_TRUE(set_screen(screen_open ? SCREEN_JOURNAL : SCREEN_HUD));
    living_entity* ruvizo = hero_create("Ruvizo", 9, false, false, -1);
    ASSERT_NE(ruvizo, nullptr);
    living_entity* golem = summon_creature(ruvizo, vector{2, 0, -2}, 38);
    ASSERT_NE(golem, nullptr);
    ASSERT_EQ(golem->type, OBJ_PLAYER) << "a summon joins the party";
    ASSERT_GE(golem->ai.group, 0);
    EXPECT_EQ(golem->ai.group, ruvizo->ai.group);
    ruvizo->hp = 0.0f;
    ruvizo->die();
    EXPECT_EQ(golem->type, OBJ_CREATURE);
    EXPECT_LT(golem->ai.group, 0) << "turned, it is out of the party's group";
    EXPECT_EQ(golem->get_team(), 3);
    EXPECT_EQ(std::string(hud_message_text()) == turned, !screen_open) << hud_message_text();
    set_screen(SCREEN_HUD);
    party_free_all();
    hero = hero_create("Zazuru", 9, true, false, -1);
  }
}

// Saving waits while a monster fights a party member: the rat at the hero,
// or at a summon of the party; not a rat that fights someone else, stands
// idle or lies dead.
TEST_F(GamePlay, SavingWaitsWhileAMonsterFightsTheParty) {
  ASSERT_TRUE(Script_world.party_in_combat);
  EXPECT_FALSE(Script_world.party_in_combat()) << "the rat stands idle";
  exchange();
  EXPECT_TRUE(Script_world.party_in_combat()) << "the rat fights the hero";
  living_entity* other = kit.spawn(kit.type("Rat"), {5, 0, 5});
  rat->ai.target = other->handle;
  EXPECT_FALSE(Script_world.party_in_combat()) << "the rat fights another rat";
  living_entity* golem = summon_creature(hero, vector{2, 0, -2}, 38);
  ASSERT_NE(golem, nullptr);
  rat->ai.target = golem->handle;
  EXPECT_TRUE(Script_world.party_in_combat()) << "the rat fights the party's summon";
  ai_set_state(&rat->ai, AI_STATE_IDLE, -1);
  EXPECT_FALSE(Script_world.party_in_combat()) << "the fight is over";
  rat->ai.target = hero->handle;
  ai_set_state(&rat->ai, AI_STATE_COMBAT, AI_SUB_EXCHANGE_A);
  rat->hp = 0.0f;
  rat->die();
  EXPECT_FALSE(Script_world.party_in_combat()) << "the rat is dead";
}

// Heal, of a 10 s recovery, cast by the AI's order: cast again 9 s later it
// is refused, by the AI's rule and the spell screen's alike; 11 s after the
// cast it is allowed again.
TEST_F(GamePlay, HealWaitsForItsRecoveryBeforeItIsCastAgain) {
  ASSERT_EQ(Spells[0].recovery_time, 10) << "the demo's Heal";
  // Ruvizo knows Heal from his first level on; he heals Zazuru.
  living_entity* ruvizo = hero_create("Ruvizo", 1, false, false, -1);
  ASSERT_NE(ruvizo, nullptr);
  ruvizo->pos = vector{1.5f, 0, 0};
  rat->pos = vector{0, 0, 30.0f};
  ruvizo->ap = 100;
  ASSERT_TRUE(ruvizo->can_cast_spell(0));
  ASSERT_TRUE(spell_can_cast_from_screen(0, ruvizo));
  ai_queue_action4(&ruvizo->ai, 0, hero->handle, 999999);
  float t = 0.0f;
  bool began = false;
  for (; t < 6.0f && !(began && ruvizo->ai.state != AI_STATE_CAST_SPELL); t += FRAME) {
    frame();
    began = began || ruvizo->ai.state == AI_STATE_CAST_SPELL;
  }
  ASSERT_TRUE(began);
  for (; t < 9.0f; t += FRAME) frame();
  ruvizo->ap = 100;
  EXPECT_FALSE(ruvizo->can_cast_spell(0)) << "9 s after the cast";
  EXPECT_FALSE(spell_can_cast_from_screen(0, ruvizo)) << "9 s after the cast";
  for (; t < 11.0f; t += FRAME) frame();
  ruvizo->ap = 100;
  EXPECT_TRUE(ruvizo->can_cast_spell(0)) << "11 s after the cast";
  EXPECT_TRUE(spell_can_cast_from_screen(0, ruvizo)) << "11 s after the cast";
}

// Heal (a 10 s recovery) cast 150 times by the AI's order over a session of
// the game's own object frames, each time as soon as it has recovered: more
// casts than the 100 cooldown records, so each record must be given back
// when its time is up. Cast once more, Heal is refused 3 s later, by the
// AI's rule, the spell screen's and the console's, and allowed after its
// 10 s.
TEST_F(GamePlay, HealKeepsItsRecoveryAfterMoreCastsThanThereAreRecords) {
  ASSERT_EQ(Spells[0].recovery_time, 10) << "the demo's Heal";
  ASSERT_EQ(NUM_COOLDOWN_RECORDS, 100);
  living_entity* ruvizo = hero_create("Ruvizo", 1, false, false, -1);
  ASSERT_NE(ruvizo, nullptr);
  ruvizo->pos = vector{1.5f, 0, 0};
  rat->pos = vector{0, 0, 30.0f};
  auto cast_when_ready = [&](int n) {
    ruvizo->ap = 100;
    int waited = 0;
    for (; waited < 12.0f / FRAME && !ruvizo->can_cast_spell(0); waited++) game_frame();
    if (!ruvizo->can_cast_spell(0)) return ::testing::AssertionFailure() << "cast " << n << ": Heal never recovered";
    if (n > 0 && waited < 8.0f / FRAME)
      return ::testing::AssertionFailure() << "cast " << n << ": Heal recovered after " << waited * FRAME << " s";
    ai_queue_action4(&ruvizo->ai, 0, hero->handle, 999999);
    bool began = false;
    for (int i = 0; i < 6.0f / FRAME && !(began && ruvizo->ai.state != AI_STATE_CAST_SPELL); i++) {
      game_frame();
      began = began || ruvizo->ai.state == AI_STATE_CAST_SPELL;
    }
    if (!began) return ::testing::AssertionFailure() << "cast " << n << " never began";
    return ::testing::AssertionSuccess();
  };
  for (int n = 0; n < 150; n++) ASSERT_TRUE(cast_when_ready(n));
  ASSERT_TRUE(cast_when_ready(150));
  for (int i = 0; i < 3.0f / FRAME; i++) game_frame();
  ruvizo->ap = 100;
  EXPECT_FALSE(ruvizo->can_cast_spell(0)) << "3 s after the last cast";
  EXPECT_FALSE(spell_can_cast_from_screen(0, ruvizo)) << "3 s after the last cast";

  // The console's cast asks as the player's order does.
  static std::string said;
  said.clear();
  console_set_output_hook([](const char* t) { said += t; });
  living_entity* const selected = Selected_entity;
  Selected_entity = ruvizo;
  console_execute("cast 0");
  bool began = false;
  for (int i = 0; i < 2.0f / FRAME; i++) {
    game_frame();
    began = began || ruvizo->ai.state == AI_STATE_CAST_SPELL;
  }
  EXPECT_NE(said.find("Ruvizo cannot cast Heal now"), std::string::npos) << said;
  EXPECT_FALSE(began) << "the console's cast was released within the recovery";
  for (int i = 0; i < 6.0f / FRAME; i++) game_frame();
  ruvizo->ap = 100;
  EXPECT_TRUE(ruvizo->can_cast_spell(0)) << "11 s after the last cast";
  said.clear();
  console_execute("cast 0");
  for (int i = 0; i < 2.0f / FRAME && !began; i++) {
    game_frame();
    began = ruvizo->ai.state == AI_STATE_CAST_SPELL;
  }
  EXPECT_NE(said.find("Ruvizo casts Heal at Ruvizo"), std::string::npos) << said;
  EXPECT_TRUE(began) << "the console's cast after the recovery";
  console_set_output_hook(nullptr);
  Selected_entity = selected;
}

// A Fire Bolt's damage as the party grows: with one or two heroes it is the
// spell's own, rolled here from the spell table's die; with three a
// creature takes 15% less and a hero 15% more, with four 30%. Each bolt
// rolls the same die.
TEST_F(GamePlay, AFireBoltsDamageFollowsThePartysSize) {
  rat->pos = vector{0, 0, 8.0f};
  hero->pos = vector{0, 0, 0};
  for (living_entity* e : {hero, rat}) {
    e->max_hp_base = 100000.0f;
    e->hp = 50000.0f;
  }
  auto loss = [&](living_entity* target, living_entity* caster) {
    os_random_seed(77);
    const float before = target->hp;
    target->get_hit_by_spell(25, caster->handle, &target->pos, &target->orient, 0, nullptr, 0.0f, true);
    for (int i = 0; i < 3; i++) game_frame();
    const float lost = before - target->hp;
    target->hp = 50000.0f;
    return lost;
  };
  // The caster is a creature of the same kind, of one level and no skill
  // of fire: a bolt of one die, the same whoever it strikes.
  living_entity* caster = kit.spawn(kit.type("Rat"), {0, 0, 4.0f});
  ASSERT_NE(caster, nullptr);
  ASSERT_EQ(party_count_active(), 1);
  const float creature_alone = loss(rat, caster), hero_alone = loss(hero, caster);
  ASSERT_GT(creature_alone, 0.0f);
  ASSERT_GT(hero_alone, 0.0f);
  // Unscaled, as the rules make it: one die of the bolt's (the caster's
  // level 1 and no fire skill), rolled with the first number the generator
  // gives after the seed; `no_resist`, on here, leaves resistances out.
  os_random_seed(77);
  const float unscaled = -std::floor(frand() * static_cast<float>(-Spells[25].die) + 1.0f);
  EXPECT_FLOAT_EQ(creature_alone, unscaled);
  EXPECT_FLOAT_EQ(hero_alone, unscaled);
  struct Case {
    const char* joins;
    int party;
    float factor;
  } cases[] = {{"Ruvizo", 2, 0.0f}, {"Rivud", 3, 0.15f}, {"Rivadara", 4, 0.3f}};
  for (const Case& c : cases) {
    living_entity* member = hero_create(c.joins, 9, false, false, -1);
    ASSERT_NE(member, nullptr) << c.joins;
    member->pos = vector{-3.0f - c.party, 0, -3.0f};
    ASSERT_EQ(party_count_active(), c.party);
    SCOPED_TRACE(std::to_string(c.party) + " heroes");
    EXPECT_NEAR(loss(rat, caster), unscaled * (1.0f - c.factor), 1e-3f * unscaled);
    EXPECT_NEAR(loss(hero, caster), unscaled * (1.0f + c.factor), 1e-3f * unscaled);
  }
}

// Points spent by the automatic distribution walk Ruvizo's table round:
// each row open at his level takes +10 in turn; the row that opens at
// level 5 starts at its table value.
TEST_F(GamePlay, AutomaticDistributionSpendsPointsRoundTheSkillTable) {
  living_entity* ruvizo = hero_create("Ruvizo", 1, false, false, -1);
  ASSERT_NE(ruvizo, nullptr);
  PlayerRecord* r = party_find_member(ruvizo->handle);
  ASSERT_NE(r, nullptr);
  ruvizo->add_experience(static_cast<int>(xp_for_level(5) - ruvizo->experience), false, false);
  ASSERT_EQ(ruvizo->level, 5);
  // His rows open by level 5, in table order: {3, 27, 14, 11, 28} from
  // level 1 and 6 from level 5, each at 10.
  const int open[] = {3, 27, 14, 11, 28, 6};
  for (int s : open) EXPECT_EQ(ruvizo->stats[s], 10) << "stat " << s;
  EXPECT_EQ(ruvizo->stats[9], 0) << "opens at level 6";
  const int points = r->unspent_stat_points;
  ASSERT_GT(points, 0);
  ruvizo->add_experience(1, true, false);
  EXPECT_EQ(r->unspent_stat_points, 0);
  for (int i = 0; i < 6; i++) {
    const int taken = points / 6 + (i < points % 6 ? 1 : 0);
    EXPECT_EQ(ruvizo->stats[open[i]], 10 + 10 * taken) << "stat " << open[i];
  }
  EXPECT_EQ(ruvizo->stats[9], 0);
}

// A summon with no room for its emergence effect still rises through its
// AI: saving waits while it emerges, and not once it stands in the world.
TEST_F(GamePlay, ASummonEmergesAndSavingWaitsForIt) {
  ASSERT_TRUE(Script_world.summon_emerging);
  EXPECT_FALSE(Script_world.summon_emerging()) << "no summon";
  living_entity* golem = summon_creature(hero, vector{2, 0, -2}, 38);
  ASSERT_NE(golem, nullptr);
  ASSERT_NE(party_find_member(golem->handle), nullptr);
  EXPECT_TRUE(Script_world.summon_emerging()) << "just made";
  for (int i = 0; i < 10.0f / FRAME && Script_world.summon_emerging(); i++) frame();
  EXPECT_FALSE(Script_world.summon_emerging()) << "still emerging after 10 s";
  EXPECT_TRUE(golem->flags & OF_ACTIVE) << "the golem is in the world";
  EXPECT_NE(golem->ai.state, AI_STATE_SUMMONING);
}

// A hero's summon fights in its summoner's group: the golem, a party
// member that seeks no foe of its own, is sent by the group's plan at the
// rat in front of the hero; it leaves the group when it falls.
TEST_F(GamePlay, AHerosSummonFightsInItsSummonersGroup) {
  hero->max_hp_base = hero->hp = 100000.0f;
  living_entity* golem = summon_creature(hero, vector{0, 0, -12}, 38);
  ASSERT_NE(golem, nullptr);
  const int g = hero->ai.group;
  ASSERT_GE(g, 0) << "the hero heads the party's group";
  EXPECT_EQ(golem->ai.group, g);
  EXPECT_EQ(PartyController[g].member_count, 2);
  EXPECT_EQ(PartyController[g].leader, hero->handle);
  for (int i = 0; i < 10.0f / FRAME && Script_world.summon_emerging(); i++) frame();
  ASSERT_FALSE(Script_world.summon_emerging());
  bool sent = false;
  for (int i = 0; i < 6.0f / FRAME && !sent; i++) {
    frame();
    sent = golem->ai.target == rat->handle || golem->combat.target == rat->handle;
  }
  EXPECT_TRUE(sent) << "the golem stays out of the fight";
  golem->hp = 0.0f;
  golem->die();
  EXPECT_LT(golem->ai.group, 0);
  EXPECT_EQ(PartyController[g].member_count, 1);
}

// A click record used before a save is used after its load: its bit comes
// back from its object's two-state value in the image, set or clear.
TEST_F(GamePlay, AClickRecordsUseComesBackFromTheSavedImage) {
  ASSERT_TRUE(Script_world.restore_click_records);
  savegame_layout();
  const int level = Level_script_current;
  Level_script_current = level_script_info_lookup("rand-forest01");
  ASSERT_GE(Level_script_current, 0);
  clicks_reset();
  ASSERT_EQ(click_add(0), 0);
  Script_world.restore_click_records();
  EXPECT_EQ(click_at(0)->state & 1, 0) << "never used";
  click_mark_used(0);
  click_at(0)->state = 0;  // as a fresh level load leaves it
  Script_world.restore_click_records();
  EXPECT_EQ(click_at(0)->state & 1, 1) << "used before the save";
  // The image of a game where it was not used yet.
  savegame_layout();
  Script_world.restore_click_records();
  EXPECT_EQ(click_at(0)->state & 1, 0) << "a new game's image";
  clicks_reset();
  Level_script_current = level;
}

// Heroes skilled enough in sneaking that none steps out of himself while a
// test looks: sneaking in their skill tables, its story lock lifted, and all
// as it was again at the end.
class SneakSkill {
 public:
  static constexpr int SKILL = 22;
  explicit SneakSkill(std::initializer_list<living_entity*> heroes) : max_skills_(Max_skills) {
    Max_skills = true;
    for (living_entity* e : heroes) {
      e->stats[SKILL] = 100;
      PlayerRecord* r = party_find_member(e->handle);
      if (!r) continue;
      saved_.push_back({r, r->skills, r->skill_count});
      r->skills = &row_, r->skill_count = 1;
    }
  }
  ~SneakSkill() {
    Max_skills = max_skills_;
    for (const Saved& s : saved_) s.record->skills = s.skills, s.record->skill_count = s.count;
  }

 private:
  struct Saved {
    PlayerRecord* record;
    HeroSkillRow* skills;
    int32_t count;
  };
  HeroSkillRow row_{SKILL, 1, 100};
  bool max_skills_;
  std::vector<Saved> saved_;
};

// A hero who starts to sneak takes the party with him, and stepping out
// brings them all out; in solo mode he sneaks alone and the others stay
// seen.
TEST_F(GamePlay, ThePartySneaksAsOneOutsideSoloMode) {
  constexpr uint32_t SNEAKING = 0x400;
  living_entity* ruvizo = hero_create("Ruvizo", 9, false, false, -1);
  ASSERT_NE(ruvizo, nullptr);
  const SneakSkill skilled{hero, ruvizo};
  // Nobody to fight: a fight would draw them out of hiding.
  object_mark_deleted(rat);
  objects_delete_pending();
  auto settle = [&] {
    for (int i = 0; i < 30; i++) frame();
  };
  for (bool solo : {false, true}) {
    SCOPED_TRACE(solo ? "solo mode" : "the party together");
    GameFlags = solo ? GF_SINGLE_PLAYER | GF_SOLO : GF_SINGLE_PLAYER;
    hero->ai.disable_timer = ruvizo->ai.disable_timer = -1;  // nothing under way
    ASSERT_NE(ai_set_state(&hero->ai, AI_STATE_SNEAKING, 12), 0);
    settle();
    EXPECT_TRUE(hero->state & SNEAKING);
    EXPECT_EQ((ruvizo->state & SNEAKING) != 0, !solo) << "the other hero sneaks with him";
    ASSERT_NE(ai_set_state(&hero->ai, AI_STATE_SNEAKING, 13), 0);
    settle();
    EXPECT_FALSE(hero->state & SNEAKING);
    EXPECT_FALSE(ruvizo->state & SNEAKING) << "and steps out with him";
  }
}

// A hero who sneaks at the skill's order steps out when struck, and when
// his sneak runs out, and stays out: the order to step out is one order of
// the queue however many blows land, and the order that sent him in does
// not take it in as its own.
TEST_F(GamePlay, ASneakingHeroStepsOutForGood) {
  constexpr uint32_t SNEAKING = 0x400;
  const SneakSkill skilled{hero};
  object_mark_deleted(rat);
  objects_delete_pending();
  auto settle = [&] {
    for (int i = 0; i < 60; i++) frame();
  };
  // Blows that land, or none and the sneak's time ends.
  for (int blows : {1, 3, 0}) {
    SCOPED_TRACE(blows ? std::to_string(blows) + " blows" : "his time runs out");
    ASSERT_FALSE(hero->state & SNEAKING);
    hero->ai.disable_timer = -1;   // nothing under way
    ai_queue_action15(&hero->ai);  // as the sneak skill orders it
    settle();
    ASSERT_TRUE(hero->state & SNEAKING);
    if (blows) {
      const float hp = hero->hp;
      for (int i = 0; i < blows; i++) hero->change_hp(-1.0f, -1, 0, 0);
      ASSERT_LT(hero->hp, hp);
      int queued = 0;
      for (const ai_action& a : hero->ai.queue) queued += a.type == 15;
      EXPECT_EQ(queued, 1) << "one order to step out";
    } else {
      hero->ai.sneak_timer = timestamp_set(timer_game_clock, 0);
    }
    settle();
    EXPECT_FALSE(hero->state & SNEAKING) << "he stepped out";
    settle();
    settle();
    EXPECT_FALSE(hero->state & SNEAKING) << "and nothing sent him back in";
    EXPECT_NE(hero->ai.state, AI_STATE_SNEAKING);
  }
}

// A fifth member joining past the level's four starts arrives in the first
// place of the leader's formation: two units behind the controlled hero and
// two to his side, wherever the hero looks.
TEST_F(GamePlay, AMemberPastTheFourStartsArrivesBehindTheLeader) {
  for (const char* name : {"Ruvizo", "Rivud", "Rivadara"}) ASSERT_NE(hero_create(name, 1, false, false, -1), nullptr);
  hero->pos = vector{10, 0, 4};
  hero->orient = hero->last_orient = Facing_minus_z;
  living_entity* fifth = hero_create("Tamed Rat", 1, false, true, kit.type("Rat"));
  ASSERT_NE(fifth, nullptr);
  // Facing -z: two back is z + 2, and his side there is x + 2.
  EXPECT_NEAR(fifth->pos.x, 12.0f, 1e-3f);
  EXPECT_NEAR(fifth->pos.z, 6.0f, 1e-3f);
}

// A creature a level table placed at a navpoint, made again by a load
// from its saved record, still knows the navpoint it started at.
TEST_F(GamePlay, ACreatureMadeAgainFromItsRecordKeepsItsStart) {
  navpoints_reset(false);
  navpoint_add(false, "gate", 0, -1, vector(3, 0, 3), Facing_plus_z);
  navpoint_add(false, "well", 0, -1, vector(0, 0, 3), Facing_plus_z);
  ScriptPlacement* p = script_placement_set(rat->handle);
  ASSERT_NE(p, nullptr);
  std::snprintf(p->start, sizeof p->start, "%s", "well");
  std::vector<uint8_t> slot(living_entity_save_record_size());
  ASSERT_GE(rat->save(slot.data(), static_cast<int>(slot.size())), 0);
  living_entity* again = kit.spawn(kit.type("Rat"), {0, 0, 2.0f});
  ASSERT_EQ(script_placement_find(again->handle), nullptr);
  ASSERT_GE(again->load(slot.data(), static_cast<int>(slot.size())), 0);
  const ScriptPlacement* q = script_placement_find(again->handle);
  ASSERT_NE(q, nullptr) << "the load gives it its start";
  EXPECT_STREQ(q->start, "well");
  script_runner_reset();
  navpoints_reset(false);
}

// A script character whose table names a trigger, a level and a flag of it,
// leaves the world when a script clears that flag and comes back when it is
// set; a change of another flag leaves him as he is, walking on.
TEST_F(GamePlay, AScriptCharacterFollowsTheFlagOfItsTrigger) {
  // The demo's own declarations, as the game reads them at start-up.
  const std::string events = demo_events_text(game_event_declarations(), demo_quests());
  demo_events_load_text("demo_events.tbl", events.c_str(), static_cast<int>(events.size()));
  savegame_layout();
  const int masad = level_script_info_lookup("masad");
  ASSERT_GE(masad, 0);
  const int c = script_character_add("Lookout", rat->handle, 0);
  ASSERT_GE(c, 0);
  ScriptCharacter* sc = script_character_at(c);
  std::snprintf(sc->trigger_script, sizeof sc->trigger_script, "%s", "masad");
  std::snprintf(sc->trigger_name, sizeof sc->trigger_name, "%s", "masad_intro");
  level_flag_set(masad, "masad_intro", true);
  EXPECT_TRUE(rat->flags & OF_ACTIVE);
  EXPECT_FALSE(rat->state & ES_AI_DISABLED);
  ai_queue_walk_to(&rat->ai, vector(0, 0, 8), 0, false, 1000);
  level_flag_set(masad, "masad_barb", true);
  EXPECT_TRUE(ai_queue_has_active(&rat->ai)) << "another flag leaves his walk alone";
  level_flag_set(masad, "masad_intro", false);
  EXPECT_FALSE(rat->flags & OF_ACTIVE) << "out of the world with his flag";
  EXPECT_TRUE(rat->state & ES_AI_DISABLED);
  level_flag_set(masad, "masad_intro", true);
  EXPECT_TRUE(rat->flags & OF_ACTIVE) << "and back with it";
  EXPECT_FALSE(rat->state & ES_AI_DISABLED);
  script_runner_reset();
  savegame_layout();
}

// A door's floor point, where those who use it stand, lies on the floor
// under its doorway in the walking graph (the indoor graph's doorway, at
// the origin), not under the middle of the door's own mesh.
TEST_F(GamePlay, ADoorStandsOnTheFloorUnderItsDoorway) {
  PfgLevel graph;
  demo_graph_indoor(graph);
  kit.use_graph(graph);
  const std::string dir = fresh_temp_dir("doorway_level");
  vfile_set_root(dir.c_str(), false);
  const int type = vfile_add_path_type("", ".s3d .tga");
  LevelBuilder b;
  b.add_floor("floor", -12, -6, 12, 6, 0, 0, 0);
  b.add_door("door", vector{2, 0, 3}, vector{4, 2, 3.2f}, vector{2, 0, 0}, 2.0f, "Door_Key", 0);
  ASSERT_TRUE(b.write("doorway.s3d", type));
  ASSERT_EQ(s3d_load("doorway.s3d", &Level), 0);
  const int door = level_mesh_find_by_name("door");
  ASSERT_GE(door, 0);
  level_movable_place(door);
  const vector p = level_mesh_movable_info(door)->floor_point;
  EXPECT_NEAR(p.x, 0.0f, 1e-3f);
  EXPECT_NEAR(p.z, 0.0f, 1e-3f);
  EXPECT_NEAR(p.y, 0.0f, 1e-3f) << "on the floor";
  s3d_unload(&Level);
  vfile_remove_path_type(type);
}

// Stage 6 runs the raises of rows 6 down to 1: every hero of the party
// below level 11 comes up to it by the experience table, and one above it
// keeps his level.
TEST_F(GamePlay, AStoryStageRaisesThePartyToItsLevel) {
  ASSERT_TRUE(Script_world.party_raise_to_level);
  living_entity* ruvizo = hero_create("Ruvizo", 1, false, false, -1);
  living_entity* rivud = hero_create("Rivud", 13, false, false, -1);
  ASSERT_NE(ruvizo, nullptr);
  ASSERT_NE(rivud, nullptr);
  ASSERT_EQ(hero->level, 9);
  set_game_stage(6);
  EXPECT_EQ(hero->level, 11);
  EXPECT_EQ(ruvizo->level, 11);
  EXPECT_GE(ruvizo->experience, xp_for_level(11));
  EXPECT_LT(ruvizo->experience, xp_for_level(12));
  EXPECT_EQ(rivud->level, 13) << "above the stage's level";
  // A stage of a lower row raises no further.
  set_game_stage(2);
  EXPECT_EQ(ruvizo->level, 11);
}

// A hero has the statistics his skill table names, whatever his level in
// them, and a worn item's bonus to one outside it counts for nothing; a
// summon has them all.
TEST_F(GamePlay, AHeroHasOnlyTheStatisticsOfHisSkillTable) {
  // Zazuru's table holds Heal's school (28, from level 18) and not Poison's
  // (stat 6).
  EXPECT_TRUE(hero->has_stat(28));
  EXPECT_EQ(hero->get_stat(28), 0.0f) << "held, not yet learned at level 9";
  EXPECT_FALSE(hero->has_stat(6));
  EXPECT_EQ(hero->get_stat(6), STAT_ABSENT);
  for (int always : {0, 1, 2}) EXPECT_TRUE(hero->has_stat(always)) << always;
  // A ring of +0.30 to staff weapons (6) and +0.20 to dodge (11, his own).
  ItemSkillMod staff{6, 0.30f}, dodge{11, 0.20f};
  Item_info ring;
  ring.name = "Test ring";
  ring.skill_mods[0] = &staff;
  ring.skill_mods[1] = &dodge;
  item_instance worn{};
  worn.info = &ring;
  item_instance* before = hero->equipment[EQ_RING1];
  hero->equipment[EQ_RING1] = &worn;
  EXPECT_FLOAT_EQ(hero->equipment_stat_bonus(6), 0.0f) << "not his statistic";
  EXPECT_FLOAT_EQ(hero->equipment_stat_bonus(11), 0.20f);
  hero->equipment[EQ_RING1] = before;
  living_entity* golem = summon_creature(hero, vector{2, 0, -2}, 38);
  ASSERT_NE(golem, nullptr);
  EXPECT_TRUE(golem->has_stat(6)) << "a summon is not held to a table";
}

// The party made ready draws every member's weapons through his stance
// order, and made calm again puts them away.
TEST_F(GamePlay, ThePartysReadyStateReachesEveryMember) {
  living_entity* ruvizo = hero_create("Ruvizo", 1, false, false, -1);
  ASSERT_NE(ruvizo, nullptr);
  // No foe about to keep the party ready.
  rat->hp = 0.0f;
  rat->die();
  ASSERT_FALSE(hero->state & ES_COMBAT_READY);
  ASSERT_FALSE(ruvizo->state & ES_COMBAT_READY);
  party_set_combat_ready(true);
  for (int i = 0; i < 3.0f / FRAME; i++) frame();
  EXPECT_TRUE(hero->state & ES_COMBAT_READY);
  EXPECT_TRUE(ruvizo->state & ES_COMBAT_READY);
  party_set_combat_ready(false);
  for (int i = 0; i < 3.0f / FRAME; i++) frame();
  EXPECT_FALSE(hero->state & ES_COMBAT_READY);
  EXPECT_FALSE(ruvizo->state & ES_COMBAT_READY);
}

// The party made ready as the hero is sent at a foe, or on his way to it,
// as an order to attack makes it: he takes up his weapons first and then
// goes on to strike, his attack not lost under the stance's change. Made
// calm and ready again in one moment while he draws (a scene ending, a
// conversation closing), before the draw's half or past it, he still ends
// with his weapons up: past its half the draw counts as made, and the
// second order is not one more change of stance that puts them away.
TEST_F(GamePlay, AnAttackOrderOutlastsThePartysReadyChange) {
  const struct {
    int made_ready_after;  // frames from the order
    int flipped_after;     // frames from the ready change; -1: never
  } cases[] = {{0, -1}, {10, -1}, {0, 3}, {0, 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE("made ready " + std::to_string(c.made_ready_after) + " frames after the order, calm and ready " +
                 std::to_string(c.flipped_after) + " frames later");
    ai_queue_clear(&hero->ai);
    ai_reset_to_idle(&hero->ai);
    hero->pos = vector(0, 0, 0);
    rat->pos = vector(0, 0, 6.0f);
    rat->hp = static_cast<float>(rat->get_max_points(0));
    rat->set_ai_enabled(false);
    // Calm to begin with, his weapons put away.
    for (bool on : {true, false}) {
      party_set_combat_ready(on);
      for (int i = 0; i < 3.0f / FRAME; i++) frame();
    }
    ASSERT_FALSE(hero->state & ES_COMBAT_READY);
    ASSERT_GE(ai_queue_attack(&hero->ai, rat->handle, 999999), 0);
    ai_queue_execute(&hero->ai);
    for (int i = 0; i < c.made_ready_after; i++) frame();
    party_set_combat_ready(true);
    bool struck_at_rat = false;
    for (int i = 0; i < 20.0f / FRAME && !struck_at_rat; i++) {
      if (i == c.flipped_after) {
        ASSERT_EQ(hero->ai.sub_state, 14) << "still drawing";
        party_set_combat_ready(false);
        party_set_combat_ready(true);
      }
      frame();
      struck_at_rat = i > c.flipped_after && ai_is_combat_sub_15_31_63(&hero->ai) && hero->combat.is_attacking() &&
                      hero->combat.target == rat->handle;
    }
    EXPECT_TRUE(struck_at_rat) << "at " << hero->pos.x << " " << hero->pos.z << ", AI " << hero->ai.state << "/"
                               << hero->ai.sub_state;
    EXPECT_TRUE(hero->state & ES_COMBAT_READY);
  }
}

// A script character saved in the middle of its list comes back from the
// level's start to where it was: the saved action under way, its wait
// running out when it would have, and held when it was held.
TEST_F(GamePlay, AScriptCharacterComesBackFromASaveWhereItWasInItsList) {
  script_runner_reset();
  navpoints_reset(false);
  const Navpoint* gate = navpoint_add(false, "gate", 0, -1, vector(0, 0, 3), Facing_plus_z);
  const Navpoint* well = navpoint_add(false, "well", 0, -1, vector(3, 0, 3), Facing_plus_z);
  ASSERT_TRUE(gate && well);
  const int c = script_character_add("Rat", rat->handle, 0);
  ASSERT_GE(c, 0);
  ScriptAction wait_gate, wait_well;
  wait_gate.verb = wait_well.verb = SV_WAIT_AT;
  wait_gate.nav = gate;
  wait_gate.value = 1;
  wait_well.nav = well;
  wait_well.value = 60;
  ASSERT_TRUE(script_character_add_action(c, wait_gate));
  ASSERT_TRUE(script_character_add_action(c, wait_well));
  script_character_start(c);
  for (int i = 0; i < 45; i++) {
    kit.advance(FRAME);
    script_characters_step();
  }
  ASSERT_EQ(script_character_at(c)->current, 1) << "on to the minute's wait at the well";
  // 1.5 s in, half a second of it at the well: 59.5 s to go.
  const int32_t left = timestamp_time_left(script_character_at(c)->timer, timer_game_clock);
  EXPECT_NEAR(left, 59500, 100);
  script_character_set_held(c, true);
  std::vector<uint8_t> slot(living_entity_save_record_size());
  ASSERT_GE(rat->save(slot.data(), static_cast<int>(slot.size())), 0);

  // The level made again: the character starts its list from the top.
  script_characters_restart();
  script_character_start(c);
  kit.advance(5.0f);
  ASSERT_EQ(script_character_at(c)->current, 0);
  ASSERT_GE(rat->load(slot.data(), static_cast<int>(slot.size())), 0);
  const ScriptCharacter* r = script_character_at(c);
  EXPECT_EQ(r->current, 1) << "back at the well's wait";
  EXPECT_TRUE(r->paused) << "held as it was";
  EXPECT_NEAR(timestamp_time_left(r->timer, timer_game_clock), left, 100) << "its wait as long as it had left";
  script_runner_reset();
  navpoints_reset(false);
}

// A hero struck while he sneaks steps out of hiding at once, even on his
// way somewhere: the blow hands his AI the order to stop sneaking, above
// whatever else it holds.
TEST_F(GamePlay, AHeroStruckWhileHeSneaksStepsOut) {
  constexpr uint32_t SNEAKING = 0x400;
  const SneakSkill skilled{hero};
  object_mark_deleted(rat);
  objects_delete_pending();
  living_entity* other = kit.spawn(kit.type("Rat"), {0, 0, 6.0f});
  ASSERT_NE(other, nullptr);
  ai_reset_to_idle(&other->ai);
  other->set_ai_enabled(false);
  hero->ai.disable_timer = -1;
  ASSERT_NE(ai_set_state(&hero->ai, AI_STATE_SNEAKING, 12), 0);
  for (int i = 0; i < 30; i++) frame();
  ASSERT_TRUE(hero->state & SNEAKING) << "he sneaks";
  // On his way, sent by the player: the blow's order comes before the walk.
  ASSERT_GE(ai_queue_walk_to(&hero->ai, vector(0, 0, -60), -1, false, 1000), 0);
  for (int i = 0; i < 10; i++) frame();
  ASSERT_TRUE(hero->state & SNEAKING) << "he sneaks on his way";
  hero->change_hp(-1.0f, other->handle, 0, 0);
  for (int i = 0; i < 30 && (hero->state & SNEAKING); i++) frame();
  EXPECT_FALSE(hero->state & SNEAKING) << "the blow brought him out; AI " << hero->ai.state << "/"
                                       << hero->ai.sub_state;
}

// A fighter is busy only while he lies or gets up: knocked down, on the
// ground, rising. Mid-fight, casting or walking he can still turn a blow
// aside, and a charge may come at him.
TEST_F(GamePlay, AFighterIsBusyOnlyWhileHeLiesOrGetsUp) {
  struct Case {
    int state, sub_state;
    bool busy;
  };
  const Case cases[] = {
      {AI_STATE_DISABLED, 44, true},  {AI_STATE_DISABLED, 45, true},   {AI_STATE_DISABLED, 46, true},
      {AI_STATE_DISABLED, 43, false}, {AI_STATE_DISABLED, 47, false},  {AI_STATE_COMBAT, 15, false},
      {AI_STATE_COMBAT, 14, false},   {AI_STATE_CAST_SPELL, 0, false}, {AI_STATE_IDLE, 0, false},
      {AI_STATE_TRAVELING, 1, false},
  };
  for (const Case& c : cases) {
    hero->ai.state = c.state;
    hero->ai.sub_state = c.sub_state;
    EXPECT_EQ(ai_is_busy(&hero->ai), c.busy) << "state " << c.state << "/" << c.sub_state;
  }
  // Knocked down in the world: busy from the fall until he stands again.
  ai_reset_to_idle(&hero->ai);
  ai_knock_down(&hero->ai, 500);
  EXPECT_TRUE(ai_is_busy(&hero->ai)) << "falling";
  int frames = 0;
  while (hero->ai.state == AI_STATE_DISABLED && frames++ < 300) {
    EXPECT_TRUE(ai_is_busy(&hero->ai)) << "down, sub-state " << hero->ai.sub_state;
    frame();
  }
  ASSERT_NE(hero->ai.state, AI_STATE_DISABLED) << "he never got up";
  EXPECT_FALSE(ai_is_busy(&hero->ai)) << "up again";
}

// One in the middle of his fight dodges as one at rest; only lying
// down does he lose it. A blow with no skill behind it (hit 0 against
// dodge 0.05) never finds him fighting, and always finds him on the
// ground, where his 0.1 of dodge falls to nothing.
TEST_F(GamePlay, AFighterKeepsHisDodgeUntilHeLiesDown) {
  exchange();
  rat->stats[CS_PARRY] = 0;
  rat->stats[CS_DODGE] = 10;
  living_entity* other = kit.spawn(kit.type("Rat"), {1.0f, 0, 1.0f});
  ASSERT_NE(other, nullptr);
  other->combat.attack_type = CS_NONE;
  ASSERT_EQ(other->combat.get_weapon_skill(), 0.0f);
  struct Case {
    const char* what;
    int state, sub_state, landed;
  };
  const Case cases[] = {{"fighting", AI_STATE_COMBAT, AI_SUB_EXCHANGE_A, 0}, {"lying", AI_STATE_DISABLED, 45, 50}};
  for (const Case& c : cases) {
    rat->ai.state = c.state;
    rat->ai.sub_state = c.sub_state;
    int landed = 0;
    for (int i = 0; i < 50; i++) landed += other->combat.can_hit(&rat->combat) ? 1 : 0;
    EXPECT_EQ(landed, c.landed) << c.what;
  }
}

// The party made ready, and calm again, on the way: a walk the player
// orders after a load still takes the hero where he was sent, his stance
// changing first and then giving way to the walk. Saved at each moment of
// his stance's change (before it, in it, after it) and loaded again.
TEST_F(GamePlay, AWalkOrderedAfterALoadAndAReadyChangeStillRuns) {
  rat->hp = 0.0f;
  rat->die();
  auto walk_to = [&](const vector& goal) {
    ASSERT_GE(ai_queue_add(&hero->ai, AI_ACTION_WALK, 999999, 0, -1, &goal, 0, AI_NO_SPELL, 0.0f), 0);
    ai_queue_execute(&hero->ai);
  };
  auto away = [&](const vector& goal) { return std::hypot(hero->pos.x - goal.x, hero->pos.z - goal.z); };
  const vector home = hero->pos;
  for (int saved_at : {0, 3, 10, 90}) {
    SCOPED_TRACE("saved " + std::to_string(saved_at) + " frames into his stance's change");
    party_set_combat_ready(false);
    for (int i = 0; i < 3.0f / FRAME; i++) frame();
    hero->pos = home;
    ai_queue_clear(&hero->ai);
    ai_reset_to_idle(&hero->ai);
    ASSERT_FALSE(hero->state & ES_COMBAT_READY);
    party_set_combat_ready(true);
    for (int i = 0; i < saved_at; i++) frame();
    std::vector<uint8_t> slot(living_entity_save_record_size());
    ASSERT_GE(hero->save(slot.data(), static_cast<int>(slot.size())), 0);
    ASSERT_GE(hero->load(slot.data(), static_cast<int>(slot.size())), 0);
    const vector first(home.x + 6, 0, home.z);
    walk_to(first);
    for (int i = 0; i < 20.0f / FRAME && away(first) > 1.0f; i++) frame();
    EXPECT_LE(away(first), 1.0f) << "at " << hero->pos.x << " " << hero->pos.z << ", AI " << hero->ai.state << "/"
                                 << hero->ai.sub_state;
    EXPECT_TRUE(hero->state & ES_COMBAT_READY);
    // On his way to the next place, the party is made calm.
    const vector second(home.x + 6, 0, home.z + 8);
    walk_to(second);
    for (int i = 0; i < 10; i++) frame();
    party_set_combat_ready(false);
    for (int i = 0; i < 20.0f / FRAME && away(second) > 1.0f; i++) frame();
    EXPECT_LE(away(second), 1.0f) << "calmed on his way; at " << hero->pos.x << " " << hero->pos.z;
    EXPECT_FALSE(hero->state & ES_COMBAT_READY);
  }
}
