/*
 * Keeps the global object list and the handle table, and runs the object frame. game_object::setup
 * links an object at the list's tail and gives it a table entry; deinit undoes both, so its old
 * handle stops resolving. Ground items add a pool whose free entries are told by their type, and
 * reach floor and containers through installed hooks. objects_frame tears down marked objects
 * before it runs the steps of the other subsystems.
 */
#include "Engine/Objects/objects.h"

#include <strings.h>

#include "Engine/Objects/containers.h"
#include "Engine/Objects/items.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/ai/ai_driver.h"
#include "quarn/os/error.h"
#include "quarn/os/hook_tables.h"

CooldownRecord Cooldowns[NUM_COOLDOWN_RECORDS];

namespace {

// One entry of the handle table, on either the free or the used ring.
struct object_handle {
  object_handle* next = nullptr;
  object_handle* prev = nullptr;
  // Null while the entry is on the free ring.
  game_object* object = nullptr;
};

object_handle Handles[MAX_OBJECTS];
object_handle Free_ring;  // sentinels
object_handle Used_ring;
bool Initialised = false;
int Object_count = 0;
int Next_generation = 1;
bool (*Host_query)() = nullptr;
HOOK_SINGLE(Host_query);

// The sentinel of the object list: never in a pool.
game_object& list_head() {
  static game_object head;
  // Runs once, on first use: the head points at itself, which is how an empty list looks.
  static bool linked = (head.next = head.prev = &head, true);
  (void)linked;
  return head;
}

ground_item Ground_items[MAX_GROUND_ITEMS];
GroundFloorProbe Floor_probe = nullptr;
HOOK_SINGLE(Floor_probe);
GroundContainerOps Container_ops;
HOOK_TABLE(GroundContainerOps, Container_ops);
ObjectFrameSteps Frame_steps;
HOOK_TABLE(ObjectFrameSteps, Frame_steps);

void ring_init(object_handle& ring) { ring.next = ring.prev = &ring; }

void ring_unlink(object_handle* e) {
  e->prev->next = e->next;
  e->next->prev = e->prev;
  e->next = e->prev = nullptr;
}

// The entry must be on no ring: its old neighbours are not mended here.
void ring_append(object_handle& ring, object_handle* e) {
  e->prev = ring.prev;
  e->next = &ring;
  ring.prev->next = e;
  ring.prev = e;
}

// Takes the entry at the front of the free ring, while deinit puts entries back at the tail, so a
// freed slot waits as long as possible before reuse. Slot 5 with generation 7 gives handle 7005,
// and 7005 % 1000 finds the slot again.
int32_t allocate_handle(game_object* o) {
  if (!Initialised) objects_init();
  object_handle* e = Free_ring.next;
  if (e == &Free_ring) critical_error_fmt("objects", 0, "No more free objects.  Please increase MAX_OBJECTS");
  ring_unlink(e);
  ring_append(Used_ring, e);
  e->object = o;
  const int32_t slot = static_cast<int32_t>(e - Handles);
  // The counter wraps after 2,147,482, not 2,147,483: with the larger value
  // slots 648 and above would make handles beyond INT32_MAX, negative and
  // unreachable. The largest handle is now 2,147,482,999.
  const int64_t handle = slot + 1000LL * Next_generation;
  Next_generation = Next_generation >= MAX_GENERATION - 1 ? 1 : Next_generation + 1;
  o->handle = static_cast<int32_t>(handle);
  o->net_handle = (Host_query && Host_query()) ? o->handle : -1;
  return o->handle;
}

}  // namespace

// Empties list and table without tearing any object down. The generation counter is left alone, so
// handles from before do not match the ones given out next.
void objects_init() {
  game_object& head = list_head();
  head.next = head.prev = &head;
  ring_init(Free_ring);
  ring_init(Used_ring);
  for (object_handle& e : Handles) {
    e.object = nullptr;
    ring_append(Free_ring, &e);
  }
  Object_count = 0;
  Initialised = true;
  containers_reset();
}

void game_object::setup(int object_type) {
  type = object_type;
  handle = 0;
  flags = 0;
  placement = nullptr;
  offset = vector(0.0f, 0.0f, 0.0f);
  // Must come before the linking: left to allocate_handle, a first init would empty the list again
  // and lose this object.
  if (!Initialised) objects_init();
  game_object& head = list_head();
  prev = head.prev;
  next = &head;
  head.prev->next = this;
  head.prev = this;
  Object_count++;
  allocate_handle(this);
}

void game_object::deinit() {
  // Cleared links mark an object already off the list, so a second teardown does not lower the
  // count twice.
  if (next && prev) {
    prev->next = next;
    next->prev = prev;
    next = prev = nullptr;
    Object_count--;
  }
  // The entry is found by object pointer, not by handle.
  for (object_handle* e = Used_ring.next; e && e != &Used_ring; e = e->next) {
    if (e->object != this) continue;
    ring_unlink(e);
    ring_append(Free_ring, e);
    e->object = nullptr;
    break;
  }
}

game_object* objects_first() {
  game_object& head = list_head();
  return head.next == &head ? nullptr : head.next;
}

game_object* objects_next(game_object* o) {
  game_object& head = list_head();
  return !o || o->next == &head ? nullptr : o->next;
}

int objects_count() { return Object_count; }
int objects_next_generation() { return Next_generation; }
void objects_set_next_generation(int generation) {
  Next_generation = (generation >= 1 && generation < MAX_GENERATION) ? generation : 1;
}
void objects_set_host_query(bool (*query)()) { Host_query = query; }

// The slot alone is not enough: if slot 5 was reused as 9005, a kept 7005 reaches the new object,
// differs from its handle and yields null.
game_object* obj_from_handle(int32_t handle) {
  if (handle == -1 || !Initialised) return nullptr;
  const int slot = handle % 1000;
  if (slot < 0) return nullptr;
  game_object* o = Handles[slot].object;
  if (!o || o->handle != handle) return nullptr;
  return o;
}

// A dead creature's handle still resolves in obj_from_handle but gives null here, since its type
// is then one of the dead ones.
game_object* obj_living_entity_from_handle(int32_t handle) {
  game_object* o = obj_from_handle(handle);
  return obj_is_living_entity(o) ? o : nullptr;
}

void objects_delete_pending() {
  if (!Initialised) objects_init();
  game_object& head = list_head();
  for (game_object* o = head.next; o != &head;) {
    // Read before the teardown, which clears o's links.
    game_object* next = o->next;
    if (o->flags & OF_DELETE) o->deinit();
    o = next;
  }
}

void objects_reset_all() {
  if (!Initialised) objects_init();
  game_object& head = list_head();
  while (head.next != &head) {
    game_object* o = head.next;
    o->deinit();
    // A teardown that leaves the object linked would loop for ever.
    if (head.next == o) o->game_object::deinit();
  }
  // Comes last, because tearing down ground items still frees their items.
  item_pool_init();
}

void ground_item_set_floor_probe(GroundFloorProbe probe) { Floor_probe = probe; }
GroundFloorProbe ground_item_floor_probe() { return Floor_probe; }
void ground_item_set_container_ops(const GroundContainerOps& ops) { Container_ops = ops; }

// The item instance is freed along with its ground item. The container is told first, while the
// item is still in place.
void ground_item::deinit() {
  if (container && Container_ops.remove_item) Container_ops.remove_item(container, this);
  container = nullptr;
  item_free(item);
  item = nullptr;
  quantity = 0;
  // Makes the entry available to ground_item_drop again.
  type = OBJ_FREE;
  game_object::deinit();
}

bool ground_item::is_gold() const {
  return item && item->info && item->info->name && strcasecmp(item->info->name, "gold") == 0;
}

// On null the item has been neither stored nor freed and stays with the caller.
ground_item* ground_item_drop(item_instance* item, const vector& pos, const matrix& orient, int quantity, int tag,
                              int sector) {
  ground_item* g = nullptr;
  for (ground_item& candidate : Ground_items) {
    if (candidate.type == OBJ_FREE) {
      g = &candidate;
      break;
    }
  }
  if (!g) return nullptr;
  g->setup(OBJ_GROUND_ITEM);
  g->item = item;
  g->tag = tag;
  g->quantity = quantity;
  g->container = nullptr;
  g->pos = pos;
  g->orient = orient;
  // Set after setup, which zeroes the flags.
  g->flags |= OF_ACTIVE;
  g->floor_mesh = -1;
  float height = 0.0f;
  int mesh = -1;
  if (Floor_probe) {
    // The given sector is tried first, then any mesh. If both miss, the item stays at pos with
    // floor_mesh -1.
    bool hit = sector >= 0 && Floor_probe(pos, sector, &height, &mesh);
    if (!hit) hit = Floor_probe(pos, -1, &height, &mesh);
    if (hit) {
      g->pos.y = height;
      g->floor_mesh = mesh;
    }
  }
  return g;
}

// A returned bag does not prove that the item was placed: dropped receives null when no ground
// item was free.
container_object* ground_item_drop_in_bag(item_instance* item, const vector& pos, const matrix& orient,
                                          int quantity, int tag, int sector, ground_item** dropped) {
  container_object* bag = Container_ops.create ? Container_ops.create(pos, 0) : nullptr;
  ground_item* g = ground_item_drop(item, pos, orient, quantity, tag, sector);
  if (dropped) *dropped = g;
  // No free container: the items lie loose rather than vanish.
  if (!bag || !g) return bag;
  if (Container_ops.add_item) Container_ops.add_item(bag, g);
  g->container = bag;
  // Follows the drop because the floor probe may have changed the height: an item resting at 3.0
  // puts the bag at 3.2.
  if (Container_ops.move_to) Container_ops.move_to(bag, vector(g->pos.x, g->pos.y + 0.2f, g->pos.z));
  return bag;
}

ground_item* ground_item_at(int index) {
  return (index >= 0 && index < MAX_GROUND_ITEMS) ? &Ground_items[index] : nullptr;
}

void objects_set_frame_steps(const ObjectFrameSteps& steps) { Frame_steps = steps; }

// An object marked for deletion during these steps stays linked until the next frame begins.
void objects_frame(float frametime, uint32_t now_ms) {
  objects_delete_pending();
  if (Frame_steps.ai_driver) Frame_steps.ai_driver(frametime);
  if (Frame_steps.live_footsteps) Frame_steps.live_footsteps(frametime);
  if (Frame_steps.dead_update) Frame_steps.dead_update(frametime);
  if (Frame_steps.animate_prop) {
    game_object& head = list_head();
    // The next link is read after the call, so animate_prop must mark a prop for deletion rather
    // than tear it down.
    for (game_object* o = head.next; o != &head; o = o->next) {
      if (o->type == OBJ_ANIMATED_PROP) Frame_steps.animate_prop(o, frametime);
    }
  }
  if (Frame_steps.door_meshes) Frame_steps.door_meshes(frametime);
  // A line also goes when its speaker has left the world.
  speech_texts_frame(frametime);
  for (CooldownRecord& c : Cooldowns) {
    // Only the entity is cleared, and -1 there means a free record. A cooldown ending at 5000 is
    // freed by the first frame whose clock is 5000 or later.
    if (c.entity != -1 && now_ms >= c.end_time) c.entity = -1;
  }
}

void objects_level_start() {
  for (FadeRecord& f : Fade_records) f = FadeRecord();
  for (SpeechText& s : Speech_texts) s = SpeechText();
  for (CooldownRecord& c : Cooldowns) c = CooldownRecord();
  ai_clear_sound_events();
}
