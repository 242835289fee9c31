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
// The level the party has when the Ghost Rider's ring first forces a roll of
// the world map to his road: from Eleh on (the story's stage there raises
// it to 14). His table is of that level, so that the party's arrival leaves
// him his table's hit points, as it leaves them to a lower party whole.
constexpr int Ghost_rider_level = 14;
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
