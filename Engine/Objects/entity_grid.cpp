// The creature grid: cells of at least twice the largest ordinary radius, a
// doubly linked list of creatures per cell, and each creature's place in the
// live list, so that the candidates of a query come out in the list's order
// and the first contact found is the one a scan of the whole list finds.
#include "Engine/Objects/entity_grid.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "quarn/os/timer.h"

namespace {

// Radii above this (the largest size class, bosses) are not filed in cells:
// such a creature is offered to every query.
constexpr float LARGE_RADIUS = 2.0f;
// Cells along each axis at most; a wide spread of creatures takes larger
// cells rather than more of them.
constexpr int MAX_CELLS_PER_AXIS = 64;

struct Grid {
  bool built = false;
  bool dirty = true;
  double clock = 0.0;
  int32_t frames = 0;
  uint32_t list_version = 0;

  float origin_x = 0.0f, origin_z = 0.0f;
  float inv_cell = 1.0f;
  int nx = 1, nz = 1;
  float max_radius = 0.0f;  // largest radius filed in a cell

  std::vector<living_entity*> entity;  // by place in the live list
  std::vector<int> slot;               // handle slot, by place
  std::vector<float> radius;           // as filed
  std::vector<int> cell;               // -1: offered to every query
  std::vector<int> next, prev;         // within a cell
  std::vector<int> head;               // first of each cell, -1 when empty
  std::vector<int> always;             // places offered to every query
  int place_of[MAX_OBJECTS];           // by handle slot, -1 when not filed
  std::vector<int> seen;  // the places one query meets
  std::vector<living_entity*> found;  // and their creatures
};

Grid G;
uint32_t List_version = 1;
// The ground positions a rebuild read, by place.
std::vector<float> Filed_x, Filed_z;

int slot_of(const living_entity* e) {
  const int s = obj_handle_slot(e->handle);
  return s >= 0 && s < MAX_OBJECTS ? s : -1;
}

inline int cell_coord(float v, float origin, int n) {
  float f = (v - origin) * G.inv_cell;
  // Also catches a value that is not a number.
  if (!(f >= 0.0f)) f = 0.0f;
  if (f > static_cast<float>(n - 1)) f = static_cast<float>(n - 1);
  return static_cast<int>(f);
}

inline int cell_at(float x, float z) { return cell_coord(z, G.origin_z, G.nz) * G.nx + cell_coord(x, G.origin_x, G.nx); }

bool finite_ground(const living_entity* e) { return std::isfinite(e->pos.x) && std::isfinite(e->pos.z); }

void link(int k, int c) {
  G.cell[k] = c;
  G.prev[k] = -1;
  G.next[k] = G.head[c];
  if (G.head[c] >= 0) G.prev[G.head[c]] = k;
  G.head[c] = k;
}

void unlink(int k) {
  const int c = G.cell[k];
  if (G.prev[k] >= 0) G.next[G.prev[k]] = G.next[k];
  else G.head[c] = G.next[k];
  if (G.next[k] >= 0) G.prev[G.next[k]] = G.prev[k];
}

void rebuild() {
  // The slots filed last time, kept by number: a creature gone since may
  // no longer be there to ask.
  for (int s : G.slot)
    if (s >= 0) G.place_of[s] = -1;
  if (!G.built) std::fill(std::begin(G.place_of), std::end(G.place_of), -1);
  G.entity.clear();
  G.slot.clear();
  G.radius.clear();
  G.cell.clear();
  G.always.clear();
  Filed_x.clear();
  Filed_z.clear();
  float lo_x = 0, hi_x = 0, lo_z = 0, hi_z = 0, max_radius = 0;
  bool any = false;
  // One walk of the live list reads all the grid needs of each creature;
  // the filing below works on these copies.
  living_entity* list = entity_live_list();
  for (living_entity* e = entity_first(list); e; e = entity_next(list, e)) {
    const int k = static_cast<int>(G.entity.size());
    G.entity.push_back(e);
    const int s = slot_of(e);
    G.slot.push_back(s);
    if (s >= 0) G.place_of[s] = k;
    const float r = e->get_radius();
    G.radius.push_back(r);
    const float x = e->pos.x, z = e->pos.z;
    Filed_x.push_back(x);
    Filed_z.push_back(z);
    const bool filed = r <= LARGE_RADIUS && std::isfinite(x) && std::isfinite(z) && s >= 0;
    G.cell.push_back(filed ? 0 : -1);
    if (!filed) continue;
    max_radius = std::max(max_radius, r);
    if (!any) lo_x = hi_x = x, lo_z = hi_z = z, any = true;
    lo_x = std::min(lo_x, x), hi_x = std::max(hi_x, x);
    lo_z = std::min(lo_z, z), hi_z = std::max(hi_z, z);
  }
  // Cells at least the widest reach between two filed creatures across, so
  // that a query looks at few cells; fewer and wider when they spread far.
  const float span = std::max(hi_x - lo_x, hi_z - lo_z);
  const float cell = std::max({4.0f * max_radius, span / MAX_CELLS_PER_AXIS, 0.25f});
  G.inv_cell = 1.0f / cell;
  G.origin_x = lo_x, G.origin_z = lo_z;
  G.nx = std::clamp(static_cast<int>((hi_x - lo_x) * G.inv_cell) + 1, 1, MAX_CELLS_PER_AXIS);
  G.nz = std::clamp(static_cast<int>((hi_z - lo_z) * G.inv_cell) + 1, 1, MAX_CELLS_PER_AXIS);
  G.max_radius = max_radius;
  const size_t n = G.entity.size();
  if (G.seen.size() < n) G.seen.resize(n);
  if (G.found.size() < n) G.found.resize(n);
  G.next.assign(n, -1);
  G.prev.assign(n, -1);
  G.head.assign(static_cast<size_t>(G.nx) * G.nz, -1);
  // Filed from the back, so each cell's list runs in the live list's order.
  for (int k = static_cast<int>(n) - 1; k >= 0; k--)
    if (G.cell[k] >= 0) link(k, cell_at(Filed_x[k], Filed_z[k]));
  for (int k = 0; k < static_cast<int>(n); k++)
    if (G.cell[k] < 0) G.always.push_back(k);
  G.built = true;
  G.dirty = false;
  G.clock = frame_clock;
  G.frames = frametime_count;
  G.list_version = List_version;
}

}  // namespace

void entity_grid_list_changed() { List_version++; }

void entity_grid_moved(const living_entity* e) {
  if (!G.built || G.dirty || G.list_version != List_version) return;
  const int s = slot_of(e);
  const int k = s >= 0 ? G.place_of[s] : -1;
  if (k < 0 || k >= static_cast<int>(G.entity.size()) || G.entity[k] != e) {
    G.dirty = true;
    return;
  }
  // A creature that grew past what the cells allow for, or left the ground's
  // numbers, needs the grid laid out again.
  const float r = e->get_radius();
  if (G.cell[k] < 0 || r != G.radius[k] || !finite_ground(e)) {
    if (G.cell[k] >= 0 || r <= LARGE_RADIUS) G.dirty = true;
    return;
  }
  const int c = cell_at(e->pos.x, e->pos.z);
  if (c == G.cell[k]) return;
  unlink(k);
  // Kept in list order within the new cell.
  int before = -1, at = G.head[c];
  while (at >= 0 && at < k) before = at, at = G.next[at];
  G.cell[k] = c;
  G.prev[k] = before;
  G.next[k] = at;
  if (before >= 0) G.next[before] = k;
  else G.head[c] = k;
  if (at >= 0) G.prev[at] = k;
}

living_entity* const* entity_grid_candidates(const vector& p, float reach, int* count) {
  if (!G.built || G.dirty || G.clock != frame_clock || G.frames != frametime_count || G.list_version != List_version) rebuild();
  // A place or reach that is not a number has no cells: it meets everyone,
  // and the grid holds the whole live list in its order.
  if (!std::isfinite(p.x) || !std::isfinite(p.z) || !std::isfinite(reach)) {
    *count = static_cast<int>(G.entity.size());
    return G.entity.data();
  }
  const float r = reach + G.max_radius;
  const int x0 = cell_coord(p.x - r, G.origin_x, G.nx), x1 = cell_coord(p.x + r, G.origin_x, G.nx);
  const int z0 = cell_coord(p.z - r, G.origin_z, G.nz), z1 = cell_coord(p.z + r, G.origin_z, G.nz);
  // Each cell's list runs in the list's order; the few lists met are merged
  // by insertion, so the candidates come out in that order without a sort.
  const int* head = G.head.data();
  const int* next = G.next.data();
  int* place = G.seen.data();
  int n = 0;
  auto add = [&](int k) {
    int at = n++;
    while (at > 0 && place[at - 1] > k) place[at] = place[at - 1], at--;
    place[at] = k;
  };
  const int nx = G.nx;
  for (int z = z0; z <= z1; z++)
    for (int x = x0; x <= x1; x++)
      for (int k = head[z * nx + x]; k >= 0; k = next[k]) add(k);
  for (int k : G.always) add(k);
  living_entity** out = G.found.data();
  for (int i = 0; i < n; i++) out[i] = G.entity[place[i]];
  *count = n;
  return out;
}
