#include "Orrimund/world_services.h"

#include "Engine/Objects/entity_world.h"
#include "Engine/gamesound/gamesnd.h"
#include "Engine/gamesound/sound.h"
#include "levelscripts/script_runner.h"

namespace {

// Entities' sounds play in the world through the game's 3-D sound; a
// channel is the sound module's signature.
void install_sounds() {
  EntitySoundHooks s;
  s.play_3d = [](int sound, const vector& pos) { return gamesound_play_3d(sound, &pos); };
  // A footstep's pitch varies by a factor of the sound's own rate.
  s.set_rate = [](int channel, float factor) {
    int hz = 0;
    if (snd_get_frequency(channel, &hz) == 0 && hz > 0) snd_set_frequency(channel, static_cast<int>(hz * factor));
  };
  s.fade_out = snd_fade_out;
  s.playing = snd_is_playing;
  entity_set_sound_hooks(s);
}

}  // namespace

void world_services_install() { install_sounds(); }

void world_services_use_level() {
  EntityWorldHooks w = entity_world();
  // The level scripts own the navpoints; a level without one so named
  // answers none.
  w.navpoint = [](const char* name, vector* pos, float* heading, int* layer) {
    const Navpoint* n = navpoint_find(name);
    if (!n) return false;
    *pos = n->pos;
    *heading = n->heading;
    *layer = n->plane;
    return true;
  };
  entity_set_world_hooks(w);
}
