#include "Orrimund/boss_arena_services.h"

#include "Engine/Objects/living_entity.h"
#include "Engine/ai/boss_tentacles.h"
#include "Orrimund/control/game_camera.h"
#include "Orrimund/player/party.h"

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
}
