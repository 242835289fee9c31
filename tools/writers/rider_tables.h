#pragma once
// The character tables of the rider bosses and their war horse, complete
// with the moves the bosses' modules look up by name, list and variation,
// and the tags in them. The demo and the tests build them alike.
#include "tools/writers/table_writers.h"

// The tiger rider: his thirteen riding and on-foot animations, the draws
// of his four spears and his axe (transition moves 178-181 and 183, each
// with its "swap prop" tag), the throw from the saddle (a ranged attack
// with its release tag), the charge (attack 184, with its blow's tag) and
// the axe strike (185), and three blows on foot (attacks 1-3).
CharacterRecord table_demo_tiger_rider();
// The level the story has raised the party to when it meets the Dadevoz
// Ivido and the Phoenix Rider at the forest shrine. Their tables are of that
// level, and the levels that hold them make them at it: the party's arrival
// gives them their tables' hit points within a fifth, and a party of a lower
// level (the hills' Phoenix Rider, met earlier) finds them whole.
constexpr int Shrine_riders_level = 19;
// The level the party has on the Ghost Rider's road from Eleh on (the
// story's stage there raises it to 14). His table is of that level, so that
// a party of it, raising him to its own, finds his table's hit points.
constexpr int Ghost_rider_level = 14;
// The level the party has when it first meets the Ghost Rider: the Ring of
// Light from the catacombs forces the map's next roll to his road, and the
// story's three heroes come there at level 7. The night forest makes him at
// that level, half his table's hit points and a share of his skill, and a
// party of a higher level raises him to its own: made at his table's level
// he struck them for 11 to 18 a blow, took 4 from each of theirs and
// brought them down within a minute of the game's clock, heals and all.
constexpr int Ghost_road_level = 7;
// The level of the Ghost Rider's companions' tables. The game makes them at
// the first level and the party's arrival raises them to its own, so their
// hit points and skill grow by a fourth of their table's for each of its
// levels: of the first level they rose with 30 a level, more than the
// rider's own 400 in 14, and outlasted him on the party's levels.
constexpr int Ghost_companion_level = 4;
// The level the party has when it meets the Phoenix Rider on the hills'
// road: the map's roads lead there from Vozido, after Eleh's stage has
// raised it to 14. The hills make her at that level, some three quarters of
// her table's hit points and a share of its skill, and the party's arrival
// raises her to its own within a fifth; her table stays at the shrine's
// level, where the shrine makes her whole. Made at the shrine's level on
// the hills, she came to the party of 14 with her table's 500 hit points
// and the skill of 19, five levels above any hero's.
constexpr int Phoenix_road_level = 14;
// The Phoenix Rider: her saddle and foot gaits, her shot from the bow (a
// ranged attack of the variation her table's #1 points name, released at
// its impact tag), the blows of her table's variations 1-5 and the kick,
// her rebirth (misc move variation 1), the flinches of her three stages and
// her lying down when tripped.
CharacterRecord table_demo_phoenix_rider();
// The Dadevoz Ivido: his saddle gaits, his foot gaits with the hurt ready,
// the push, sickle and nightmare from the saddle (moves "serp1 push",
// "serp1 sickle" and "serp1 nightmare" of variations 1-3), his blows of
// variations 1-7 and his stage flinches.
CharacterRecord table_demo_serpent_rider();
// The Ghost Rider: his saddle gaits ("stage1_stand", "stage1_walk",
// "stage1_run"), his foot gaits and his lying down when tripped, his blows
// of variations 1-3, and a cast of each of spells 80-83's variations (the
// curse and the three raisings of his companions).
CharacterRecord table_demo_ghost_rider();
// The war horse (type id 85) the riders mount: stand, walk and run.
CharacterRecord table_demo_war_horse();
