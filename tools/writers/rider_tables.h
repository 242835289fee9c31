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
// The war horse (type id 85) the riders mount: stand, walk and run.
CharacterRecord table_demo_war_horse();
