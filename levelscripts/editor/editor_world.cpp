/*
 * Does the editor's 3-D view work on the live entity list and the two navpoint tables, keeping no
 * state of its own. Picking and stepping answer pointers into those tables. Making a creature
 * joins an entity to its navpoint through the placement record kept by handle, and deleting one
 * also empties the script found by its name. The two camera calls are a pair: the view pushed by
 * the first is the one popped by the second.
 */
#include "levelscripts/editor/editor_world.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/ai/boss_layer.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/camera/game_camera.h"
#include "levelscripts/script_runner.h"
#include "quarn/math/intersect.h"

namespace {

bool live_creature(const living_entity* e) {
  return e && !(e->state & ES_DEAD) &&
         (e->type == OBJ_NEUTRAL || e->type == OBJ_CREATURE || e->type == OBJ_BOSS || e->type == OBJ_PLAYER);
}

// Illusions of the serpent rider are the boss's own; that boss is not in the
// game yet, so none is one.
bool serpent_rider_illusion(const living_entity*) { return false; }

// The intersection alone can also answer a point behind the origin, so the hit is kept only when
// its offset from the origin does not run against the ray's direction.
bool ray_hits(const vector& origin, const vector& dir, const vector& centre, const matrix& m, const vector& size) {
  vector at;
  if (!ix_ray_box_oriented(origin, dir, centre, m, size, at)) return false;
  // Only what lies ahead of the eye.
  return (at - origin).dot(dir) >= 0.0f;
}

// The table and index of a navpoint, false when it is in neither.
bool locate(const Navpoint* n, bool* cutscene, int* index) {
  for (int c = 0; c < 2; c++)
    for (int i = 0; n && i < navpoint_count(c != 0); i++)
      if (navpoint_at(c != 0, i) == n) {
        *cutscene = c != 0;
        *index = i;
        return true;
      }
  return false;
}

}  // namespace

// Heading 0 gives the identity. A quarter turn gives (0,0,-1), (0,1,0), (1,0,0): the third vector
// swings from +z to +x while the vertical one stays.
matrix editor_heading_matrix(float heading) {
  return matrix(vector(std::cos(heading), 0, -std::sin(heading)), vector(0, 1, 0),
                vector(std::sin(heading), 0, std::cos(heading)));
}

// The position is at the feet, so the centre is raised by half the height along the creature's own
// up vector: a height of 2 puts it 1 above the position.
void editor_creature_box(const living_entity* e, vector* centre, matrix* orient, vector* size) {
  const float r = e->get_radius(), h = e->get_height();
  *size = vector(2 * r, h, 2 * r);
  *orient = e->orient;
  *centre = e->pos + e->orient.up * (h * 0.5f);
}

void editor_navpoint_box(const Navpoint& n, vector* centre, matrix* orient, vector* size) {
  *size = vector(EDITOR_NAV_BOX_W, EDITOR_NAV_BOX_H, EDITOR_NAV_BOX_D);
  *orient = editor_heading_matrix(n.heading);
  *centre = n.pos;
}

// List order decides, not distance: of two boxes on the ray, the one earlier in the list is
// answered even when it stands farther away.
living_entity* editor_pick_creature(const vector& origin, const vector& dir) {
  living_entity* list = entity_live_list();
  for (living_entity* e = entity_first(list); e; e = entity_next(list, e)) {
    if (!live_creature(e) || serpent_rider_illusion(e)) continue;
    vector c, s;
    matrix m;
    editor_creature_box(e, &c, &m, &s);
    if (ray_hits(origin, dir, c, m, s)) return e;
  }
  return nullptr;
}

Navpoint* editor_pick_navpoint(const vector& origin, const vector& dir) {
  for (int table = 0; table < 2; table++)
    for (int i = 0; i < navpoint_count(table != 0); i++) {
      Navpoint* n = navpoint_at(table != 0, i);
      if (!n->name[0]) continue;  // cleared by remove_nav
      vector c, s;
      matrix m;
      editor_navpoint_box(*n, &c, &m, &s);
      if (ray_hits(origin, dir, c, m, s)) return n;
    }
  return nullptr;
}

Navpoint* editor_navpoint_step(const Navpoint* from, int step, bool cutscene_first) {
  const int levels = navpoint_count(false), cuts = navpoint_count(true), total = levels + cuts;
  if (total == 0) return nullptr;
  bool cutscene = false;
  int index = 0;
  if (!locate(from, &cutscene, &index)) {
    // The total is not zero here, so the table chosen has an entry: the cutscene table is asked
    // for only when it holds something, and the level table falls back to it only when empty.
    const bool table = cutscene_first ? cuts > 0 : levels == 0;
    return navpoint_at(table, 0);
  }
  // One ring: the level table, then the cutscene table.
  int at = (cutscene ? levels + index : index) + (step < 0 ? -1 : 1);
  // The remainder of a negative number is negative in C++, hence the added total. With 3 level and
  // 2 cutscene navpoints, stepping back from 0 gives -1, then 4, the second cutscene one; stepping
  // on from 4 gives 5, then 0.
  at = (at % total + total) % total;
  return at < levels ? navpoint_at(false, at) : navpoint_at(true, at - levels);
}

living_entity* editor_creature_step(const living_entity* from, int step) {
  living_entity* list = entity_live_list();
  living_entity* all[MAX_LIVING_ENTIITES];
  int n = 0, at = -1;
  for (living_entity* e = entity_first(list); e && n < MAX_LIVING_ENTIITES; e = entity_next(list, e)) {
    if (!live_creature(e)) continue;
    if (e == from) at = n;
    all[n++] = e;
  }
  if (n == 0) return nullptr;
  // A creature that is null, dead or gone from the list was not met in the walk, so stepping
  // starts again at the first.
  if (at < 0) return all[0];
  return all[((at + (step < 0 ? -1 : 1)) % n + n) % n];
}

std::string editor_creature_name(const char* type_name, const char* nav_name) {
  std::string type = type_name ? type_name : "", nav = nav_name ? nav_name : "";
  const size_t most = ENTITY_NAME_LEN - 1;
  // The navpoint's part is kept whole as long as it fits. With 31 characters allowed and a
  // navpoint name of 10, the type is cut to 20. A navpoint name of 30 or more leaves no room for
  // the type, and the joined name is then cut at its end.
  if (type.size() + 1 + nav.size() > most) type.resize(most > nav.size() + 1 ? most - nav.size() - 1 : 0);
  std::string name = type + "#" + nav;
  if (name.size() > most) name.resize(most);
  return name;
}

living_entity* editor_create_creature(int char_index, Navpoint* nav, std::string* message) {
  if (!nav || char_index < 0 || char_index >= Num_character_infos) return nullptr;
  char text[160];
  living_entity* list = entity_live_list();
  for (living_entity* e = entity_first(list); e; e = entity_next(list, e)) {
    const ScriptPlacement* p = script_placement_find(e->handle);
    // Compares the navpoint the placement resolves to, not its name, so a creature that has since
    // walked away from its start still holds it.
    if (p && p->start[0] && script_placement_start(*p) == nav) {
      std::snprintf(text, sizeof text, "That navpoint is already the start for creature \"%s\"", e->get_name());
      *message = text;
      return nullptr;
    }
  }
  for (living_entity* e = entity_first(list); e; e = entity_next(list, e)) {
    // Exact equality is meant: a creature a little way off does not count. A negative plane on the
    // navpoint matches a creature on any layer.
    if (e->pos.x == nav->pos.x && e->pos.y == nav->pos.y && e->pos.z == nav->pos.z &&
        (nav->plane < 0 || e->layer == nav->plane)) {
      std::snprintf(text, sizeof text, "Creature \"%s\" already occupies that point in space", e->get_name());
      *message = text;
      return nullptr;
    }
  }
  const Character_info& ci = Character_infos[char_index];
  int type = ci.team >= 2 ? OBJ_CREATURE : OBJ_NEUTRAL;
  if (boss_is_boss_type(ci.kind)) type = OBJ_BOSS;
  living_entity* e = living_entity_try_create(type, char_index, nav->pos, editor_heading_matrix(nav->heading),
                                              nav->plane < 0 ? 0 : nav->plane, 1, false);
  if (!e) {
    *message = "Unable to create creature -- no free creature records.";
    return nullptr;
  }
  if (type == OBJ_CREATURE) e->set_team(2);
  e->set_name(editor_creature_name(ci.name, nav->name).c_str());
  // The placement records the start by name and by table, since the name alone does not tell the
  // level table from the cutscene one. Without a placement record the creature is still made and
  // answered.
  if (ScriptPlacement* p = script_placement_set(e->handle)) {
    std::snprintf(p->start, sizeof p->start, "%s", nav->name);
    p->start_in_cutscene = nav->type == NAV_CUTSCENE;
    p->miniboss = false;
    p->explicit_level = false;
  }
  return e;
}

bool editor_delete_creature(living_entity* e, std::string* message) {
  if (!e) return false;
  if (e->type == OBJ_PLAYER || e->type == OBJ_DEAD_PLAYER) {
    *message = "Can't delete players.";
    return false;
  }
  if (e->type != OBJ_NEUTRAL && e->type != OBJ_CREATURE && e->type != OBJ_BOSS) return false;
  // The script is found by the creature's name, so this comes before the entity is torn down. The
  // script record stays in its table with no actions left.
  const int c = script_character_find(e->get_name());
  if (c >= 0) script_character_at(c)->action_count = 0;
  e->deinit();
  return true;
}

void editor_camera_free(GameCamera& cam) {
  // The view is pushed before anything changes, and the free position and orientation are then
  // copied from it, so the camera does not jump when following stops.
  cam.push_view();
  cam.free_position = cam.view_position;
  cam.free_orientation = cam.view_orientation;
  cam.set_follow_flags(false, true);
}

void editor_camera_back(GameCamera& cam, int leader) {
  cam.pop_view();
  cam.set_target(leader);
}
