/*
 * Finds a walk between two points through the level's graph nodes and keeps the fixed pool from
 * which path nodes come. find_path first settles where the goal lies, tries the straight line, and
 * otherwise has visibility_pass flag which graph nodes each end sees. path_astar_run searches over
 * those flags and the nodes' links, build_path copies the parent chain into pool nodes, and smooth
 * drops the ones not needed. Flags, parents, costs and serials live in the shared graph nodes, and
 * the open list and avoidance buffer are shared as well, so a search must finish before another
 * begins. The last part moves a point away from obstacle walls by repeated short pushes.
 */
#include "Engine/ai/path_search.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "Engine/ai/path_geometry.h"
#include "Engine/ai/path_search_detail.h"
#include "Engine/ai/point_vis.h"
#include "quarn/os/console.h"

bool Precalc_vis_method = false;

namespace {

PathNode Pool[PATH_MAX_NODES];
// Unused pool nodes are chained through their own next field, so taking or returning one costs the
// same however full the pool is.
PathNode* Free_list;
int In_use;
bool Pool_ready;

constexpr int MAX_START_LINKS = 100;
constexpr int MAX_EXTRA_NEIGHBOURS = 10;
constexpr int MAX_AVOIDANCE_NODES = 512;
constexpr int VIS_CANDIDATES = 12;
constexpr float VIS_BOX_START = 5.0f;
constexpr float VIS_BOX_GROWTH = 5.0f;
// The box stops growing in the third round whose number has bit 4 set.
constexpr int VIS_LAST_ROUND = 18;
constexpr float GOAL_PULL_BACK = 0.02f;
constexpr int SMOOTH_WINDOW = 32;
// The push distance is larger than the trigger distance, so a point just pushed off a wall no
// longer counts as near that same wall.
constexpr float PUSH_OUT_DISTANCE = 0.035f;
constexpr float PUSH_OUT_NEAR = 0.025f;
constexpr int PUSH_OUT_ROUNDS = 8;

ConsoleCommand cc_precalc_vis("precalc_vis_method", "Toggles Precalc_vis_method",
                              [] { console_bool_var("precalc_vis_method", "Precalc_vis_method", Precalc_vis_method); });

void path_debug_command() {
  if (Console_help) {
    console_printf("Usage: path_debug <size class> <x0> <z0> <x1> <z1>\n");
    return;
  }
  if (!Console_run) return;
  float v[5];
  // All five arguments are read as floats in the order typed; the first is cast back to an integer
  // size class.
  for (float& f : v) {
    console_get_arg(ARG_FLOAT | ARG_INT);
    f = Console_arg.float_value;
  }
  path_debug_print(static_cast<int>(v[0]), v[1], v[2], v[3], v[4]);
}
ConsoleCommand cc_path_debug("path_debug", "Finds a path between two points of the level and prints it",
                             path_debug_command);

float dist2d(const PathPoint& a, const PathPoint& b) {
  const float dx = a.x - b.x, dz = a.z - b.z;
  return std::sqrt(dx * dx + dz * dz);
}

// The open list: ordered by f, and among equal f the node inserted last
// first. A node that is re-inserted leaves its older entry behind, which is
// skipped when it comes up (its serial no longer matches).
struct OpenEntry {
  float f;
  uint32_t serial;
  GraphNode* node;
};
struct OpenOrder {
  // The standard heap functions keep the greatest element on top, so "less" here means "comes out
  // later". Of entries with f 10 and 12, the 10 comes out first; of two with f 10 and serials 3
  // and 7, the 7 does.
  bool operator()(const OpenEntry& a, const OpenEntry& b) const {
    if (a.f != b.f) return a.f > b.f;
    return a.serial < b.serial;
  }
};
std::vector<OpenEntry> Open;
uint32_t Next_serial;
// The running search's number. A node counts as reached only when it carries
// it: clearing every node's parent before a search was a pass over the
// whole layer, which cost a large graph more than the search itself.
uint32_t Search_id;

inline uint32_t& node_serial(GraphNode* n) { return n->open_serial; }

void for_each_layer_node(int size_class, void (*fn)(GraphNode&)) {
  for (int s = 0; s < PFG_SECTORS; s++) {
    PathSector& S = Path_graph.sectors[size_class][s];
    for (int i = 0; i < S.node_count; i++) fn(S.nodes[i]);
  }
}

int avoidance_nodes(int size_class, int sector, GraphNode** out) {
  const PathAvoidanceHooks& av = path_avoidance_hooks();
  if (!av.nodes) return 0;
  // The hook's count is forced into 0 to MAX_AVOIDANCE_NODES, so callers can loop up to the result
  // without passing the end of the buffer. The buffer handed in must therefore have room for that
  // many pointers.
  return std::clamp(av.nodes(size_class, sector, out, MAX_AVOIDANCE_NODES), 0, MAX_AVOIDANCE_NODES);
}

// Shared by the visibility marking, the search and find_path. Each fetch overwrites the last list,
// so an index into it is good only until the next avoidance_nodes call.
GraphNode* Avoid_buffer[MAX_AVOIDANCE_NODES];

// Follows the straight line from portal to portal, changing sector at each crossing, until no
// further crossing is found. The target counts as reached in its own sector, or in an adjacent one
// where its point is walkable too, as for a point on the border. The hop limit ends a walk that
// keeps passing back and forth between sectors.
bool point_walk_reaches(const PathPoint& from, int from_sector, const PathPoint& to, int to_sector) {
  PathPoint cur = from;
  int sector = from_sector;
  for (int hop = 0; hop < 2 * PFG_SECTORS; hop++) {
    PathPoint at;
    int next = -1;
    if (!path_next_portal_crossing(cur, to, sector, &at, &next))
      return sector == to_sector ||
             ((Path_graph.adjacency[sector] & (1u << to_sector)) && path_point_walkable(to.x, to.z, sector));
    cur = at;
    sector = next;
  }
  return false;
}

// Nodes grouped by the round of the growing box that first holds them.
std::vector<GraphNode*> Round_nodes[VIS_LAST_ROUND + 1];

// Walks the parents back from the terminal and puts each node in front, so the finished list runs
// from start to goal. The terminal itself is not copied, as the caller's goal node stands for it.
// This takes over the goal node: on failure the whole list is freed, goal node included, and the
// caller must not free it again.
PathNode* build_path(GraphNode* terminal, GraphNode* start, PathNode* goal) {
  PathNode* head = goal;
  int steps = 0;
  for (GraphNode* n = terminal->parent; n && n != start; n = n->parent) {
    if (++steps > PATH_MAX_NODES) {
      path_free(head);
      return nullptr;
    }
    PathNode* p = path_node_new(n->point->x, n->point->z, n->sector, head);
    if (!p) {
      path_free(head);
      return nullptr;
    }
    head = p;
  }
  return head;
}

// Shortens the path in three steps, with the path passed by reference because the first step may
// replace its head. The end node survives every step, since it carries the goal and the remaining
// distance that the others are computed from.
void smooth(PathNode*& path, const PathPoint& start, int start_sector) {
  // 1. Skip leading nodes the start sees past.
  while (path && path->next && !(path->flags & PATH_NODE_PINNED) &&
         path_line_test(start, start_sector, {path->next->x, path->next->z}, path->next->sector, PATH_LINE_ALL))
    path = path_node_pop(path);
  // 2. A node that repeats the point of the one before it in another sector
  //    is the far side of a portal: drop it. Nodes at other points stay,
  //    since dropping a real corner would send the path through a wall.
  for (PathNode* n = path; n && n->next && n->next->next;) {
    // The loop condition guarantees that m has a successor, so the end node is never the one
    // dropped. After a drop n stays where it is, and its new successor is compared in turn.
    PathNode* m = n->next;
    if (m->sector != n->sector && path_points_equal({n->x, n->z}, {m->x, m->z})) n->next = path_node_pop(m);
    else n = m;
  }
  // 3. From the end back, link earlier nodes straight to the end node while
  //    the end can be seen from them.
  PathNode* window[SMOOTH_WINDOW];
  int n = 0;
  for (PathNode* p = path; p; p = p->next) n++;
  if (n < 3) return;
  // Only the last SMOOTH_WINDOW nodes are looked at. With 40 nodes, skip is 8 and the window holds
  // the last 32; the first 8 keep their links.
  int skip = n - std::min(n, SMOOTH_WINDOW);
  PathNode* p = path;
  while (skip-- > 0) p = p->next;
  int m = 0;
  for (; p; p = p->next) window[m++] = p;
  PathNode* end = window[m - 1];
  int between = m - 2;
  // window[between] is the node linked directly to the end. For A B C D E, if C sees E then D
  // goes, if B sees E then C goes, and if A does not see E the loop stops with A B E.
  for (int far = m - 3; far >= 0; far--) {
    if (window[between]->flags & PATH_NODE_PINNED) break;
    if (!path_line_test({window[far]->x, window[far]->z}, window[far]->sector, {end->x, end->z}, end->sector,
                        PATH_LINE_ALL))
      break;
    window[far]->next = end;
    window[between]->next = nullptr;
    path_node_pop(window[between]);
    between = far;
  }
}

}  // namespace

void path_debug_print(int size_class, float x0, float z0, float x1, float z1) {
  const vector start{x0, 0.0f, z0};
  // Not const, because find_path may pull the goal back; the lines printed after the search show
  // the moved point.
  vector goal{x1, 0.0f, z1};
  const int s0 = path_sector_toward(size_class, start, goal), s1 = path_sector_at(size_class, goal.x, goal.z);
  // A negative sector means the point was not placed in any, so no search is tried and the message
  // is the same as for a failed search.
  PathNode* path = s0 >= 0 && s1 >= 0 ? find_path(start, s0, goal, s1, size_class, 0.0f) : nullptr;
  if (!path) {
    console_printf("No path from (%.3f, %.3f) to (%.3f, %.3f)\n", start.x, start.z, goal.x, goal.z);
    return;
  }
  int n = 0;
  double length = 0.0;
  PathPoint prev = path_point(start);
  for (PathNode* p = path; p; p = p->next) {
    n++;
    length += std::hypot(double(p->x) - prev.x, double(p->z) - prev.z);
    prev = {p->x, p->z};
  }
  console_printf("Path from (%.3f, %.3f) sector %d to (%.3f, %.3f) sector %d: %d nodes, length %.3f\n", start.x,
                 start.z, s0, goal.x, goal.z, s1, n, length);
  for (PathNode* p = path; p; p = p->next) console_printf("  node %.3f %.3f sector %d\n", p->x, p->z, p->sector);
  path_free(path);
}

// ---- Pool ---------------------------------------------------------------------------

void path_pool_reset() {
  Free_list = nullptr;
  // Built from the last node down, so nodes are handed out in array order beginning with Pool[0].
  // Nodes handed out before a reset are on the free list again afterwards, so no path may be held
  // across it.
  for (int i = PATH_MAX_NODES - 1; i >= 0; i--) {
    Pool[i].next = Free_list;
    Free_list = &Pool[i];
  }
  In_use = 0;
  Pool_ready = true;
}

int path_nodes_in_use() { return In_use; }

PathNode* path_node_alloc() {
  if (!Pool_ready) path_pool_reset();
  if (!Free_list) {
    std::printf("Out of ai path nodes -- current max is %d.\n", PATH_MAX_NODES);
    return nullptr;
  }
  PathNode* n = Free_list;
  // The list head has to move on before the node is cleared, since clearing wipes the link to the
  // next free node.
  Free_list = n->next;
  In_use++;
  *n = PathNode{};
  return n;
}

PathNode* path_node_new(float x, float z, int sector, PathNode* next) {
  PathNode* n = path_node_alloc();
  // When the pool is empty, next is left alone and still belongs to the caller, which has to free
  // it; build_path does so.
  if (!n) return nullptr;
  n->x = x;
  n->z = z;
  n->sector = sector;
  n->next = next;
  // Lengths add up from the end backwards. With the end node at -2 for a radius of 2, a node 5
  // away from it gets 3, and one 4 before that gets 7.
  n->remaining = next ? dist2d({x, z}, {next->x, next->z}) + next->remaining : 0.0f;
  return n;
}

PathNode* path_node_new(const vector& p, int sector, PathNode* next) {
  PathNode* n = path_node_new(p.x, p.z, sector, next);
  if (n) n->y = p.y;
  return n;
}

PathNode* path_node_pop(PathNode* node) {
  if (!node) return nullptr;
  // The successor is read first because the next line reuses the field for the free list. A node
  // must be returned just once, or it would stand on that list twice.
  PathNode* next = node->next;
  node->next = Free_list;
  Free_list = node;
  In_use--;
  return next;
}

void path_free(PathNode* path) {
  while (path) path = path_node_pop(path);
}

// ---- Visibility -----------------------------------------------------------------------

void path_mark_visible_nodes(const PathPoint& p, int sector, int mode) {
  const int cls = path_current_size_class();
  if (cls < 0 || sector < 0 || sector >= PFG_SECTORS) return;
  for_each_layer_node(cls, [](GraphNode& n) {
    n.flags &= static_cast<uint16_t>(~(GN_MARK | GN_CANDIDATE | GN_CANDIDATE_TESTED | GN_LINE_TESTED));
  });
  const int avoid = avoidance_nodes(cls, sector, Avoid_buffer);
  for (int i = 0; i < avoid; i++)
    Avoid_buffer[i]->flags &= static_cast<uint16_t>(~(GN_MARK | GN_CANDIDATE | GN_CANDIDATE_TESTED | GN_LINE_TESTED));

  // Which round of the growing square first holds each node.
  const uint32_t sectors = Path_graph.adjacency[sector] | (1u << sector);
  int total = 0;
  // Clearing keeps each vector's storage, so later calls seldom need to allocate.
  for (auto& r : Round_nodes) r.clear();
  auto round_of = [&](const PathPoint& q) {
    // Distance is the larger of the two axis offsets, which makes the box a square. An offset of
    // 12 gives ceil((12 - 5) / 5) = 2, the round whose box reaches 15. The last round reaches 95,
    // and nodes farther out get -1 and are left out.
    const float d = std::max(std::fabs(q.x - p.x), std::fabs(q.z - p.z));
    if (!(d <= VIS_BOX_START + VIS_BOX_GROWTH * VIS_LAST_ROUND)) return -1;
    return d <= VIS_BOX_START ? 0 : static_cast<int>(std::ceil((d - VIS_BOX_START) / VIS_BOX_GROWTH));
  };
  for (int s = 0; s < PFG_SECTORS; s++) {
    if (!(sectors & (1u << s))) continue;
    PathSector& S = Path_graph.sectors[cls][s];
    total += S.node_count;
    for (int i = 0; i < S.node_count; i++) {
      const int r = round_of(*S.nodes[i].point);
      if (r >= 0) Round_nodes[std::min(r, VIS_LAST_ROUND)].push_back(&S.nodes[i]);
    }
  }
  for (int i = 0; i < avoid; i++) {
    const int r = round_of(*Avoid_buffer[i]->point);
    if (r >= 0) Round_nodes[std::min(r, VIS_LAST_ROUND)].push_back(Avoid_buffer[i]);
  }
  // A small neighbourhood cannot supply a dozen nodes, so the target drops to the number in this
  // sector and those adjacent. Avoidance nodes are not in that number, though they do count as
  // candidates below.
  const int want = std::min(VIS_CANDIDATES, total);
  int candidates = 0;
  for (int round = 0; round <= VIS_LAST_ROUND; round++) {
    for (GraphNode* n : Round_nodes[round]) {
      if (n->sector != sector && !(n->flags & GN_AVOIDANCE)) {
        // A node beyond a portal counts only when a walk toward it really
        // passes into its sector.
        if (!(n->flags & GN_CANDIDATE_TESTED)) {
          n->flags |= GN_CANDIDATE_TESTED;
          if (point_walk_reaches(p, sector, *n->point, n->sector)) n->flags |= GN_CANDIDATE;
        }
        if (!(n->flags & GN_CANDIDATE)) continue;
      } else {
        n->flags |= GN_CANDIDATE;
      }
      candidates++;
    }
    // Checked only after a whole round, so nodes in the same round are treated alike and the count
    // may end above the target.
    if (candidates >= want) break;
  }
  for (auto& bucket : Round_nodes) {
    for (GraphNode* n : bucket) {
      if (!(n->flags & GN_CANDIDATE) || (n->flags & GN_LINE_TESTED)) continue;
      n->flags |= GN_LINE_TESTED;
      if (path_line_test(p, sector, *n->point, n->sector, mode)) n->flags |= GN_MARK;
    }
  }
}

namespace {

// Leaves GN_SEEN_FROM_START and GN_SEES_GOAL on the nodes for the search to read. Both ends are
// worked out through the same GN_MARK bit, so the start's result is moved to its own flag before
// the goal's pass runs.
void visibility_pass(const PathPoint& start, int start_sector, const PathPoint& goal, int goal_sector) {
  const int cls = path_current_size_class();
  constexpr uint16_t pass_flags = 0x7F | GN_SPARE;
  for_each_layer_node(cls, [](GraphNode& n) { n.flags &= static_cast<uint16_t>(~pass_flags); });
  const int avoid = avoidance_nodes(cls, -1, Avoid_buffer);
  for (int i = 0; i < avoid; i++) Avoid_buffer[i]->flags &= static_cast<uint16_t>(~pass_flags);
  const int mode = PATH_LINE_OBSTACLES | PATH_LINE_PROHIBIT;
  if (Precalc_vis_method) {
    // The sweep rewrites GN_MARK on every node of the layer, so the marks need no clearing between
    // the two calls, but the first result must be copied out before the second.
    determine_point_visibility(start, start_sector, mode);
    for_each_layer_node(cls, [](GraphNode& n) {
      if (n.flags & GN_MARK) n.flags |= GN_SEEN_FROM_START;
      else n.flags &= static_cast<uint16_t>(~GN_SEEN_FROM_START);
    });
    determine_point_visibility(goal, goal_sector, mode);
    for_each_layer_node(cls, [](GraphNode& n) {
      if (n.flags & GN_MARK) n.flags |= GN_SEES_GOAL;
      else n.flags &= static_cast<uint16_t>(~GN_SEES_GOAL);
    });
    return;
  }
  path_mark_visible_nodes(start, start_sector, mode);
  for_each_layer_node(cls, [](GraphNode& n) {
    if (n.flags & GN_MARK) n.flags = static_cast<uint16_t>((n.flags & ~GN_MARK) | GN_SEEN_FROM_START);
  });
  // avoidance_nodes is asked again at each test, so the buffer holds the list of the sector named
  // here while the loop reads it.
  for (int i = 0; i < avoidance_nodes(cls, start_sector, Avoid_buffer); i++) {
    GraphNode* n = Avoid_buffer[i];
    if (n->flags & GN_MARK) n->flags = static_cast<uint16_t>((n->flags & ~GN_MARK) | GN_SEEN_FROM_START);
  }
  path_mark_visible_nodes(goal, goal_sector, mode);
  for_each_layer_node(cls, [](GraphNode& n) {
    if (n.flags & GN_MARK) n.flags |= GN_SEES_GOAL;
  });
  for (int i = 0; i < avoidance_nodes(cls, goal_sector, Avoid_buffer); i++)
    if (Avoid_buffer[i]->flags & GN_MARK) Avoid_buffer[i]->flags |= GN_SEES_GOAL;
}

}  // namespace

// ---- A* ---------------------------------------------------------------------------------

bool path_astar_run(GraphNode* start, GraphNode* terminal, GraphNode* goal_entry, const PathPoint& goal,
                    int size_class, int* expanded) {
  const PathAvoidanceHooks& av = path_avoidance_hooks();
  GraphNode* extras_buf[MAX_EXTRA_NEIGHBOURS];
  // No node's serial is cleared first: an entry exists only once its node
  // was pushed in this search, which wrote the node's serial, so what a node
  // carries from an earlier search is never compared with anything. Clearing
  // them cost a pass over the whole layer for every search, however short.
  Open.clear();
  // Serials handed out begin at 1, which leaves 0 free to mean "already expanded".
  Next_serial = 0;
  if (++Search_id == 0) {
    // Wrapped: no node may carry the number of a search still to come.
    for (int cls = 0; cls < PFG_SIZE_CLASSES; cls++) {
      for_each_layer_node(cls, [](GraphNode& n) { n.search = 0; });
      for (int i = 0, n = avoidance_nodes(cls, -1, Avoid_buffer); i < n; i++) Avoid_buffer[i]->search = 0;
    }
    // 0 is what the cleared nodes now carry, so the running search must not use it as its number.
    Search_id = 1;
  }
  start->search = Search_id;
  GraphNode* cur = start;
  int count = 0;
  // Filled after the wrap handling, which uses the same buffer, and then kept for the whole
  // search.
  const int avoid = av.nodes ? avoidance_nodes(size_class, -1, Avoid_buffer) : 0;
  for (;;) {
    // The search ends when the terminal is taken off the open list, not when it is first reached,
    // since a cheaper way to it may still turn up in between.
    if (cur == terminal) {
      if (expanded) *expanded = count;
      return true;
    }
    count++;
    int extras = 0;
    // The goal entry takes the first extra slot, so a crowd of avoidance nodes cannot push it out
    // of the limit.
    if (goal_entry && (cur->flags & GN_SEES_GOAL)) extras_buf[extras++] = goal_entry;
    for (int i = 0; i < avoid && extras < MAX_EXTRA_NEIGHBOURS; i++) {
      GraphNode* a = Avoid_buffer[i];
      if (a->sector != cur->sector) continue;
      // The link is looked up from the avoidance node's side, so a graph node can reach it without
      // having it among its own links.
      for (int k = 0; k < a->link_count; k++) {
        if (a->links[k] == cur) {
          extras_buf[extras++] = a;
          break;
        }
      }
    }
    const int total = cur->link_count + extras;
    for (int i = 0; i < total; i++) {
      GraphNode* nb = i < cur->link_count ? cur->links[i] : extras_buf[i - cur->link_count];
      float g = cur->g + dist2d(*cur->point, *nb->point);
      if (nb != cur && av.edge_cost) {
        bool prohibited = false;
        const float penalty = av.edge_cost(cur, nb, &prohibited);
        if (prohibited) continue;
        g += penalty;
      }
      if (nb->search == Search_id) {
        // An equal cost does not replace the parent already set. A strictly cheaper one queues the
        // node again, even if it was already expanded.
        if (!(g < nb->g)) continue;  // its older open entry goes stale below
      }
      nb->search = Search_id;
      nb->parent = cur;
      nb->g = g;
      // The estimate is the plain distance to the goal, without penalties. From (0,0) to a
      // neighbour at (6,0) with the goal at (6,8), g is 6 and f is 14; a penalty of 2 makes them 8
      // and 16. It never overestimates as long as the hook's penalties are not negative.
      nb->f = g + dist2d(*nb->point, goal);
      // A node queued with serial 4 and later improved under serial 6 has two entries. The one
      // with 4 no longer matches when it comes up and is dropped.
      node_serial(nb) = ++Next_serial;
      Open.push_back({nb->f, Next_serial, nb});
      std::push_heap(Open.begin(), Open.end(), OpenOrder{});
    }
    cur = nullptr;
    while (!Open.empty()) {
      std::pop_heap(Open.begin(), Open.end(), OpenOrder{});
      const OpenEntry e = Open.back();
      Open.pop_back();
      if (node_serial(e.node) == e.serial) {
        cur = e.node;
        node_serial(cur) = 0;  // expanded: a later stale entry never matches
        break;
      }
    }
    if (!cur) {
      if (expanded) *expanded = count;
      return false;
    }
  }
}

// The next search adds one before use. Setting the largest 32-bit value makes that search take the
// wrap branch and run as number 1.
void path_astar_set_last_search(uint32_t number) { Search_id = number; }

PathNode* find_path(const vector& start3, int start_sector, vector& goal3, int goal_sector, int size_class,
                    float radius) {
  // The sector is selected before anything else because visibility_pass takes the size class from
  // path_current_size_class(), not from an argument.
  if (!path_sector_select(size_class, start_sector) || goal_sector < 0 || goal_sector >= PFG_SECTORS) return nullptr;
  const PathPoint start = path_point(start3);
  PathPoint goal = path_point(goal3);
  AreaTreeNode* start_leaf = path_point_walkable(start.x, start.z, start_sector);
  AreaTreeNode* goal_leaf = path_point_walkable(goal.x, goal.z, goal_sector);
  if (!goal_leaf) {
    if (!start_leaf) return nullptr;
    // Pull the goal back to the last wall of the start sector that the line
    // toward it crosses, a fiftieth of the line short of it.
    const PathSector& S = Path_graph.sectors[size_class][start_sector];
    // Stays at -1 when no wall is crossed, and then there is nothing to pull back to and no path.
    float best = -1.0f;
    for (SectorPolygon* p = S.polygons; p; p = p->next) {
      if (!(std::min(start.x, goal.x) <= p->max_x && std::max(start.x, goal.x) >= p->min_x &&
            std::min(start.z, goal.z) <= p->max_z && std::max(start.z, goal.z) >= p->min_z))
        continue;
      for (int i = 0; i < p->count; i++) {
        const int kind = path_segment_intersect(start, goal, *p->segments[i].a, *p->segments[i].b);
        if ((kind == PATH_ISECT_CROSS || kind == PATH_ISECT_AT_END) && Path_isect.t > best) best = Path_isect.t;
      }
    }
    if (best < 0.0f) return nullptr;
    const float t = best - GOAL_PULL_BACK;
    goal = {start.x + t * (goal.x - start.x), start.z + t * (goal.z - start.z)};
    goal3.x = goal.x;
    goal3.z = goal.z;
    goal_leaf = path_point_walkable(goal.x, goal.z, goal_sector);
    if (!goal_leaf) return nullptr;
  }
  // A goal on a sector border belongs to the side its portal says.
  const uint32_t adj = Path_graph.adjacency[goal_sector];
  for (int s = 0; s < PFG_SECTORS; s++) {
    if (!(adj & (1u << s)) || s == goal_sector) continue;
    if (!path_point_in_sector(vector{goal.x, 0.0f, goal.z}, size_class, s)) continue;
    goal_sector = path_portal_side(goal_sector, s, goal);
    goal_leaf = path_point_walkable(goal.x, goal.z, goal_sector);
    break;
  }

  PathNode* goal_node = path_node_new(vector{goal.x, goal3.y, goal.z}, goal_sector, nullptr);
  if (!goal_node) return nullptr;
  // Set before any other node is built, because each remaining distance is summed from this one.
  // It is what turns the length to the goal into the length to within the radius.
  goal_node->remaining = -radius;

  // The straight line is tested against the walls even when both ends share
  // a walkable leaf: a leaf is one record that many regions of the tree can
  // end in, so sharing it says nothing about the ground between them.
  const bool direct =
      path_line_test(start, start_sector, goal, goal_sector, PATH_LINE_OBSTACLES | PATH_LINE_PROHIBIT);
  // When only the avoidance test fails, the search still runs, with the straight line as one of
  // its choices, so that it can be weighed against a way round.
  if (direct && path_line_test(start, start_sector, goal, goal_sector, PATH_LINE_AVOID)) return goal_node;

  visibility_pass(start, start_sector, goal, goal_sector);
  const int avoid = avoidance_nodes(size_class, -1, Avoid_buffer);

  PathPoint start_pt = start, goal_pt = goal, goal_pt2 = goal;
  // The goal appears twice in the search: entry is the neighbour offered to nodes that see the
  // goal, and its only link leads to terminal at the same point, a step of length 0. Both live on
  // the stack for this call alone.
  GraphNode terminal{};
  terminal.point = &goal_pt2;
  terminal.sector = static_cast<uint16_t>(goal_sector);
  GraphNode* entry_links[1] = {&terminal};
  GraphNode entry{};
  entry.point = &goal_pt;
  entry.sector = static_cast<uint16_t>(goal_sector);
  entry.link_count = 1;
  entry.links = entry_links;
  GraphNode* start_links[MAX_START_LINKS];
  int links = 0;
  // Put in first so that the limit on start links cannot crowd out the straight line.
  if (direct) start_links[links++] = &entry;
  for (int s = 0; s < PFG_SECTORS && links < MAX_START_LINKS; s++) {
    PathSector& S = Path_graph.sectors[size_class][s];
    for (int i = 0; i < S.node_count && links < MAX_START_LINKS; i++)
      if (S.nodes[i].flags & GN_SEEN_FROM_START) start_links[links++] = &S.nodes[i];
  }
  for (int i = 0; i < avoid && links < MAX_START_LINKS; i++)
    if ((Avoid_buffer[i]->flags & GN_SEEN_FROM_START) && Avoid_buffer[i]->sector == start_sector)
      start_links[links++] = Avoid_buffer[i];
  GraphNode start_node{};
  start_node.point = &start_pt;
  start_node.sector = static_cast<uint16_t>(start_sector);
  // Being its own parent marks the start; build_path stops on reaching it, so the start point
  // itself is not part of the path.
  start_node.parent = &start_node;
  start_node.g = 0.0f;
  start_node.f = dist2d(start, goal);
  start_node.link_count = static_cast<int16_t>(links);
  start_node.links = start_links;

  if (!path_astar_run(&start_node, &terminal, &entry, goal, size_class, nullptr)) {
    // No path was built, so the goal node is the only pool node held here.
    path_free(goal_node);
    return nullptr;
  }
  PathNode* path = build_path(&terminal, &start_node, goal_node);
  // The temporary nodes die with this call; nothing may keep them as parents.
  entry.parent = terminal.parent = nullptr;
  if (!path) return nullptr;
  if (!Precalc_vis_method) smooth(path, start, start_sector);
  // Each direction is that of the leg arriving at the node, so the first is measured from the
  // start point. A leg from (0,0) to (3,4) gives (0.6, 0, 0.8), and a leg of no length gets (1, 0,
  // 0) so that the direction is still a unit vector.
  PathPoint prev = start;
  for (PathNode* n = path; n; n = n->next) {
    float dx = n->x - prev.x, dz = n->z - prev.z;
    const float len = std::sqrt(dx * dx + dz * dz);
    if (len > 0.0f) {
      dx /= len;
      dz /= len;
    } else {
      dx = 1.0f;
      dz = 0.0f;
    }
    n->dir_x = dx;
    n->dir_y = 0.0f;
    n->dir_z = dz;
    prev = {n->x, n->z};
  }
  // Smoothing dropped nodes: the distances still to go follow the new legs.
  int count = 0;
  // Collected into an array because the list links only forward, while the distances are summed
  // from the end. The last node keeps its value, the negative radius.
  PathNode* nodes[PATH_MAX_NODES];
  for (PathNode* n = path; n && count < PATH_MAX_NODES; n = n->next) nodes[count++] = n;
  for (int i = count - 2; i >= 0; i--)
    nodes[i]->remaining = dist2d({nodes[i]->x, nodes[i]->z}, {nodes[i + 1]->x, nodes[i + 1]->z}) +
                          nodes[i + 1]->remaining;
  return path;
}

// ---- Push out ----------------------------------------------------------------------------

bool path_push_out_of_obstacles(vector& p, int size_class, int sector) {
  PathSector* S = path_sector_get(size_class, sector);
  if (!S || !path_sector_select(size_class, sector)) return false;
  const PathSegment* used[2] = {nullptr, nullptr};
  PathPoint positions[2] = {{p.x, p.z}, {p.x, p.z}};
  bool moved = false;
  int uses = 0;
  for (int round = 0; round < PUSH_OUT_ROUNDS; round++) {
    const PathPoint at{p.x, p.z};
    const bool walkable = path_point_walkable(at.x, at.z, sector) != nullptr;
    const PathSegment* best = nullptr;
    PathPoint best_point{};
    float best_d = 0.0f;
    for (SectorPolygon* poly = S->polygons; poly; poly = poly->next) {
      // A walkable point can only be bothered by walls close by, so far polygons are skipped. A
      // point that is not walkable may be deep inside an obstacle, so every polygon is searched.
      if (walkable && !(at.x >= poly->min_x - 1.0f && at.x <= poly->max_x + 1.0f && at.z >= poly->min_z - 1.0f &&
                        at.z <= poly->max_z + 1.0f))
        continue;
      for (int i = 0; i < poly->count; i++) {
        const PathSegment* s = &poly->segments[i];
        // The last two walls used are passed over, so that in a corner the point is not sent back
        // and forth between the same pair.
        if (s == used[0] || s == used[1]) continue;
        const PathPoint q = path_nearest_on_segment(*s->a, *s->b, at);
        const float d = (q.x - at.x) * (q.x - at.x) + (q.z - at.z) * (q.z - at.z);
        if (!best || d < best_d) {
          best = s;
          best_d = d;
          best_point = q;
        }
      }
    }
    // best_d is a squared distance, hence the squared limit. For a point that is not walkable the
    // nearest wall is used at any distance.
    if (!best || (walkable && best_d >= PUSH_OUT_NEAR * PUSH_OUT_NEAR)) break;
    float dx = best->b->x - best->a->x, dz = best->b->z - best->a->z;
    const float len = std::sqrt(dx * dx + dz * dz);
    if (len <= 0.0f) break;
    // The wall's direction turned a quarter: a wall from (0,0) to (1,0) gives the normal (0,-1),
    // and PSEG_REVERSED turns it to (0,1).
    float nx = dz / len, nz = -dx / len;
    if (best->flags & PSEG_REVERSED) {
      nx = -nx;
      nz = -nz;
    }
    // Measured from the nearest point on the wall, not from where the point stood, so the result
    // is the same from either side of the wall.
    p.x = best_point.x + PUSH_OUT_DISTANCE * nx;
    p.z = best_point.z + PUSH_OUT_DISTANCE * nz;
    used[1] = used[0];
    used[0] = best;
    positions[1] = positions[0];
    positions[0] = {p.x, p.z};
    uses++;
    moved = true;
  }
  // Two or more pushes that still end off walkable ground suggest a gap too narrow for the full
  // distance, so the point goes midway between the last two positions.
  if (moved && uses >= 2 && !path_point_walkable(p.x, p.z, sector)) {
    p.x = 0.5f * (positions[0].x + positions[1].x);
    p.z = 0.5f * (positions[0].z + positions[1].z);
  }
  return moved;
}
