/*
 * Answers what living entities ask of the loaded level: the floor below a point, the layer of a
 * mesh, the start point of a party slot and where a move is stopped. Floor rays and swept steps
 * run through the collision queries, while walls come from the pathfinding graph by size class and
 * sector. entity_use_loaded_level installs the functions as hooks; they read Level and Path_graph
 * when called, so they follow whatever is loaded then. Those that return false leave their outputs
 * unwritten.
 */
#include "Engine/ai/path_geometry.h"
#include "Engine/ai/path_graph.h"
#include "Engine/ai/path_search.h"
#include "Engine/Objects/entity_level.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/objects.h"
#include "Engine/gamesound/gamesnd.h"
#include "Engine/s3d/collide.h"
#include "Engine/s3d/s3d.h"

namespace {

// A level built without pathfinding sectors has one layer, 0, holding every
// mesh; otherwise a mesh belongs to the layers of its two sectors.
bool in_layer(const LevelMeshInstance& mi, int layer) {
  if (mi.sector[0] < 0 && mi.sector[1] < 0) return layer == 0;
  return layer >= 0 && (mi.sector[0] == layer || mi.sector[1] == layer);
}

bool floor_ray(const vector& top, float length, int candidates, int layer, int mesh, int poly, FloorHit* hit) {
  CollisionQuery q{};
  q.start = top;
  q.delta = vector(0.0f, -length, 0.0f);
  q.radius = 0.0f;
  CollisionResult r{};
  r.count = 0;
  // The first mesh tested starts the result afresh and later ones add to it, so one result covers
  // the whole set of candidates.
  bool reset = true;
  auto test = [&](int instance) {
    collide_mesh(instance, &q, &r, reset ? 1 : 0);
    reset = false;
  };
  switch (candidates) {
    case FLOOR_CURRENT_POLY: {
      // The mesh and face numbers are remembered from an earlier hit, so both are checked before a
      // face pointer is made from them.
      if (mesh < 0 || mesh >= Level.instance_count || poly < 0) return false;
      const LevelMesh* m = Level.instances[mesh].mesh;
      if (!m || poly >= m->face_count) return false;
      q.options = CQ_ONE_FACE;
      q.face = &m->faces[poly];
      test(mesh);
      break;
    }
    case FLOOR_LAYER_MESHES:
      for (int i = 0; i < Level.instance_count; i++) {
        if (in_layer(Level.instances[i], layer)) test(i);
      }
      break;
    case FLOOR_FLAGGED_MESHES:
      for (int i = 0; i < Level.instance_count; i++) {
        // Meshes of the layer itself are left out here; FLOOR_LAYER_MESHES tests those.
        if ((Level.instances[i].flags & MI_GROUND) && !in_layer(Level.instances[i], layer)) test(i);
      }
      break;
    default:
      collide_level(&q, &r);
      break;
  }
  if (r.count <= 0 || r.instance < 0 || r.instance >= Level.instance_count) return false;
  const LevelMeshInstance& mi = Level.instances[r.instance];
  // The fraction runs along the ray: from a top at 5 with length 10, a hit at 0.3 gives a height
  // of 2.
  hit->height = top.y - r.fraction * length;
  hit->mesh = r.instance;
  // The face's index is its distance from the start of the mesh's face array, or -1 when the hit
  // names no face.
  hit->poly = r.face && mi.mesh ? static_cast<int>(r.face - mi.mesh->faces) : -1;
  const matrix& o = mi.orient;
  const vector& n = r.normal;
  // The hit normal is in the mesh's own frame; summing the instance's axes weighted by its
  // components turns it into the world's.
  hit->normal = vector(o.right.x * n.x + o.up.x * n.y + o.forward.x * n.z,
                       o.right.y * n.x + o.up.y * n.y + o.forward.y * n.z,
                       o.right.z * n.x + o.up.z * n.y + o.forward.z * n.z);
  return true;
}

int mesh_layer(int mesh) {
  if (mesh < 0 || mesh >= Level.instance_count) return -1;
  const LevelMeshInstance& mi = Level.instances[mesh];
  if (mi.sector[0] >= 0) return mi.sector[0];
  if (mi.sector[1] >= 0) return mi.sector[1];
  // Levels built without pathfinding sectors put everything in layer 0.
  return 0;
}

const char* mesh_name(int mesh) {
  return mesh >= 0 && mesh < Level.instance_count && Level.instances[mesh].name ? Level.instances[mesh].name : "?";
}

bool party_start(int slot, vector* pos, float* heading, int* layer) {
  char want[24];
  // Slots count from 0 but the node names from 1, so slot 0 looks for "$player01".
  std::snprintf(want, sizeof want, "$player%02d", slot + 1);
  for (int i = 0; i < Level.node_count; i++) {
    const LevelNode& n = Level.nodes[i];
    if (!n.name || std::strcmp(n.name, want) != 0) continue;
    *pos = n.pos;
    *heading = std::atan2(n.orient.forward.x, n.orient.forward.z);
    *layer = 0;
    return true;
  }
  return false;
}

// Clamps to the graph's classes: a negative size uses class 0, one past the end the largest class.
int walk_class(int size_class) { return size_class < 0 ? 0 : size_class >= PFG_SIZE_CLASSES ? PFG_SIZE_CLASSES - 1 : size_class; }

// Moves stop at the level's walls, found in the pathfinding graph of the
// entity's size, and slide along them.
bool obstacle_crossing(const vector& from, const vector& to, int size_class, int, vector* crossing, vector* slide) {
  // Without a graph, or from a point outside its sectors, no wall is reported and the move is left
  // as it was. Otherwise the crossing and the slide are the same point, the place path_slide_move
  // ends at.
  if (!Path_graph.loaded) return false;
  const int cls = walk_class(size_class);
  const int sector = path_sector_at(cls, from.x, from.z);
  vector out;
  if (sector < 0 || !path_slide_move(from, to, &out, cls, sector)) return false;
  *crossing = *slide = out;
  return true;
}

void push_out_of_obstacles(vector* p, int size_class, int) {
  if (!Path_graph.loaded) return;
  const int cls = walk_class(size_class);
  const int sector = path_sector_at(cls, p->x, p->z);
  if (sector >= 0) path_push_out_of_obstacles(*p, cls, sector);
}

// Where a dropped item comes to rest: from 3 above it over 10 down, on the
// meshes of its pathfinding sector when it names one, else on any mesh.
bool ground_floor_probe(const vector& from, int sector, float* height, int* mesh) {
  FloorHit hit;
  // With the item at a height of 2 the ray runs from 5 down to -5, so a floor slightly above the
  // item is still found.
  const vector top(from.x, from.y + 3.0f, from.z);
  if (!floor_ray(top, 10.0f, sector >= 0 ? FLOOR_LAYER_MESHES : FLOOR_ALL_MESHES, sector, -1, -1, &hit)) return false;
  *height = hit.height;
  *mesh = hit.mesh;
  return true;
}

// Sweeps a sphere along the step through the level. The hit is the sphere's centre at contact, not
// the touched point: a fraction of 0.25 puts it a quarter of the way along the step.
bool step_query(const vector& start, const vector& step, float radius, uint32_t flags, vector* hit, float* fraction) {
  CollisionQuery q{};
  q.start = start;
  q.delta = step;
  q.radius = radius;
  q.include = flags;
  CollisionResult r{};
  collide_level(&q, &r);
  if (r.count <= 0) return false;
  *fraction = r.fraction;
  *hit = start + step * r.fraction;
  return true;
}

}  // namespace

void entity_use_loaded_level() {
  // Starts from a copy of the current hooks, so those not assigned below keep what was installed
  // before.
  EntityWorldHooks w = entity_world();
  w.floor_ray = floor_ray;
  w.mesh_layer = mesh_layer;
  w.mesh_name = mesh_name;
  w.surface_of = gamesound_surface_sound;
  w.light_at = collide_get_light;
  w.party_start = party_start;
  w.obstacle_crossing = obstacle_crossing;
  w.push_out_of_obstacles = push_out_of_obstacles;
  w.step_query = step_query;
  entity_set_world_hooks(w);
  ground_item_set_floor_probe(ground_floor_probe);
}
