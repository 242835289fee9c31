#pragma once
// The level services of living entities over the loaded level: floor rays
// through the collision queries, mesh layers from the pathfinding sectors,
// surfaces and light, the "$player%02d" start points and the floor that
// dropped items come to rest on. Level loading installs them; obstacle
// queries stay with the navigation code.
void entity_use_loaded_level();
