/*
 * Reads a level's pathfinding graph from its binary file into flat arrays and serves its sector
 * records. path_graph_load opens the file and hands the stream to path_graph_read, which sizes the
 * arrays from the stated counts and then walks the blocks strictly in file order, because later
 * blocks point into earlier ones. A Reader carries the stream, the first error and a fill mark for
 * the shared arrays, and each block claims its slice by advancing a mark. Store owns the records,
 * while Path_graph holds pointers into them, so reset_graph empties both together. The current
 * sector is shared module state, changed by path_sector_select and reset_graph.
 */
#include "Engine/ai/path_graph.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Engine/ai/path_search.h"
#include "quarn/bmpman/bmpman.h"
#include "quarn/os/error.h"
#include "quarn/os/timer.h"
#include "quarn/vfile/path_types.h"
#include "quarn/vfile/readstream.h"
#include "quarn/vfile/vfile.h"
#include "quarn/os/hook_tables.h"

PathGraph Path_graph;

namespace {

// The graph's arrays. Each is sized once per load from the header totals
// and never grows afterwards, so the pointers the records hold stay valid
// until the next load or free.
struct Storage {
  std::vector<PathPoint> points;
  std::vector<PathSegment> segments;
  std::vector<SectorPortal> portals;
  std::vector<int32_t> door_values;
  std::vector<SectorPolygon> polygons;
  // Holds graph nodes and local nodes of every sector and size class alike, so path_graph_frame
  // can reach them in one pass.
  std::vector<GraphNode> nodes;
  // Local links are claimed first, during the sector blocks, and graph-node links afterwards, from
  // the same array and under the same header total.
  std::vector<GraphNode*> links;
  std::vector<AreaTreeNode> tree;
  std::vector<GridBucket> buckets;
  std::vector<GridCell> cells;
  std::vector<PathSegment*> cell_refs;
};
Storage Store;

// Starts with null hooks, so callers here test a hook before calling it.
PathAvoidanceHooks Avoidance{};
HOOK_TABLE(PathAvoidanceHooks, Avoidance);
// Both are -1 when no sector is current. They are set and cleared as a pair, so testing either one
// is enough.
int Current_class = -1;
int Current_sector = -1;

// Header totals, by their place in the header.
enum {
  // The order is the file's order: each name indexes Path_graph.totals, so inserting or moving one
  // would make path_graph_read size the arrays from the wrong numbers. The ten names match
  // PFG_HEADER_TOTALS. The segment total is not among them; it follows the points.
  T_POOL16,
  T_POLYGONS,
  T_NODES,
  T_LINKS,
  T_SPARE,
  T_TREE,
  T_BUCKETS,
  T_CELLS,
  T_CELL_REFS,
  T_SPARE2,
};

// Wraps the stream with a sticky error: once `bad` is set, ok() and count_fits() keep returning
// false, so a caller may read several values in a row and check once before relying on them.
struct Reader {
  ReadStream& in;
  int size;
  const char* name;
  // Names the block being read and is printed by fail(), so it must be updated before a block's
  // first read or the message blames the wrong place.
  const char* section = "header";
  bool bad = false;
  // How much of each array later blocks may still take.
  size_t used_polygons = 0, used_nodes = 0, used_links = 0, used_tree = 0;
  // A mark moves only through take(). After a successful claim of n records the slice starts at
  // mark - n: with 5 used and 3 claimed the mark is 8 and the slice begins at 5.
  size_t used_buckets = 0, used_cells = 0, used_refs = 0, used_segments = 0;

  int remaining() const { return size - in.tell(); }
  bool fail(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  int32_t i32() { return in.read_int(); }
  float f32() { return in.read_float(); }
  uint16_t u16() { return in.read_ushort(); }
  uint8_t u8() { return in.read_ubyte(); }
  // Turns a stream error into a recorded failure. The read functions do not check for themselves,
  // so a value must not be used as an index or a size before this has passed.
  bool ok() {
    if (bad) return false;
    if (in.error() != 0) return fail("the file ends early");
    return true;
  }
  // A count of records of at least `min_bytes` each that the rest of the
  // file can still hold.
  bool count_fits(int32_t n, int min_bytes, const char* what) {
    // The count itself may come from a failed read, so the stream is checked before n is judged.
    if (!ok()) return false;
    // The product is taken in 64 bits: 500,000,000 segments of 12 bytes make 6,000,000,000, which
    // would overflow an int and could seem to fit.
    if (n < 0 || static_cast<int64_t>(n) * min_bytes > remaining())
      return fail("%s count %d does not fit the file", what, n);
    return true;
  }
  // Claims n records of an array already sized from its total. Refusing an excess here keeps the
  // later slice indexing in bounds, and the mark stays put on failure.
  bool take(size_t* used, size_t total, int32_t n, const char* what) {
    if (n < 0 || *used + static_cast<size_t>(n) > total)
      return fail("%s count %d exceeds the header total %zu", what, n, total);
    *used += static_cast<size_t>(n);
    return true;
  }
  bool skip(int64_t bytes) {
    // Since remaining() is an int, passing this test also makes the narrowing to int in the seek
    // lossless.
    if (bytes < 0 || bytes > remaining()) return fail("the file ends early");
    return in.seek(static_cast<int>(bytes), 1) == 0 || fail("the file ends early");
  }
  // Null means the failure has been recorded. Callers store the result unchecked and let the next
  // ok() refuse the file.
  PathPoint* point(int32_t i) {
    if (i < 0 || static_cast<size_t>(i) >= Store.points.size()) {
      fail("point index %d out of range", i);
      return nullptr;
    }
    return &Store.points[i];
  }
  PathSegment* segment(int32_t i, bool allow_null = false) {
    if (allow_null && i == -1) return nullptr;
    // Splits of the area tree may name segments of the last run, which is
    // read after the sectors: any index of the array will be filled by then.
    if (i < 0 || static_cast<size_t>(i) >= Store.segments.size()) {
      fail("segment index %d out of range", i);
      return nullptr;
    }
    return &Store.segments[i];
  }
};

// Keeps and prints just the first failure, since later ones are usually its consequences. It
// returns false in both cases, so callers can write `return r.fail(...)`. A reason longer than the
// buffer is cut short by vsnprintf.
bool Reader::fail(const char* fmt, ...) {
  if (bad) return false;
  bad = true;
  char why[200];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(why, sizeof why, fmt, ap);
  va_end(ap);
  std::printf("Pathfinding graph %s refused (%s): %s\n", name, section, why);
  return false;
}

// Assigning a fresh Storage releases the arrays, which leaves the pointers in Path_graph dangling
// until the memset clears them. The memset is valid because PathGraph is plain data. Clearing the
// selection makes path_sector_current return null until a sector is selected again.
void reset_graph() {
  Store = Storage{};
  std::memset(&Path_graph, 0, sizeof Path_graph);
  Current_class = Current_sector = -1;
}

// One segment run: count, then the segments, appended in file order.
bool read_segment_run(Reader& r, int32_t* first, int32_t* count) {
  // Each run continues where the previous one stopped, which is what gives segments their
  // file-wide numbers. If the first run has 4 segments and a polygon's run has 3, the polygon gets
  // first = 4 and owns segments 4 to 6.
  const int32_t n = r.i32();
  if (!r.count_fits(n, 12, "segment")) return false;
  if (!r.take(&r.used_segments, Store.segments.size(), n, "segment")) return false;
  *first = static_cast<int32_t>(r.used_segments) - n;
  *count = n;
  for (int32_t i = 0; i < n; i++) {
    PathSegment& s = Store.segments[*first + i];
    s.a = r.point(r.i32());
    s.b = r.point(r.i32());
    s.flags = r.u16();
    // The file stores 16 bits but only the low byte is kept: 0x0105 becomes door 5.
    s.door = static_cast<uint8_t>(r.u16() & 0xFF);
    s.stamp = 0;
    if (!r.ok()) return false;
  }
  return true;
}

// Reads one sector's polygons, nodes, local nodes, spare block and area tree. Graph nodes leave
// here with a link count but no links, because their targets may lie in sectors not read yet;
// path_graph_read fills those in at the end.
bool read_sector_block(Reader& r, int cls, int sec) {
  PathSector& S = Path_graph.sectors[cls][sec];
  // a. Polygons.
  r.section = "polygons";
  const int32_t polys = r.i32();
  // 20 bytes is the smallest polygon: a run count of 4 bytes and four floats, with no segments.
  if (!r.count_fits(polys, 20, "polygon") || !r.take(&r.used_polygons, Store.polygons.size(), polys, "polygon"))
    return false;
  SectorPolygon* prev = nullptr;
  for (int32_t i = 0; i < polys; i++) {
    SectorPolygon& p = Store.polygons[r.used_polygons - polys + i];
    int32_t first = 0, count = 0;
    if (!read_segment_run(r, &first, &count)) return false;
    p.count = count;
    p.segments = count > 0 ? &Store.segments[first] : nullptr;
    p.min_x = r.f32();
    p.max_x = r.f32();
    // In the file the z maximum comes before the minimum, unlike the x pair. Swapping these two
    // reads would turn the box inside out for compute_bounds.
    p.max_z = r.f32();
    p.min_z = r.f32();
    p.next = nullptr;
    // Chains the polygons in file order. With no polygons the head keeps the null from
    // reset_graph.
    if (prev) prev->next = &p;
    else S.polygons = &p;
    prev = &p;
    if (!r.ok()) return false;
  }
  load_progress_tick();

  // b. Graph nodes; their links come at the end of the file.
  r.section = "graph nodes";
  const int32_t nodes = r.i32();
  // 9 bytes is a free node: point index, link count and the flag byte. A bounded node adds two
  // segment indices and takes 17.
  if (!r.count_fits(nodes, 9, "graph node") || !r.take(&r.used_nodes, Store.nodes.size(), nodes, "graph node"))
    return false;
  S.node_count = nodes;
  S.nodes = nodes > 0 ? &Store.nodes[r.used_nodes - nodes] : nullptr;
  for (int32_t i = 0; i < nodes; i++) {
    GraphNode& n = S.nodes[i];
    n.point = r.point(r.i32());
    const int32_t links = r.i32();
    // Checked before the cast to int16_t, where 32768 would turn negative. The ok() test first
    // lets a short file be reported as such and not as a bad link count.
    if (r.ok() && (links < 0 || links > PFG_MAX_LINKS)) return r.fail("node %d has %d links", i, links);
    n.link_count = static_cast<int16_t>(links);
    n.sector = static_cast<uint16_t>(sec);
    if (r.u8() != 0) {
      // A free node has no segment indices in the file, so nothing more is read. Its seg1 and seg2
      // stay null from the zeroed array.
      n.flags = GN_FREE;
    } else {
      n.seg1 = r.segment(r.i32());
      n.seg2 = r.segment(r.i32());
    }
    if (!r.ok()) return false;
  }

  // c. Local nodes, linked within the sector.
  r.section = "local nodes";
  const int32_t locals = r.i32();
  // Locals are claimed from the same array straight after the graph nodes. For a first sector with
  // 5 nodes and 3 locals, the nodes take 0 to 4 and the locals 5 to 7.
  if (!r.count_fits(locals, 8, "local node") || !r.take(&r.used_nodes, Store.nodes.size(), locals, "local node"))
    return false;
  S.local_count = locals;
  S.locals = locals > 0 ? &Store.nodes[r.used_nodes - locals] : nullptr;
  for (int32_t i = 0; i < locals; i++) {
    GraphNode& n = S.locals[i];
    n.point = r.point(r.i32());
    n.sector = static_cast<uint16_t>(sec);
    const int32_t links = r.i32();
    if (!r.count_fits(links, 4, "local link")) return false;
    if (links > PFG_MAX_LINKS) return r.fail("local node %d has %d links", i, links);
    if (!r.take(&r.used_links, Store.links.size(), links, "local link")) return false;
    n.link_count = static_cast<int16_t>(links);
    n.links = links > 0 ? &Store.links[r.used_links - links] : nullptr;
    for (int32_t k = 0; k < links; k++) {
      const int32_t target = r.i32();
      if (r.ok() && (target < 0 || target >= locals)) return r.fail("local link %d out of range", target);
      // A target may come later in the list than this node. That works because the records already
      // have their final addresses, even if not yet filled.
      n.links[k] = &S.locals[target];
    }
    if (!r.ok()) return false;
  }
  load_progress_tick();

  // d. A block nothing uses: stepped over, but its sizes are still checked.
  r.section = "spare block";
  // Each entry is 8 fixed bytes, a count of 4-byte values and a count of 2-byte values, so its
  // length varies and the counts must be read to find the next entry.
  const int32_t spare = r.i32();
  if (!r.count_fits(spare, 16, "spare entry")) return false;
  for (int32_t i = 0; i < spare; i++) {
    if (!r.skip(8)) return false;
    const int32_t k = r.i32();
    if (!r.count_fits(k, 4, "spare value") || !r.skip(int64_t(k) * 4)) return false;
    const int32_t m = r.i32();
    if (!r.count_fits(m, 2, "spare value") || !r.skip(int64_t(m) * 2)) return false;
  }

  // e. Area tree.
  r.section = "area tree";
  const int32_t tree = r.i32();
  if (!r.count_fits(tree, 16, "area tree") || !r.take(&r.used_tree, Store.tree.size(), tree, "area tree record"))
    return false;
  S.tree_count = tree;
  S.tree = tree > 0 ? &Store.tree[r.used_tree - tree] : nullptr;
  for (int32_t i = 0; i < tree; i++) {
    AreaTreeNode& t = S.tree[i];
    t.kind = r.i32();
    // The kind decides what this number indexes: a point for an x split, a segment for a segment
    // split. For a walkable record it is read only to keep the stream in step.
    const int32_t ref = r.i32();
    if (!r.ok()) return false;
    if (t.kind == AREA_SPLIT_X) t.point = r.point(ref);
    else if (t.kind == AREA_SPLIT_SEGMENT) t.segment = r.segment(ref);
    else if (t.kind != AREA_WALKABLE) return r.fail("tree record %d has kind %d", i, t.kind);
    const int32_t below = r.i32(), above = r.i32();
    if (!r.ok()) return false;
    // A child before its parent could make the walk go round for ever.
    for (int32_t c : {below, above}) {
      // -1 stands for no child. In a tree of 5 records, record 2 may name 3, 4 or -1; naming 2 or
      // less is refused.
      if (c != -1 && (c <= i || c >= tree)) return r.fail("tree record %d has child %d", i, c);
    }
    t.below = below >= 0 ? &S.tree[below] : nullptr;
    t.above = above >= 0 ? &S.tree[above] : nullptr;
  }
  load_progress_tick();
  return r.ok();
}

// Reads one sector's segment lookup grid as buckets of cells. It runs after the last segment run,
// so the segments its cells refer to have been read.
bool read_grid(Reader& r, SectorGrid& G) {
  r.section = "grid";
  G.origin_x = r.f32();
  G.value2 = r.f32();
  G.origin_z = r.f32();
  G.value4 = r.f32();
  G.cell_width = r.f32();
  G.cell_depth = r.f32();
  G.columns = r.i32();
  G.rows = r.i32();
  G.bucket_count = r.i32();
  G.value5 = r.i32();
  if (!r.ok()) return false;
  // Cell keys are row * columns + column in 32 bits. A grid of 65536 x 32768 has 2147483648 cells,
  // one more than INT32_MAX, and is refused.
  if (G.columns < 0 || G.rows < 0 || static_cast<int64_t>(G.columns) * G.rows > INT32_MAX)
    return r.fail("grid of %d x %d cells", G.columns, G.rows);
  // The comparison is written as a negated `> 0` so that a NaN size fails too. A grid without
  // buckets skips the test, so its cell size may be zero.
  if (G.bucket_count > 0 && !(G.cell_width > 0.0f && G.cell_depth > 0.0f && std::isfinite(G.cell_width) &&
                              std::isfinite(G.cell_depth) && std::isfinite(G.origin_x) && std::isfinite(G.origin_z)))
    return r.fail("grid cells of %g x %g", G.cell_width, G.cell_depth);
  if (!r.count_fits(G.bucket_count, 2, "grid bucket") ||
      !r.take(&r.used_buckets, Store.buckets.size(), G.bucket_count, "grid bucket"))
    return false;
  G.buckets = G.bucket_count > 0 ? &Store.buckets[r.used_buckets - G.bucket_count] : nullptr;
  for (int32_t b = 0; b < G.bucket_count; b++) {
    GridBucket& B = G.buckets[b];
    const int32_t entries = r.u16();
    if (!r.count_fits(entries, 6, "grid cell") || !r.take(&r.used_cells, Store.cells.size(), entries, "grid cell"))
      return false;
    B.count = static_cast<uint16_t>(entries);
    B.entries = entries > 0 ? &Store.cells[r.used_cells - entries] : nullptr;
    for (int32_t e = 0; e < entries; e++) {
      GridCell& C = B.entries[e];
      C.key = r.i32();
      const int32_t refs = r.u16();
      if (!r.count_fits(refs, 4, "cell segment") ||
          !r.take(&r.used_refs, Store.cell_refs.size(), refs, "cell segment reference"))
        return false;
      C.count = static_cast<uint16_t>(refs);
      C.segments = refs > 0 ? &Store.cell_refs[r.used_refs - refs] : nullptr;
      // A bad index stores null and marks the reader, and the check after the loop then refuses
      // the file.
      for (int32_t k = 0; k < refs; k++) C.segments[k] = r.segment(r.i32());
      if (!r.ok()) return false;
    }
  }
  return true;
}

// Merges the polygon boxes of every size class and sector. Without polygons the bounds stay all
// zero.
void compute_bounds() {
  PathBounds b{0.0f, 0.0f, 0.0f, 0.0f};
  bool any = false;
  for (auto& cls : Path_graph.sectors) {
    for (PathSector& s : cls) {
      for (SectorPolygon* p = s.polygons; p; p = p->next) {
        // The first polygon seeds the box. Growing from the zeros instead would pull in the
        // origin: a lone polygon from x 100 to 200 would report 0 to 200.
        if (!any) b = {p->min_x, p->max_x, p->min_z, p->max_z};
        any = true;
        b.min_x = std::fmin(b.min_x, p->min_x);
        b.max_x = std::fmax(b.max_x, p->max_x);
        b.min_z = std::fmin(b.min_z, p->min_z);
        b.max_z = std::fmax(b.max_z, p->max_z);
      }
    }
  }
  Path_graph.bounds = b;
}

// Gives an array its final length with zeroed records. The zeros matter: fields the file leaves
// out, such as a free node's segments or a node's search state, are never written by the block
// readers.
template <typename T>
bool size_array(Reader& r, std::vector<T>& v, int32_t total, int min_bytes, const char* what) {
  // Every record of an array takes at least `min_bytes` of the file, so a
  // total the file cannot hold is refused before anything is allocated.
  if (total < 0 || static_cast<int64_t>(total) * min_bytes > r.size)
    return r.fail("header total of %s %d does not fit the file", what, total);
  v.assign(static_cast<size_t>(total), T{});
  return true;
}

}  // namespace

// Copies the table, so changing the caller's struct afterwards has no effect here.
void path_set_avoidance_hooks(const PathAvoidanceHooks& hooks) { Avoidance = hooks; }
const PathAvoidanceHooks& path_avoidance_hooks() { return Avoidance; }

// Does the whole parse. Once the arrays are sized, `good` gates each later stage, so the first
// failure falls through to a single reset and a refused file leaves no partial graph behind.
int path_graph_read(ReadStream& in, int size, const char* name) {
  reset_graph();
  Reader r{in, size, name};
  const int32_t version = r.i32();
  // Tested before the version, so a file too short to hold one counts as damaged and not as
  // obsolete.
  if (!r.ok()) return PFG_ERR_DAMAGED;
  if (version != PFG_VERSION) {
    std::printf("Pathfinding graph data is obsolete.  Continuing without pathfinding data\n");
    return 1;
  }
  r.i32();  // carries nothing
  int32_t* T = Path_graph.totals;
  for (int i = 0; i < PFG_HEADER_TOTALS; i++) T[i] = r.i32();
  r.section = "points";
  const int32_t P = r.i32();
  if (!r.count_fits(P, 8, "point")) return PFG_ERR_DAMAGED;
  // Points come first because segments, portals and nodes resolve point indices on reading. The
  // vector must not be resized after this, as they keep pointers into it.
  Store.points.resize(static_cast<size_t>(P));
  for (PathPoint& p : Store.points) {
    p.x = r.f32();
    p.z = r.f32();
  }
  r.section = "header";
  const int32_t S = r.i32();
  // The file's records are larger than these floors, so a total that passes
  // cannot make the load allocate more than a few times the file's size.
  if (!r.ok() || !size_array(r, Store.segments, S, 12, "segments") ||
      !size_array(r, Store.polygons, T[T_POLYGONS], 20, "polygons") ||
      !size_array(r, Store.nodes, T[T_NODES], 8, "nodes") || !size_array(r, Store.links, T[T_LINKS], 4, "links") ||
      !size_array(r, Store.tree, T[T_TREE], 16, "area tree records") ||
      !size_array(r, Store.buckets, T[T_BUCKETS], 2, "grid buckets") ||
      !size_array(r, Store.cells, T[T_CELLS], 6, "grid cells") ||
      !size_array(r, Store.cell_refs, T[T_CELL_REFS], 4, "cell segment references")) {
    reset_graph();
    return PFG_ERR_DAMAGED;
  }

  bool good = true;
  r.section = "first segment run";
  int32_t first = 0, count = 0;
  // Only the advance of the segment mark matters here; `first` and `count` are not used
  // afterwards.
  good = read_segment_run(r, &first, &count);

  if (good) {
    r.section = "portals";
    const int32_t portals = r.i32();
    good = r.count_fits(portals, 16, "portal");
    if (good) Store.portals.resize(static_cast<size_t>(portals));
    for (int32_t i = 0; good && i < portals; i++) {
      SectorPortal& p = Store.portals[i];
      p.a = r.point(r.i32());
      p.b = r.point(r.i32());
      p.sector_a = r.i32();
      p.sector_b = r.i32();
      p.next = i + 1 < portals ? &Store.portals[i + 1] : nullptr;
      good = r.ok();
      if (good && (p.sector_a < 0 || p.sector_a >= PFG_SECTORS || p.sector_b < 0 || p.sector_b >= PFG_SECTORS))
        good = r.fail("portal %d joins sectors %d and %d", i, p.sector_a, p.sector_b);
      if (good) {
        // Adjacency is kept symmetric, one bit per neighbour. A portal joining sectors 3 and 7
        // sets bit 7 in entry 3 and bit 3 in entry 7. The 20 sectors fit the 32-bit mask, and the
        // range test above keeps the shift valid.
        Path_graph.adjacency[p.sector_a] |= 1u << p.sector_b;
        Path_graph.adjacency[p.sector_b] |= 1u << p.sector_a;
      }
    }
    Path_graph.portal_count = static_cast<int32_t>(Store.portals.size());
    Path_graph.portals = Store.portals.empty() ? nullptr : &Store.portals[0];
  }

  if (good) {
    r.section = "door lists";
    const int32_t total = r.i32();
    good = r.count_fits(total, 4, "door value");
    if (good) Store.door_values.resize(static_cast<size_t>(total));
    size_t used = 0;
    // One list per sector, sliced from a common array. The mark is local because no other block
    // takes door values.
    for (int s = 0; good && s < PFG_SECTORS; s++) {
      const int32_t n = r.i32();
      good = r.count_fits(n, 4, "door value") && r.take(&used, Store.door_values.size(), n, "door list");
      if (!good) break;
      Path_graph.door_list_count[s] = n;
      Path_graph.door_lists[s] = n > 0 ? &Store.door_values[used - n] : nullptr;
      for (int32_t k = 0; k < n; k++) Path_graph.door_lists[s][k] = r.i32();
      good = r.ok();
    }
  }

  for (int c = 0; good && c < PFG_SIZE_CLASSES; c++)
    for (int s = 0; good && s < PFG_SECTORS; s++) good = read_sector_block(r, c, s);

  if (good) {
    r.section = "last segment run";
    good = read_segment_run(r, &first, &count);
  }
  for (int c = 0; good && c < PFG_SIZE_CLASSES; c++)
    for (int s = 0; good && s < PFG_SECTORS; s++) good = read_grid(r, Path_graph.sectors[c][s].grid);

  for (int c = 0; good && c < PFG_SIZE_CLASSES; c++) {
    r.section = "links";
    for (int s = 0; good && s < PFG_SECTORS; s++) {
      PathSector& S = Path_graph.sectors[c][s];
      for (int32_t i = 0; good && i < S.node_count; i++) {
        GraphNode& n = S.nodes[i];
        const int32_t links = n.link_count;
        // The counts were read with the nodes, long before, so they are tested here against what
        // is left of the file.
        good = r.count_fits(links, 6, "link") && r.take(&r.used_links, Store.links.size(), links, "link");
        if (!good) break;
        n.links = links > 0 ? &Store.links[r.used_links - links] : nullptr;
        for (int32_t k = 0; good && k < links; k++) {
          const int target_sector = r.u16();
          const int32_t target = r.i32();
          good = r.ok();
          // A target is looked up in the same size class `c`, which keeps links from crossing
          // classes. Its sector must have been read for node_count to be valid, hence this late
          // pass.
          if (good && (target_sector >= PFG_SECTORS || target < 0 ||
                       target >= Path_graph.sectors[c][target_sector].node_count))
            good = r.fail("node %d of sector %d links to node %d of sector %d", i, s, target, target_sector);
          if (good) n.links[k] = &Path_graph.sectors[c][target_sector].nodes[target];
        }
      }
    }
  }
  // Reader::segment accepts any index inside the array, even one not filled yet. Requiring the
  // runs to fill it exactly ensures no accepted index leads to a segment with null end points.
  if (good && r.used_segments != Store.segments.size()) {
    r.section = "segments";
    good = r.fail("the runs hold %zu of %zu segments", r.used_segments, Store.segments.size());
  }
  if (good) {
    r.section = "trailing points";
    // A block as long as the point array closes the file. It is not loaded, but it must be present
    // in full.
    good = r.skip(int64_t(P) * 8) && r.ok();
  }
  if (!good) {
    reset_graph();
    return PFG_ERR_DAMAGED;
  }
  Path_graph.point_count = P;
  Path_graph.points = P > 0 ? Store.points.data() : nullptr;
  Path_graph.segment_count = S;
  Path_graph.segments = S > 0 ? Store.segments.data() : nullptr;
  // Counts the records in Store only; the fixed-size Path_graph itself is not included.
  Path_graph.memory_bytes = static_cast<uint32_t>(
      Store.points.size() * sizeof(PathPoint) + Store.segments.size() * sizeof(PathSegment) +
      Store.portals.size() * sizeof(SectorPortal) + Store.door_values.size() * 4 +
      Store.polygons.size() * sizeof(SectorPolygon) + Store.nodes.size() * sizeof(GraphNode) +
      Store.links.size() * sizeof(GraphNode*) + Store.tree.size() * sizeof(AreaTreeNode) +
      Store.buckets.size() * sizeof(GridBucket) + Store.cells.size() * sizeof(GridCell) +
      Store.cell_refs.size() * sizeof(PathSegment*));
  Path_graph.loaded = true;
  compute_bounds();
  return 0;
}

// Drops the old graph before looking for the new file, so a level without one does not keep its
// predecessor's.
int path_graph_load(const char* level_name) {
  // Runs while the old graph still exists, before reset_graph releases the nodes.
  if (Avoidance.reset) Avoidance.reset();
  path_pool_reset();
  reset_graph();
  char base[VFILE_MAX_PATH];
  char name[VFILE_MAX_PATH];
  vfile_strip_extension(base, level_name);
  vfile_make_name(name, base, ".pfg");
  FileHandle fh;
  const int rc = fh.open(name, VF_READ, Internal_path_type);
  if (rc == VF_ERR_NOT_FOUND) {
    fh.close();
    return 0;
  }
  if (rc != VF_OK) CRITICAL_ERROR("Couldn't open pathfinding graph data file %s", name);
  const int size = fh.size();
  ReadStream in;
  in.open_file(&fh);
  const int result = path_graph_read(in, size, name);
  // Another version counts as having no graph, so the caller sees success with Path_graph.loaded
  // false.
  if (result == 1) {
    fh.close();
    return 0;
  }
  if (result != 0) {
    // The file's error is fetched before closing and takes precedence, so a read failure is
    // reported as itself and not as a damaged graph.
    const int err = fh.error();
    fh.close();
    return err != 0 ? err : result;
  }
  std::printf("PFG memory size: %d\n", static_cast<int>(Path_graph.memory_bytes));
  std::fflush(stdout);
  const int close_rc = fh.close();
  // A failed close discards the finished graph, so a nonzero result goes with an empty one.
  if (close_rc != 0) reset_graph();
  return close_rc;
}

// Here the hook runs after the arrays are gone, so it must not follow pointers to graph nodes.
void path_graph_free() {
  reset_graph();
  if (Avoidance.free) Avoidance.free();
}

// An out-of-range request also drops the previous selection, so a caller that ignores the result
// gets null from path_sector_current and not a stale sector.
bool path_sector_select(int size_class, int sector) {
  if (size_class < 0 || size_class >= PFG_SIZE_CLASSES || sector < 0 || sector >= PFG_SECTORS) {
    Current_class = Current_sector = -1;
    return false;
  }
  Current_class = size_class;
  Current_sector = sector;
  return true;
}

// Needs no test of its own: with nothing selected the indices are -1 and path_sector_get returns
// null.
PathSector* path_sector_current() { return path_sector_get(Current_class, Current_sector); }
int path_current_size_class() { return Current_class; }
int path_current_sector() { return Current_sector; }

// Does not depend on a loaded graph: a valid pair then yields a zeroed record with no nodes. The
// address stays the same across loads while the contents change.
PathSector* path_sector_get(int size_class, int sector) {
  if (size_class < 0 || size_class >= PFG_SIZE_CLASSES || sector < 0 || sector >= PFG_SECTORS) return nullptr;
  return &Path_graph.sectors[size_class][sector];
}

void path_graph_frame() {
  // Keeps the two flags that describe the node and drops the working marks: 0x8C becomes 0x80. The
  // search fields, such as parent and open_serial, are left alone.
  for (GraphNode& n : Store.nodes) n.flags &= static_cast<uint16_t>(GN_FREE | GN_AVOIDANCE);
}
