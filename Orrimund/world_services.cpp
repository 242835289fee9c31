#include "Orrimund/world_services.h"

#include "Engine/Objects/entity_world.h"
#include "levelscripts/script_runner.h"

void world_services_install() {}

void world_services_use_level() {
  EntityWorldHooks w = entity_world();
  // The level scripts own the navpoints; a level without one so named
  // answers none.
  w.navpoint = [](const char* name, vector* pos, float* heading, int* layer) {
    const Navpoint* n = navpoint_find(name);
    if (!n) return false;
    *pos = n->pos;
    *heading = n->heading;
    *layer = n->plane;
    return true;
  };
  entity_set_world_hooks(w);
}
