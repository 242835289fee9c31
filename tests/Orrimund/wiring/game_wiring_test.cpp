// The game joined up: the hooks the running game installs at start-up, each
// checked on the game's own set-up (no test kit). The engine calls a hook
// only when it is set, so an empty one makes a whole behaviour silently do
// nothing in play while every kit test passes. A hook may stay empty only
// while the subsystem that fills it is not built: it is listed below with
// its reason (the README names the same). A table that grows a hook fails
// here until the hook is listed in its table's check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Objects/combat.h"
#include "Engine/Objects/doors.h"
#include "Engine/Objects/entity_death.h"
#include "Engine/Objects/entity_model_ca.h"
#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/game_effects.h"
#include "Engine/Objects/objects.h"
#include "Engine/Objects/spell_cast.h"
#include "Engine/Objects/spell_hits.h"
#include "Engine/Objects/summons.h"
#include "Engine/ai/ai_component.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/ai_net.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/ai/boss_tentacles.h"
#include "Orrimund/control/world_input.h"
#include "Orrimund/cutscene_services.h"
#include "Orrimund/dialogue_services.h"
#include "Orrimund/gameplay.h"
#include "Orrimund/multi/multi_chat.h"
#include "Orrimund/multi/multi_combat.h"
#include "Orrimund/multi/multi_join.h"
#include "Orrimund/multi/multi_objects.h"
#include "Orrimund/multi/multi_session.h"
#include "Orrimund/multi/multi_trade.h"
#include "Orrimund/player/party.h"
#include "Orrimund/screens/front_states.h"
#include "Orrimund/screens/screen_net.h"
#include "levelscripts/conversation_state.h"
#include "levelscripts/cutscene.h"
#include "levelscripts/cutscene_player.h"
#include "levelscripts/dialogue.h"
#include "levelscripts/script_world.h"
#include "tests/support/game_wiring.h"
#include "levelscripts/Scripts/script_host.h"
#include "Orrimund/screens/front_seams.h"

namespace {

// The hooks that wait for a subsystem not built yet, and why. Nothing else
// may be empty.
struct Waiting {
  const char* table;
  const char* hook;
  const char* reason;
};
constexpr const char* SAVES = "saved games and conversations (their own issue) fill these";
constexpr const char* SCRIPTS = "the level scripts' remaining world services are not built";
constexpr const char* AI_LATER = "the AI's travelling variants, culling and object sounds are not built";
constexpr const char* AI_CORE = "the AI core's own bookkeeping answers until its orders are built";
constexpr const char* PARTY = "the party's ready orders and hero stat tables are not built";
// Left empty for good: the doors then read the loaded level and the
// picker's own statistic.
constexpr const char* LEVEL_READS = "the doors read the loaded level and the picker's statistic by themselves";
const Waiting Waiting_hooks[] = {
    {"ScriptWorld", "apply_two_stage_states", SAVES},
    {"ScriptWorld", "apply_automap_labels", SAVES},
    {"ScriptWorld", "restore_click_records", SAVES},
    {"DialogueHooks", "talk_play", SAVES},
    {"DialogueHooks", "talk_finished", SAVES},
    {"DialogueHooks", "now_ms", SAVES},
    {"EntityGameHooks", "dialogue_is_idle", SAVES},
    {"ScriptWorld", "music_timer_step", SCRIPTS},
    {"ScriptWorld", "cutscene_playing", SCRIPTS},
    {"ScriptWorld", "cutscene_script_name", SCRIPTS},
    {"ScriptWorld", "refresh_script_characters", SCRIPTS},
    {"ScriptWorld", "party_raise_to_level", SCRIPTS},
    {"ScriptWorld", "summon_emerging", SCRIPTS},
    {"ScriptWorld", "party_in_combat", SCRIPTS},
    {"ScriptWorld", "reset_hot_buttons", SCRIPTS},
    {"CutsceneGameHooks", "level_list", SCRIPTS},
    {"DeathHooks", "level_list", SCRIPTS},
    {"AiDriverHooks", "path_variant_step", AI_LATER},
    {"AiDriverHooks", "special_move_step", AI_LATER},
    {"AiDriverHooks", "on_screen", AI_LATER},
    {"AiDriverHooks", "point_visible", AI_LATER},
    {"AiDriverHooks", "sound_length", AI_LATER},
    {"AiDriverHooks", "handlers[5]", AI_LATER},
    {"AiHooks", "init", AI_CORE},
    {"AiHooks", "set_behaviour", AI_CORE},
    {"AiHooks", "do_action", AI_CORE},
    {"AiHooks", "turn_toward", AI_CORE},
    {"AiHooks", "is_busy", AI_CORE},
    {"AiHooks", "formation_point", AI_CORE},
    {"EntityGameHooks", "cooldown_running", PARTY},
    {"EntityGameHooks", "cooldown_start", PARTY},
    {"EntityGameHooks", "party_allows_stat", PARTY},
    {"PartyHooks", "ai_set_ready", PARTY},
    {"DoorHooks", "find_door", LEVEL_READS},
    {"DoorHooks", "state_get", LEVEL_READS},
    {"DoorHooks", "state_set", LEVEL_READS},
    {"DoorHooks", "pick_skill", LEVEL_READS},
};

bool waiting(const std::string& table, const std::string& hook) {
  for (const Waiting& w : Waiting_hooks)
    if (table == w.table && (hook == w.hook || std::strcmp(w.hook, "*") == 0)) return true;
  return false;
}

// One hook of a table: its name, whether the game set it, and the bytes it
// takes in the table (so that an unlisted hook shows as a size mismatch).
template <class T>
struct Hook {
  const char* name;
  bool (*set)(const T&);
  size_t size;
};
#define HOOK(T, f) \
  Hook<T> { #f, [](const T& t) { return t.f != nullptr; }, sizeof(T::f) }

struct Report {
  std::vector<std::string> empty;   // table.hook
  std::vector<std::string> listed;  // waiting hooks the game has filled after all
  std::vector<std::string> sizes;   // tables whose hooks are not all listed
};

template <class T>
void check_table(Report& r, const char* table, const T& t, std::initializer_list<Hook<T>> hooks,
                 size_t other_bytes = 0) {
  size_t bytes = other_bytes;
  for (const Hook<T>& h : hooks) {
    bytes += (h.size + 7) / 8 * 8;
    const bool set = h.set(t);
    if (!set && !waiting(table, h.name)) r.empty.push_back(std::string(table) + "." + h.name);
    if (set && waiting(table, h.name)) r.listed.push_back(std::string(table) + "." + h.name);
  }
  if (bytes != sizeof(T)) r.sizes.push_back(table);
}

Report check_every_table() {
  Report r;
  check_table(r, "CombatHooks", combat_hooks(),
              {HOOK(CombatHooks, hud_message), HOOK(CombatHooks, voice), HOOK(CombatHooks, chain_skill_get),
               HOOK(CombatHooks, chain_skill_use), HOOK(CombatHooks, party_combat_ready),
               HOOK(CombatHooks, party_count_active), HOOK(CombatHooks, party_add_gold), HOOK(CombatHooks, send),
               HOOK(CombatHooks, spawn_missile), HOOK(CombatHooks, hit_sound), HOOK(CombatHooks, game_sound),
               HOOK(CombatHooks, decal), HOOK(CombatHooks, hit_by_spell), HOOK(CombatHooks, cast_on_self),
               HOOK(CombatHooks, struck_specials), HOOK(CombatHooks, hit_specials), HOOK(CombatHooks, push),
               HOOK(CombatHooks, trip), HOOK(CombatHooks, consider_target)});
  check_table(r, "SpellHitHooks", spell_hits_hooks(),
              {HOOK(SpellHitHooks, play_sound), HOOK(SpellHitHooks, consider_target), HOOK(SpellHitHooks, trip),
               HOOK(SpellHitHooks, push), HOOK(SpellHitHooks, party_standing)});
  check_table(r, "SpellCastHooks", spell_cast_hooks(),
              {HOOK(SpellCastHooks, send), HOOK(SpellCastHooks, sound), HOOK(SpellCastHooks, emitter),
               HOOK(SpellCastHooks, ground_below), HOOK(SpellCastHooks, path_free)});
  check_table(r, "TentacleGameHooks", tentacle_game_hooks(),
              {HOOK(TentacleGameHooks, control), HOOK(TentacleGameHooks, camera_follow)});
  check_table(r, "BossSceneHooks", boss_scene_hooks(),
              {HOOK(BossSceneHooks, light_scale), HOOK(BossSceneHooks, tint), HOOK(BossSceneHooks, glow_load),
               HOOK(BossSceneHooks, glow_release), HOOK(BossSceneHooks, skin_glow),
               HOOK(BossSceneHooks, camera_follow)});
  check_table(r, "FxHits", fx_hits(),
              {HOOK(FxHits, hit), HOOK(FxHits, area_elapsed), HOOK(FxHits, rock_eruption),
               HOOK(FxHits, sprite_arrived), HOOK(FxHits, sound_move), HOOK(FxHits, sound_stop),
               HOOK(FxHits, camera), HOOK(FxHits, avoid_add), HOOK(FxHits, avoid_remove),
               HOOK(FxHits, avoid_contains), HOOK(FxHits, world_effect), HOOK(FxHits, sprite_bitmap)});
  check_table(r, "SummonHooks", summons_hooks(),
              {HOOK(SummonHooks, join_party), HOOK(SummonHooks, camera_to), HOOK(SummonHooks, lend_hit_points),
               HOOK(SummonHooks, created)});
  check_table(r, "AiNetHooks", ai_net_hooks(),
              {HOOK(AiNetHooks, path_planned), HOOK(AiNetHooks, travel_started), HOOK(AiNetHooks, attack_ordered),
               HOOK(AiNetHooks, cast_began), HOOK(AiNetHooks, entity_stepped), HOOK(AiNetHooks, summon_allowed)});
  check_table(r, "MultiCombatHooks", multi_combat_hooks(),
              {HOOK(MultiCombatHooks, hud_message), HOOK(MultiCombatHooks, controlled_to_idle)});
  check_table(r, "EntityGameHooks", entity_game(),
              {HOOK(EntityGameHooks, has_party_record), HOOK(EntityGameHooks, party_allows_stat),
               HOOK(EntityGameHooks, party_forget), HOOK(EntityGameHooks, party_free_summon),
               HOOK(EntityGameHooks, dismiss_summons), HOOK(EntityGameHooks, selected),
               HOOK(EntityGameHooks, dialogue_is_idle), HOOK(EntityGameHooks, boss_radius), HOOK(EntityGameHooks, boss_kind),
               HOOK(EntityGameHooks, boss_height), HOOK(EntityGameHooks, page_carried_item),
               HOOK(EntityGameHooks, boss_wants_spell), HOOK(EntityGameHooks, cooldown_running),
               HOOK(EntityGameHooks, cooldown_start), HOOK(EntityGameHooks, cast_effect),
               HOOK(EntityGameHooks, set_weapon_class), HOOK(EntityGameHooks, load_statscreen_anim),
               HOOK(EntityGameHooks, unload_statscreen_anim)});
  check_table(r, "EntityEffectHooks", entity_effects(),
              {HOOK(EntityEffectHooks, attach), HOOK(EntityEffectHooks, place), HOOK(EntityEffectHooks, alive),
               HOOK(EntityEffectHooks, kill), HOOK(EntityEffectHooks, remove_status_visuals),
               HOOK(EntityEffectHooks, attach_timed), HOOK(EntityEffectHooks, attach_status),
               HOOK(EntityEffectHooks, has_status_kind), HOOK(EntityEffectHooks, item_effect)});
  check_table(r, "MultiJoinHooks", multi_join_hooks(),
              {HOOK(MultiJoinHooks, selected_character), HOOK(MultiJoinHooks, data_checksums),
               HOOK(MultiJoinHooks, start_level), HOOK(MultiJoinHooks, request_state),
               HOOK(MultiJoinHooks, enter_ui_mode), HOOK(MultiJoinHooks, leave_ui_mode),
               HOOK(MultiJoinHooks, in_ui_mode), HOOK(MultiJoinHooks, object_type), HOOK(MultiJoinHooks, service),
               HOOK(MultiJoinHooks, destroy_monsters), HOOK(MultiJoinHooks, tracker_frame),
               HOOK(MultiJoinHooks, tracker_query), HOOK(MultiJoinHooks, tracker_register), HOOK(MultiJoinHooks, tracker_withdraw),
               HOOK(MultiJoinHooks, send_player_data)});
  check_table(r, "MultiSessionHooks", multi_session_hooks(),
              {HOOK(MultiSessionHooks, game_over_popup), HOOK(MultiSessionHooks, store_player),
               HOOK(MultiSessionHooks, clear_party), HOOK(MultiSessionHooks, request_state),
               HOOK(MultiSessionHooks, remove_hero)});
  check_table(r, "TradeHooks", trade_hooks(),
              {HOOK(TradeHooks, is_host), HOOK(TradeHooks, local_hero), HOOK(TradeHooks, player_of_hero),
               HOOK(TradeHooks, hero_of_player), HOOK(TradeHooks, send), HOOK(TradeHooks, hud_message),
               HOOK(TradeHooks, open_screen), HOOK(TradeHooks, close_screen), HOOK(TradeHooks, screen_open),
               HOOK(TradeHooks, hero_unable), HOOK(TradeHooks, hero_fighting), HOOK(TradeHooks, now_ms),
               HOOK(TradeHooks, gold), HOOK(TradeHooks, set_gold), HOOK(TradeHooks, gold_item),
               HOOK(TradeHooks, item_table_size), HOOK(TradeHooks, find_item), HOOK(TradeHooks, item_count),
               HOOK(TradeHooks, take_item), HOOK(TradeHooks, add_item)});
  check_table(r, "ChatHooks", chat_hooks(), {HOOK(ChatHooks, kick_player)}, 8 /* tap, a test seam */);
  check_table(r, "MultiObjectHooks", multi_object_hooks(),
              {HOOK(MultiObjectHooks, party_pickup), HOOK(MultiObjectHooks, open_container),
               HOOK(MultiObjectHooks, hud_message), HOOK(MultiObjectHooks, voice), HOOK(MultiObjectHooks, leave_game)});
  check_table(r, "DoorHooks", door_hooks(),
              {HOOK(DoorHooks, find_door), HOOK(DoorHooks, state_get), HOOK(DoorHooks, state_set),
               HOOK(DoorHooks, open_door), HOOK(DoorHooks, close_door), HOOK(DoorHooks, player_entity),
               HOOK(DoorHooks, pick_skill), HOOK(DoorHooks, is_local_player), HOOK(DoorHooks, send),
               HOOK(DoorHooks, game_sound), HOOK(DoorHooks, picker_voice), HOOK(DoorHooks, script_used),
               HOOK(DoorHooks, hud_message)});
  check_table(r, "EntityNetHooks", entity_net(),
              {HOOK(EntityNetHooks, entity_is_local), HOOK(EntityNetHooks, is_host), HOOK(EntityNetHooks, is_client),
               HOOK(EntityNetHooks, player_count), HOOK(EntityNetHooks, send_set_sts),
               HOOK(EntityNetHooks, send_clr_sta), HOOK(EntityNetHooks, send_adj_aps)});
  check_table(r, "DeathHooks", death_hooks(),
              {HOOK(DeathHooks, party_members), HOOK(DeathHooks, level_gained), HOOK(DeathHooks, unspent_points),
               HOOK(DeathHooks, level_list), HOOK(DeathHooks, named_int_get), HOOK(DeathHooks, named_int_set),
               HOOK(DeathHooks, party_holds_item), HOOK(DeathHooks, hud_message), HOOK(DeathHooks, screen_open),
               HOOK(DeathHooks, voice), HOOK(DeathHooks, game_sound), HOOK(DeathHooks, summoned_creature),
               HOOK(DeathHooks, free_player_record), HOOK(DeathHooks, forget_summon),
               HOOK(DeathHooks, transfer_pending_bonus), HOOK(DeathHooks, summon_cooldown),
               HOOK(DeathHooks, ai_group_leave), HOOK(DeathHooks, ai_group_rejoin), HOOK(DeathHooks, boss_damage),
               HOOK(DeathHooks, session_difficulty), HOOK(DeathHooks, level_name), HOOK(DeathHooks, max_skills),
               HOOK(DeathHooks, send_adj_hps), HOOK(DeathHooks, send_adj_exp), HOOK(DeathHooks, send_item_drop)},
              8 /* max_skills_default, a setting */);

  // The AI driver: the behaviour layer's handlers, one per state that has
  // one, checked as a block.
  const AiDriverHooks& ai = ai_driver_hooks();
  check_table(r, "AiDriverHooks", ai,
              {HOOK(AiDriverHooks, think), HOOK(AiDriverHooks, path_variant_step),
               HOOK(AiDriverHooks, special_move_step), HOOK(AiDriverHooks, group_update),
               HOOK(AiDriverHooks, conversation_running), HOOK(AiDriverHooks, cutscene_running),
               HOOK(AiDriverHooks, on_screen), HOOK(AiDriverHooks, point_visible), HOOK(AiDriverHooks, boss_update),
               HOOK(AiDriverHooks, boss_after_update),
               HOOK(AiDriverHooks, controlled), HOOK(AiDriverHooks, hud_message), HOOK(AiDriverHooks, sound_length),
               HOOK(AiDriverHooks, send_knock_down), HOOK(AiDriverHooks, send_stun)},
              sizeof(ai.handlers));
  for (int s : {AI_STATE_IDLE, AI_STATE_TRAVELING, AI_STATE_COMBAT, AI_STATE_CAST_SPELL, AI_STATE_PATROL,
                AI_STATE_SUMMONING, AI_STATE_DISABLED, AI_STATE_HIDING})
    {
    const std::string name = "handlers[" + std::to_string(s) + "]";
    if (!ai.handlers[s] && !waiting("AiDriverHooks", name)) r.empty.push_back("AiDriverHooks." + name);
    if (ai.handlers[s] && waiting("AiDriverHooks", name)) r.listed.push_back("AiDriverHooks." + name);
  }
  check_table(r, "AiHooks", ai_hooks(),
              {HOOK(AiHooks, init), HOOK(AiHooks, init_for_spawn), HOOK(AiHooks, shutdown),
               HOOK(AiHooks, reset_to_idle), HOOK(AiHooks, reset_to_inactive), HOOK(AiHooks, set_behaviour),
               HOOK(AiHooks, do_action), HOOK(AiHooks, turn_toward), HOOK(AiHooks, travel_to),
               HOOK(AiHooks, is_busy), HOOK(AiHooks, formation_point), HOOK(AiHooks, hero_held)});

  check_table(r, "CutsceneGameHooks", cutscene_game_hooks(),
              {HOOK(CutsceneGameHooks, level_name), HOOK(CutsceneGameHooks, loading_begin),
               HOOK(CutsceneGameHooks, loading_step), HOOK(CutsceneGameHooks, loading_end),
               HOOK(CutsceneGameHooks, hud_show), HOOK(CutsceneGameHooks, fog_get), HOOK(CutsceneGameHooks, fog_set),
               HOOK(CutsceneGameHooks, music_current), HOOK(CutsceneGameHooks, music_fade_out),
               HOOK(CutsceneGameHooks, music_play), HOOK(CutsceneGameHooks, sounds_stop_all),
               HOOK(CutsceneGameHooks, sound_track_start), HOOK(CutsceneGameHooks, sound_fade_out),
               HOOK(CutsceneGameHooks, vsync), HOOK(CutsceneGameHooks, camera_release_view),
               HOOK(CutsceneGameHooks, camera_end_track), HOOK(CutsceneGameHooks, vis_override),
               HOOK(CutsceneGameHooks, vis_set), HOOK(CutsceneGameHooks, effect_create),
               HOOK(CutsceneGameHooks, effect_destroy), HOOK(CutsceneGameHooks, start_level),
               HOOK(CutsceneGameHooks, request_state), HOOK(CutsceneGameHooks, ui_mode),
               HOOK(CutsceneGameHooks, fade_clear), HOOK(CutsceneGameHooks, effects_begin),
               HOOK(CutsceneGameHooks, effects_end), HOOK(CutsceneGameHooks, sounds_page_in),
               HOOK(CutsceneGameHooks, sounds_clear_used), HOOK(CutsceneGameHooks, level_list),
               HOOK(CutsceneGameHooks, effect_memory_reset), HOOK(CutsceneGameHooks, charinfo_after),
               HOOK(CutsceneGameHooks, summon_effects_destroy), HOOK(CutsceneGameHooks, party_combat_ready),
               HOOK(CutsceneGameHooks, rider_escape), HOOK(CutsceneGameHooks, serpent_rider_animation)});
  check_table(r, "CutscenePlayerHooks", cutscene_player_hooks(),
              {HOOK(CutscenePlayerHooks, fade), HOOK(CutscenePlayerHooks, fade_now), HOOK(CutscenePlayerHooks, fog),
               HOOK(CutscenePlayerHooks, camera_track), HOOK(CutscenePlayerHooks, effect_start),
               HOOK(CutscenePlayerHooks, effect_stop_drawing), HOOK(CutscenePlayerHooks, sound_play),
               HOOK(CutscenePlayerHooks, stop)});
  check_table(r, "DialogueHooks", dialogue_hooks(),
              {HOOK(DialogueHooks, open_box), HOOK(DialogueHooks, close_box), HOOK(DialogueHooks, open_trade),
               HOOK(DialogueHooks, camera_save), HOOK(DialogueHooks, camera_restore),
               HOOK(DialogueHooks, camera_blend), HOOK(DialogueHooks, camera_mode), HOOK(DialogueHooks, talk_play),
               HOOK(DialogueHooks, talk_finished), HOOK(DialogueHooks, now_ms)});

  check_table(r, "WorldInputHooks", world_input_hooks(),
              {HOOK(WorldInputHooks, conversation_exists), HOOK(WorldInputHooks, conversation_start),
               HOOK(WorldInputHooks, dialogue_idle), HOOK(WorldInputHooks, container_open),
               HOOK(WorldInputHooks, container_lock), HOOK(WorldInputHooks, lock_pick),
               HOOK(WorldInputHooks, skill_on_creature), HOOK(WorldInputHooks, level_item),
               HOOK(WorldInputHooks, level_item_take), HOOK(WorldInputHooks, level_item_script),
               HOOK(WorldInputHooks, party_has_item), HOOK(WorldInputHooks, door_key),
               HOOK(WorldInputHooks, feedback), HOOK(WorldInputHooks, spell_consent),
               HOOK(WorldInputHooks, use_equipped), HOOK(WorldInputHooks, portrait_clicked),
               HOOK(WorldInputHooks, net_host), HOOK(WorldInputHooks, net_request),
               HOOK(WorldInputHooks, net_announce_gold), HOOK(WorldInputHooks, net_announce_container),
               HOOK(WorldInputHooks, net_door_state), HOOK(WorldInputHooks, net_container_in_use),
               HOOK(WorldInputHooks, open_trade), HOOK(WorldInputHooks, open_merchant),
               HOOK(WorldInputHooks, shopkeeper_exists)});
  check_table(r, "PartyHooks", Party_hooks,
              {HOOK(PartyHooks, group_join), HOOK(PartyHooks, group_new), HOOK(PartyHooks, group_leave),
               HOOK(PartyHooks, group_make_leader), HOOK(PartyHooks, ai_set_ready), HOOK(PartyHooks, ai_clear_orders),
               HOOK(PartyHooks, ai_has_ready_order), HOOK(PartyHooks, camera_target),
               HOOK(PartyHooks, screen_special), HOOK(PartyHooks, hud_clear_buttons), HOOK(PartyHooks, hud_message),
               HOOK(PartyHooks, play_feedback), HOOK(PartyHooks, load_pending), HOOK(PartyHooks, is_town),
               HOOK(PartyHooks, on_world_map), HOOK(PartyHooks, story_flag), HOOK(PartyHooks, give_experience),
               HOOK(PartyHooks, add_experience)});
  check_table(r, "ScreenNetHooks", screen_net_hooks(),
              {HOOK(ScreenNetHooks, send_equip), HOOK(ScreenNetHooks, send_container),
               HOOK(ScreenNetHooks, send_skills)});
  check_table(r, "GameplayFrameHooks", gameplay_frame_hooks(),
              {HOOK(GameplayFrameHooks, automap_reveal_party), HOOK(GameplayFrameHooks, script_timers),
               HOOK(GameplayFrameHooks, network_game_state)});
  const ScriptWorld& w = Script_world;
  check_table(
      r, "ScriptWorld", w,
      {HOOK(ScriptWorld, read_level_script_data), HOOK(ScriptWorld, restore_click_records),
       HOOK(ScriptWorld, selected_hero_level), HOOK(ScriptWorld, creature_count), HOOK(ScriptWorld, creature_level),
       HOOK(ScriptWorld, creature_base_level), HOOK(ScriptWorld, creature_set_level),
       HOOK(ScriptWorld, mp_difficulty), HOOK(ScriptWorld, mp_party_level), HOOK(ScriptWorld, mp_level_multiplier),
       HOOK(ScriptWorld, hide_effects_of_file), HOOK(ScriptWorld, set_level_script_marker),
       HOOK(ScriptWorld, update_ambient_sounds), HOOK(ScriptWorld, music_timer_step),
       HOOK(ScriptWorld, step_script_characters), HOOK(ScriptWorld, test_exit_triggers),
       HOOK(ScriptWorld, cutscene_playing), HOOK(ScriptWorld, spline_first_segment),
       HOOK(ScriptWorld, cutscene_script_name), HOOK(ScriptWorld, kill_level_effects),
       HOOK(ScriptWorld, stop_avoidance_splines), HOOK(ScriptWorld, restart_level_objects),
       HOOK(ScriptWorld, confirmed_exit), HOOK(ScriptWorld, mp_level_change), HOOK(ScriptWorld, refresh_level_items),
       HOOK(ScriptWorld, refresh_script_characters), HOOK(ScriptWorld, hero_join),
       HOOK(ScriptWorld, party_raise_to_level), HOOK(ScriptWorld, party_gain_item),
       HOOK(ScriptWorld, level_start_restoring), HOOK(ScriptWorld, summon_emerging),
       HOOK(ScriptWorld, party_in_combat), HOOK(ScriptWorld, start_level), HOOK(ScriptWorld, store_conversation_state),
       HOOK(ScriptWorld, cutscene_play), HOOK(ScriptWorld, camera_on_hero), HOOK(ScriptWorld, topic_set_available),
       HOOK(ScriptWorld, person_topic_set_available), HOOK(ScriptWorld, set_one_hand_stance),
       HOOK(ScriptWorld, avoid_barrier_add), HOOK(ScriptWorld, avoid_barrier_remove),
       HOOK(ScriptWorld, ambient_emitter_create), HOOK(ScriptWorld, automap_bitmap_load),
       HOOK(ScriptWorld, automap_bitmap_release), HOOK(ScriptWorld, hud_message), HOOK(ScriptWorld, save_inventory),
       HOOK(ScriptWorld, load_inventory), HOOK(ScriptWorld, save_entities), HOOK(ScriptWorld, load_entities),
       HOOK(ScriptWorld, save_camera), HOOK(ScriptWorld, load_camera), HOOK(ScriptWorld, save_item_objects),
       HOOK(ScriptWorld, load_item_objects), HOOK(ScriptWorld, remove_taken_level_items),
       HOOK(ScriptWorld, apply_two_stage_states), HOOK(ScriptWorld, apply_automap_labels),
       HOOK(ScriptWorld, reset_hot_buttons), HOOK(ScriptWorld, store_hot_buttons),
       HOOK(ScriptWorld, apply_hot_buttons), HOOK(ScriptWorld, capture_thumbnail),
       HOOK(ScriptWorld, conversation_slot_size)});
  return r;
}

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += "\n  " + x;
  return s;
}

}  // namespace

TEST(GameWiring, EveryHookTheGameInstallsIsSetOrWaitsForItsSubsystem) {
  entity_model_use_characters();  // start-up poses entities on character models
  game_wiring_install();
  Report r = check_every_table();
  // The level's own services come with its load: dropped items look for
  // the loaded level's floor.
  ground_item_set_floor_probe(nullptr);
  for (int i = 0; i < Num_level_load_steps; i++)
    if (std::strcmp(Level_load_steps[i].name, "characters") == 0) Level_load_steps[i].run();
  if (!ground_item_floor_probe()) r.empty.push_back("ground_item_floor_probe (the level load's characters step)");
  EXPECT_TRUE(r.sizes.empty()) << "tables with hooks this test does not list:" << joined(r.sizes);
  EXPECT_TRUE(r.empty.empty()) << "hooks the game leaves empty:" << joined(r.empty);
  EXPECT_TRUE(r.listed.empty()) << "hooks listed as waiting that the game fills:" << joined(r.listed);
}
