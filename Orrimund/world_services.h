#pragma once
// What living entities, the AI and the level ask of the world around them,
// answered by the running game: the level in play and its navpoints, the
// view and what lies outside it, the sounds entities make, and the party's
// shared moves. Every answer reads the game as it stands when asked.

// At start-up: the sounds, the AI's and the party's services.
void world_services_install();
// With a level's load (its characters step), beside the loaded level's
// floor and obstacles: the level in play, its navpoints and the view.
void world_services_use_level();
