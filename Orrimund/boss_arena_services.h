#pragma once
// What the arena beasts ask of the game: putting a hero in control and the
// camera on whom it should follow.
void boss_arena_services_install();
