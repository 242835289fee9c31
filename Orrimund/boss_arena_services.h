#pragma once
// What the arena beasts ask of the game: putting a hero in control and the
// camera on whom it should follow; and what the bosses show through the
// renderer: the level's light scale, the scene's tinted entity and the glow
// over a boss's skin.
void boss_arena_services_install();
