// Lookups over the loaded level and the motion of its movable meshes.
#include "Engine/s3d/level_objects.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

#include "Engine/gamesound/gamesnd.h"
#include "Engine/s3d/collide.h"
#include "quarn/gr/gr.h"
#include "quarn/os/os.h"
#include "quarn/os/hook_tables.h"

// Free from the start, as start-up leaves them.
TimedSlot Level_timed_slots[LEVEL_TIMED_SLOTS] = {{-1, 0, {}}, {-1, 0, {}}, {-1, 0, {}}, {-1, 0, {}},
                                                  {-1, 0, {}}, {-1, 0, {}}, {-1, 0, {}}, {-1, 0, {}}};

namespace {

// Hooks the host may supply. Each use in the code below tests its pointer first, so a null member
// means the built-in behaviour or nothing at all.
LevelServices Services{};
HOOK_TABLE(LevelServices, Services);

struct SavedState {
  // While a door travels, open already holds the end it is heading for, because the move stores
  // the new state as it starts.
  bool open, locked;
};
// Keyed by the lower-case name: the saved game matches names without case.
std::unordered_map<std::string, SavedState> Two_stage;

// A null name gives the empty key. The cast to unsigned char matters because tolower is undefined
// for negative char values other than EOF.
std::string key_of(const char* name) {
  std::string k = name ? name : "";
  for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return k;
}

bool valid_index(int index) { return index >= 0 && index < Level.instance_count; }

// State is looked up by instance name, not by index. When no state is stored, the door counts as
// closed and its lock comes from the level's own flags.
void saved_state(const LevelMovableMesh& m, bool* open, bool* locked) {
  const char* name = Level.instances[m.instance].name;
  if (!level_two_stage_get(name, open, locked)) {
    *open = false;
    *locked = (m.door_flags & MOVABLE_LOCKED) != 0;
  }
}

void set_saved_state(const LevelMovableMesh& m, bool open, bool locked) {
  level_two_stage_set(Level.instances[m.instance].name, open, locked);
}

// Seconds become whole milliseconds, so 1.5 gives 1500. A time under one millisecond truncates to
// 0 and is an instant move as well.
int travel_ms(const LevelMovableMesh& m) {
  // A travel time of zero or below from the file is an instant move.
  return m.travel_time > 0.0f ? static_cast<int>(m.travel_time * 1000.0f) : 0;
}

// The fraction of the move done, 0 to 1 (an instant move is done at once).
float move_fraction(const LevelMovableMesh& m) {
  const int T = travel_ms(m);
  if (T <= 0) return 1.0f;
  // Elapsed over total: 300 ms into a 1200 ms move gives 0.25. The casts keep this from being
  // integer division, and the clamp below holds a late update at 1.
  const float t = static_cast<float>(m.stamp.time_since()) / static_cast<float>(T);
  return std::clamp(t, 0.0f, 1.0f);
}

// Here u runs from 0 at the open pose to 1 at the closed one, position linearly and orientation by
// slerp. The instance must be an element of Level.instances, since its index is taken from its
// address.
void place(LevelMeshInstance& mi, const LevelMovableMesh& m, float u) {
  mi.pos = m.open_pos * (1.0f - u) + m.closed_pos * u;
  quaternion q;
  quaternion_slerp(q, m.open_orient, m.closed_orient, u);
  q.to_matrix(mi.orient);
  // Announced only after position and orientation are both written, because collision makes its
  // boxes from the placement.
  collide_instance_moved(static_cast<int>(&mi - Level.instances));
}

// The first instance of the sector that the downward ray meets.
bool floor_ray(const vector& from, float depth, uint32_t exclude, int sector, vector* out) {
  CollisionQuery q{};
  q.start = from;
  q.delta.set(0.0f, -depth, 0.0f);
  q.radius = 0.0f;
  q.exclude = exclude;
  CollisionResult r{};
  for (int i = 0; i < Level.instance_count; i++) {
    // An instance can border two sectors, so a match in either slot will do. A negative sector
    // switches the filter off.
    if (sector >= 0 && Level.instances[i].sector[0] != sector && Level.instances[i].sector[1] != sector)
      continue;
    // The result is reset for each instance, so the first hit in index order wins, not the
    // nearest. The world point is then rebuilt from the fraction, as the result's own point is in
    // mesh space.
    collide_mesh(i, &q, &r, 1);
    if (r.count > 0) {
      *out = q.start + q.delta * r.fraction;
      return true;
    }
  }
  return false;
}

// The record of an instance that carries `flag`, among records kept in
// ascending instance order.
template <typename T>
T* find_by_instance(T* records, int count, int instance, uint32_t flag) {
  // The flag test rejects most instances before any search. An instance that has the flag but no
  // record still yields null from the final check.
  if (!valid_index(instance) || !(Level.instances[instance].flags & flag)) return nullptr;
  T* end = records + count;
  // A binary search, so records must stay sorted by instance. With duplicates the first record is
  // returned.
  T* it = std::lower_bound(records, end, instance, [](const T& r, int i) { return r.instance < i; });
  return it != end && it->instance == instance ? it : nullptr;
}

void set_hidden_by_prefix(const char* prefix, bool hidden) {
  if (!prefix) return;
  // Only the first n characters are compared, without case, so "door" matches "DOOR_01". An empty
  // prefix has n = 0 and matches every instance.
  const size_t n = std::strlen(prefix);
  for (int i = 0; i < Level.instance_count; i++) {
    if (strncasecmp(Level.instances[i].name, prefix, n) != 0) continue;
    if (hidden) Level.instances[i].flags |= MI_HIDDEN;
    else Level.instances[i].flags &= ~MI_HIDDEN;
  }
}

}  // namespace

// Replaces the whole table, so a hook left null in the new one goes back to its fallback.
void level_set_services(const LevelServices& services) { Services = services; }

// Clears only the local table. State kept behind the two_stage hooks is not touched.
void level_two_stage_reset() { Two_stage.clear(); }

bool level_two_stage_get(const char* name, bool* open, bool* locked) {
  // The hook is asked first, and the local table answers only if it is absent or returns false.
  // When neither knows the name, the local lookup leaves the outputs unwritten and saved_state
  // supplies defaults.
  if (Services.two_stage_get && Services.two_stage_get(name, open, locked)) return true;
  auto it = Two_stage.find(key_of(name));
  if (it == Two_stage.end()) return false;
  *open = it->second.open;
  *locked = it->second.locked;
  return true;
}

void level_two_stage_set(const char* name, bool open, bool locked) {
  // A hook that returns true has taken the value, so no local copy is made. Otherwise the table
  // keeps it for level_two_stage_get.
  if (Services.two_stage_set && Services.two_stage_set(name, open, locked)) return;
  Two_stage[key_of(name)] = {open, locked};
}

void level_navpoint_add(const LevelNode* node) {
  if (Services.navpoint_add) Services.navpoint_add(node);
}

// ---- Lookups -----------------------------------------------------------------

int level_mesh_count() { return Level.instance_count; }

LevelMeshInstance* level_mesh_get(int index) { return valid_index(index) ? &Level.instances[index] : nullptr; }

bool level_mesh_index_invalid(int index) { return index < 0 || index >= Level.instance_count; }

int level_mesh_find_by_name(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < Level.instance_count; i++)
    if (strcasecmp(Level.instances[i].name, name) == 0) return i;
  return -1;
}

void level_mesh_flag_by_prefix(const char* prefix) { set_hidden_by_prefix(prefix, true); }

void level_mesh_unflag_by_prefix(const char* prefix) { set_hidden_by_prefix(prefix, false); }

void level_mesh_bounds(int index, vector* min, vector* max) {
  // For an invalid index the outputs are left as they were, so the caller should initialise them.
  if (!valid_index(index)) return;
  *min = Level.instances[index].bound_min;
  *max = Level.instances[index].bound_max;
}

// The centre belongs to the instance but the radius comes from its shared mesh. An invalid index
// writes neither.
void level_mesh_sphere(int index, vector* center, float* radius) {
  if (!valid_index(index)) return;
  *center = Level.instances[index].bound_center;
  *radius = Level.instances[index].mesh->radius;
}

int level_mesh_sector(int index) { return valid_index(index) ? Level.instances[index].sector[0] : -1; }

int obj_get_sector(const LevelMeshInstance* object, int i) {
  return object && (i == 0 || i == 1) ? object->sector[i] : -1;
}

void obj_set_sector(LevelMeshInstance* object, int i, int value) {
  // The sector is stored as one signed byte, so value has to fit in -128 to 127. Other slots and a
  // null object are ignored.
  if (object && (i == 0 || i == 1)) object->sector[i] = static_cast<int8_t>(value);
}

bool level_node_find(const char* name, vector* pos, matrix* orient) {
  if (!name) return false;
  for (int i = 0; i < Level.node_count; i++) {
    if (strcasecmp(Level.nodes[i].name, name) != 0) continue;
    if (pos) *pos = Level.nodes[i].pos;
    if (orient) *orient = Level.nodes[i].orient;
    return true;
  }
  return false;
}

VisGroup* vis_group_find(const char* name) {
  if (!name) return nullptr;
  // The base group is kept outside the array and is checked first, so it wins over an array entry
  // of the same name.
  if (strcasecmp(name, Level.vis_base.name) == 0) return &Level.vis_base;
  for (int i = 0; i < Level.vis_group_count; i++)
    if (strcasecmp(Level.vis_groups[i].name, name) == 0) return &Level.vis_groups[i];
  return nullptr;
}

LevelNamedPoints* level_named_points_find(const char* name) {
  if (!name) return nullptr;
  for (int i = 0; i < Level.named_points_count; i++)
    if (strcasecmp(Level.named_points[i].name, name) == 0) return &Level.named_points[i];
  return nullptr;
}

VertexAnimRecord* level_vertex_anim_find(int instance) {
  return find_by_instance(Level.vertex_anims, Level.vertex_anim_count, instance, MI_VERTEX_ANIM);
}

LevelMovableMesh* level_mesh_movable_info(int instance) {
  return find_by_instance(Level.movables, Level.movable_count, instance, MI_MOVABLE);
}

// Returns 0 on success and -1 on failure, not a truth value. Either output may be null, and both
// are written only after the key, its record index and the instance index have all been checked.
int level_movable_find(const char* key_name, int* instance, int* record) {
  if (!key_name) return -1;
  const MovableKey* begin = Level.movable_keys;
  const MovableKey* end = begin + Level.movable_count;
  // The keys must be sorted in strcasecmp order. A case-sensitive order would make this search
  // miss names that are present.
  const MovableKey* it = std::lower_bound(begin, end, key_name, [](const MovableKey& k, const char* n) {
    return strcasecmp(k.name, n) < 0;
  });
  if (it == end || strcasecmp(it->name, key_name) != 0) return -1;
  if (it->index < 0 || it->index >= Level.movable_count) return -1;
  const int inst = Level.movables[it->index].instance;
  if (!valid_index(inst)) return -1;
  if (instance) *instance = inst;
  if (record) *record = it->index;
  return 0;
}

bool level_mesh_has_track(int instance) {
  const LevelMovableMesh* m = level_mesh_movable_info(instance);
  return m && m->named_points >= 0;
}

bool level_mesh_within_reach(const vector& pos, int instance) {
  const LevelMovableMesh* m = level_mesh_movable_info(instance);
  if (!m) return false;
  const vector& p = Level.instances[instance].pos;
  const float dx = pos.x - p.x, dz = pos.z - p.z;
  // 36 is 6 squared, so reach is 6 units measured in the horizontal plane, without a square root.
  if (dx * dx + dz * dz > 36.0f) return false;
  // Height counts only for movables with named points: pos must lie within 0.5 of the floor point,
  // which level_movable_place has to have set beforehand.
  return m->named_points < 0 || std::fabs(pos.y - m->floor_point.y) <= 0.5f;
}

LevelBounds level_bounds() {
  LevelBounds b{0.0f, 0.0f, 0.0f, 0.0f};
  for (int i = 0; i < Level.instance_count; i++) {
    const LevelMeshInstance& mi = Level.instances[i];
    // The first instance seeds the box so that the zeros do not take part. Otherwise a level
    // spanning x 100 to 200 would report a min_x of 0. With no instances the zeros are returned.
    if (i == 0) b = {mi.bound_max.z, mi.bound_min.z, mi.bound_min.x, mi.bound_max.x};
    b.max_z = std::max(b.max_z, mi.bound_max.z);
    b.min_z = std::min(b.min_z, mi.bound_min.z);
    b.min_x = std::min(b.min_x, mi.bound_min.x);
    b.max_x = std::max(b.max_x, mi.bound_max.x);
  }
  return b;
}

// ---- Movable meshes -------------------------------------------------------------

float level_ease(float t) { return t < 0.5f ? 2.0f * t * t : 4.0f * t - 2.0f * t * t - 1.0f; }

// Toggles the door: the stored state is flipped at once, while the mesh itself is moved by later
// calls to level_door_update. Returns false, changing nothing, if there is no record or the door
// is locked and force is not set.
bool level_door_move(int instance, float delay, bool force, bool sound) {
  LevelMovableMesh* m = level_mesh_movable_info(instance);
  if (!m) return false;
  bool open, locked;
  saved_state(*m, &open, &locked);
  if (locked && !force) return false;
  m->state &= ~MOVABLE_WAITING;
  // Keeps the flag bits and empties the delay field above them, so an earlier automatic return is
  // cancelled by each new move.
  m->state &= (1u << MOVABLE_DELAY_SHIFT) - 1;
  // The field holds milliseconds plus one, so that 0 can mean no automatic return. A delay of 2.0
  // stores 2001, a delay of 0 stores 1, and a negative delay stores nothing.
  if (delay >= 0.0f) m->state |= static_cast<uint32_t>(1.0f + delay * 1000.0f) << MOVABLE_DELAY_SHIFT;
  const int T = travel_ms(*m);
  set_saved_state(*m, !open, locked);
  int e;
  if (m->state & MOVABLE_MOVING) {
    // A door in motion turns round. The elapsed time must be read before the stamp is set again
    // below.
    m->state ^= MOVABLE_TOWARD_OPEN;
    e = m->stamp.time_since();
  } else {
    m->state |= MOVABLE_MOVING;
    if (!open) m->state |= MOVABLE_TOWARD_OPEN;
    else m->state &= ~MOVABLE_TOWARD_OPEN;
    e = 0;
  }
  if (sound) {
    const int s = (m->state & MOVABLE_TOWARD_OPEN) ? m->open_sound : m->close_sound;
    const vector& at = Level.instances[instance].pos;
    if (s >= 1) {
      if (Services.play_3d) Services.play_3d(s, at);
      else gamesound_play_3d(s, &at);
    }
  }
  e = std::clamp(e, 0, T);
  // A reversal carries on from the mirrored point of the way back.
  if (e != 0) e = T - e;
  // Backdating the stamp makes the move start with e already elapsed. Reversing a 1000 ms opening
  // after 300 ms gives e = 700. Opening had u = ease(1 - 0.3) and closing starts at ease(0.7),
  // both 0.82, so the door does not jump.
  m->stamp.set(-e);
  return true;
}

// An already open door returns true before reaching level_door_move, so the delay passed here does
// not replace or renew one already running.
bool level_door_open(int instance, float delay, bool force, bool sound) {
  LevelMovableMesh* m = level_mesh_movable_info(instance);
  if (!m) return false;
  bool open, locked;
  saved_state(*m, &open, &locked);
  if (open) return true;  // open, or already on its way there
  return level_door_move(instance, delay, force, sound);
}

bool level_door_close(int instance) {
  LevelMovableMesh* m = level_mesh_movable_info(instance);
  if (!m) return false;
  bool open, locked;
  saved_state(*m, &open, &locked);
  if (!open) return false;
  // Closing goes through even when the door is locked, and the negative delay means it will not
  // open again by itself.
  return level_door_move(instance, -1.0f, true, true);
}

bool level_mesh_use(int instance, bool force) {
  if (!level_door_move(instance, -1.0f, force, true)) return false;
  // Runs only after the move was accepted, so a locked door that refuses does not trigger it.
  if (Services.use_hook) Services.use_hook(Level.instances[instance].name);
  return true;
}

void level_door_set_by_name(const char* name, bool open) {
  if (!name) return;
  for (int i = 0; i < Level.movable_count; i++) {
    const LevelMovableMesh& m = Level.movables[i];
    if (strcasecmp(Level.instances[m.instance].name, name) != 0) continue;
    bool now_open, locked;
    saved_state(m, &now_open, &locked);
    if (now_open != open) level_door_move(m.instance, -1.0f, true, true);
  }
}

bool level_door_open_fraction_above(const LevelMovableMesh* m, float threshold) {
  if (!m) return false;
  if (m->state & MOVABLE_MOVING) {
    float t = move_fraction(*m);
    // Turns progress into openness: a door 0.25 of the way through closing is still 0.75 open
    // before easing.
    if (!(m->state & MOVABLE_TOWARD_OPEN)) t = 1.0f - t;
    return level_ease(t) > threshold;
  }
  bool open, locked;
  saved_state(*m, &open, &locked);
  // At rest the threshold plays no part; the stored state alone decides.
  return open;
}

bool level_movable_apply_by_name(const char* name, float threshold) {
  if (!name) return false;
  for (int i = 0; i < Level.movable_count; i++)
    if (strcasecmp(Level.instances[Level.movables[i].instance].name, name) == 0)
      return level_door_open_fraction_above(&Level.movables[i], threshold);
  return false;
}

bool level_floor_point(const vector& from, float depth, uint32_t exclude, vector* out) {
  CollisionQuery q{};
  q.start = from;
  q.delta.set(0.0f, -depth, 0.0f);
  q.exclude = exclude;
  // The zeroed query has radius 0 and no options, so this is a plain ray and collide_level reports
  // the nearest contact over all instances.
  CollisionResult r;
  collide_level(&q, &r);
  if (r.count == 0) return false;
  *out = q.start + q.delta * r.fraction;
  return true;
}

void level_movable_place(int instance) {
  LevelMovableMesh* m = level_mesh_movable_info(instance);
  if (!m) return;
  const LevelMeshInstance& mi = Level.instances[instance];
  // The mesh's own position is the fallback, and it stands if there are no named points, if the
  // doorway hook fails or if no floor is met.
  m->floor_point = mi.pos;
  if (m->named_points < 0) return;
  float x = mi.bound_center.x, z = mi.bound_center.z;
  int sector = -1;
  if (Services.doorway) {
    // The hook may replace x, z and sector. Without it the ray drops through the mesh's bound
    // centre and sector stays -1, which skips the sector search.
    if (!Services.doorway(static_cast<int>(m - Level.movables), &x, &z, &sector)) return;
  }
  // Ground meshes are left out, and so are the movables themselves: the ray
  // comes down through the doorway the door fills. Without the doorway's
  // sector every instance is a candidate, so the nearest floor counts; so
  // it does when no instance of that sector lies below (a level whose
  // meshes carry no sector numbers), or the door would stand where its
  // mesh hangs.
  const vector from{x, mi.pos.y + 50.0f, z};
  vector hit;
  // The ray reaches from 50 above the mesh position to 50 below it: with y = 10 it runs from 60 to
  // -40.
  bool found = sector >= 0 && floor_ray(from, 100.0f, MI_GROUND | MI_MOVABLE, sector, &hit);
  if (!found) found = level_floor_point(from, 100.0f, MI_GROUND | MI_MOVABLE, &hit);
  if (found) m->floor_point = hit;
}

void level_door_update(int instance) {
  LevelMovableMesh* m = level_mesh_movable_info(instance);
  if (!m) return;
  LevelMeshInstance& mi = Level.instances[instance];
  // Read before the timed return below, which clears the field in state while this copy keeps the
  // old value.
  const int delay = static_cast<int>(m->state >> MOVABLE_DELAY_SHIFT);
  // The stored value is one more than the wait, so 2001 returns the door once more than 2000 ms
  // have passed. The call clears the waiting flag, so this happens once per wait.
  if ((m->state & MOVABLE_WAITING) && m->stamp.time_since() > delay - 1) {
    level_door_move(instance, -1.0f, true, true);
  }
  if (m->state & MOVABLE_MOVING) {
    float t = move_fraction(*m);
    if (t >= 1.0f) {
      t = 1.0f;
      m->state &= ~MOVABLE_MOVING;
      // The field is read again because a timed return in this same update has emptied it. With an
      // instant move that return also finishes here, and testing the old copy alone would start
      // another wait.
      if (delay > 0 && (m->state >> MOVABLE_DELAY_SHIFT)) {
        m->state |= MOVABLE_WAITING;
        // The same stamp now times the wait instead of the travel.
        m->stamp.set(0);
      }
    }
    // In place, 1 means closed, so an opening door has to count down. A quarter of the way through
    // opening, t is 0.75 and eases to 0.875.
    if (m->state & MOVABLE_TOWARD_OPEN) t = 1.0f - t;
    place(mi, *m, level_ease(t));
    return;
  }
  bool open, locked;
  saved_state(*m, &open, &locked);
  // A resting door is placed again on each call, so a state changed directly through
  // level_two_stage_set shows without any travel.
  place(mi, *m, open ? 0.0f : 1.0f);
}

// ---- Level start and leave --------------------------------------------------------

void level_assets_preload() { s3d_preload_textures(&Level); }

void timed_slots_clear() {
  for (TimedSlot& s : Level_timed_slots) {
    s.id = -1;
    s.data = 0;
    s.stamp.invalidate();
  }
}

void timed_slot_release(int id) {
  // An id of -1 marks a free slot, so negative ids are ignored.
  if (id < 0) return;
  for (TimedSlot& s : Level_timed_slots)
    if (s.id == id) {
      // Every slot with this id is freed. Unlike timed_slots_clear, data keeps its old value.
      s.id = -1;
      s.stamp.invalidate();
    }
}

void frame_idle() {
  // Sleeps only while the program is inactive, so active frames are not held up.
  if (!os_is_active()) os_sleep(10);
}
