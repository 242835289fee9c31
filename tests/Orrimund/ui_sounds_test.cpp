// The UI toolkit's sounds as the game sets them up: the eight handles come
// from the sound files "ui_sound0.wav" to "ui_sound7.wav", and what the
// toolkit plays reaches the mix; a sound whose file is missing falls back to
// sound 1.
#include <gtest/gtest.h>

#include "Orrimund/ui_sounds.h"
#include "quarn/ui/ui.h"
#include "tests/Engine/gamesound/gamesound_fixture.h"

namespace {

// Zero crossings of the left channel a second, over the mix of n frames.
double heard_hz(int frames) {
  std::vector<float> buf(static_cast<size_t>(frames) * 2);
  ds_platform_render(buf.data(), frames);
  int n = 0;
  for (int i = 1; i < frames; i++) n += (buf[2 * i - 2] < 0.0f) != (buf[2 * i] < 0.0f);
  return n / 2.0 / (frames / 44100.0);
}

TEST_F(GameSoundTest, TheGamesUiSoundsAreItsSoundFilesAndTheToolkitsSoundsAreHeard) {
  start(false);
  // Sound n at 900 + 100 n Hz; sound 5 is missing.
  for (int n = 0; n < UI_NUM_SOUNDS; n++) {
    if (n == 5) continue;
    ASSERT_TRUE(wave_write_file(root_ + "/data/sounds/pc/ui_sound" + std::to_string(n) + ".wav",
                                wave_build_pcm(wave_tone(22050, 1, 0.5, 900.0 + 100.0 * n, 0.4), 1, 22050, 16)));
  }
  ui_init();
  ui_sounds_install();
  for (int n = 0; n < UI_NUM_SOUNDS; n++) {
    if (n == 5) EXPECT_EQ(Ui_sounds[n], -1);
    else EXPECT_GE(Ui_sounds[n], 0) << n;
  }
  EXPECT_EQ(snd_count_playing(), 0);
  ui_play_sound(2);  // a click on a disabled button
  EXPECT_EQ(snd_count_playing(), 1);
  EXPECT_NEAR(heard_hz(8820), 1100.0, 1100.0 * 0.03);
  snd_stop_all();
  ui_play_sound(5);  // no file: sound 1 instead
  EXPECT_NEAR(heard_hz(8820), 1000.0, 1000.0 * 0.03);
  snd_stop_all();
  ui_set_sound_player(nullptr);
  for (int& s : Ui_sounds) s = -1;
}

}  // namespace
