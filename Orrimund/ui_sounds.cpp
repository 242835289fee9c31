#include "Orrimund/ui_sounds.h"

#include <cstdio>

#include "Engine/gamesound/sound.h"
#include "quarn/ui/ui.h"

namespace {

void play(int handle, float volume) { snd_play(handle, volume, 0.0f, false); }

}  // namespace

void ui_sounds_install() {
  for (int n = 0; n < UI_NUM_SOUNDS; n++) {
    char name[32];
    std::snprintf(name, sizeof name, "ui_sound%d.wav", n);
    // As the sound table's own entries: 5 units before the fall-off, full
    // volume, plain roll-off; interface sounds are never placed in the world.
    Ui_sounds[n] = snd_load(name, 5.0f, 1.0f, 1.0f, 0, false);
  }
  ui_set_sound_player(play);
}
