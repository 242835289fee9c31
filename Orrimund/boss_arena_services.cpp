#include "Orrimund/boss_arena_services.h"

#include "Engine/Objects/entity_model.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/ai/boss_tentacles.h"
#include "Engine/rendering/levelrender.h"
#include "Engine/rendering/scene.h"
#include "Engine/camera/game_camera.h"
#include "Orrimund/player/party.h"
#include "quarn/bmpman/bmpman.h"
#include "quarn/bmpman/image_io.h"

void boss_arena_services_install() {
  TentacleGameHooks t;
  t.control = [](living_entity* hero) {
    if (PlayerRecord* r = hero ? party_find_member(hero->handle) : nullptr) party_select_member(r);
  };
  t.camera_follow = [](living_entity* e, bool reset_view) {
    game_camera.set_target(e ? e->handle : -1);
    if (reset_view) game_camera.reset_view(true, true);
  };
  tentacle_set_game_hooks(t);

  BossSceneHooks s;
  // The scene pass sets the level's lights up again only when told they
  // changed: without the mark the yard would never darken as he weakens.
  s.light_scale = [](float scale) {
    if (Level_light_scale == scale) return;
    Level_light_scale = scale;
    Scene_lights_changed = true;
  };
  s.tint = [](int handle, float r, float g, float b) { scene_set_tint(handle, r, g, b); };
  // A missing bitmap would stop the game: the boss goes without his glow.
  s.glow_load = [](const char* file) { return image_io_exists(file, -1) ? bm_load(file) : -1; };
  s.glow_release = [](int bitmap) {
    if (bitmap >= 0) bm_release(bitmap);
  };
  s.skin_glow = [](living_entity* e, int bitmap, float strength) {
    if (e && e->instance) e->instance->set_skin_glow(bitmap, strength);
  };
  s.camera_follow = [](living_entity* e) { game_camera.set_target(e ? e->handle : -1); };
  boss_set_scene_hooks(s);
}
