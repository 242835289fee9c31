#pragma once
// The UI toolkit's eight sounds: "ui_sound0.wav" to "ui_sound7.wav" of the
// game's sounds, each a handle of the sound table (none where the file is
// missing, so the toolkit falls back to sound 1 or stays silent), played
// through the game's sound layer at the toolkit's volume, centred, once.
// Called at start-up after the toolkit and the sound table are up.
void ui_sounds_install();
