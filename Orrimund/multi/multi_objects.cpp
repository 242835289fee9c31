/*
 * Keeps the creatures, heroes, ground items and containers of a networked level in step between
 * the host and its clients. Local changes enter through the multi_send functions, which fill a
 * record struct, write it and hand it to the sending helpers. Received records come in through the
 * handlers that multi_objects_install puts in the packet table: they parse, translate the host's
 * handle to a local one, check that the sender may speak for that entity, apply the change and,
 * for several types, relay it. The applying counter keeps an applied change from being sent again.
 * multi_hero_step must run per step for the hero flags and position updates to work.
 */
#include "Orrimund/multi/multi_objects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Engine/Objects/combat.h"
#include "Engine/Objects/containers.h"
#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/items.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/gameflags.h"
#include "Orrimund/multi/multi_combat.h"
#include "Orrimund/multi/multi_join.h"
#include "Orrimund/multi/multi_packet.h"
#include "Orrimund/multi/multi_record_io.h"
#include "Orrimund/player/party.h"
#include "quarn/network/net_bytes.h"
#include "quarn/network/net_debug.h"
#include "quarn/os/console.h"
#include "quarn/os/timer.h"
#include "quarn/os/hook_tables.h"

// Read when a NEW_PTH record arrives, so it changes how this machine lays out a received path;
// multi_send_new_pth sends the same bytes under either setting.
int Multi_path_type = 1;

namespace {
CONSOLE_BOOL_VARIABLE(cc_multi_path_type, "Multi_path_type",
                      "0 rebuilds a received path point for point, 1 plans towards its waypoints", Multi_path_type);

constexpr float kPi = 3.1415927f;
// Spacing of a steered hero's position records: one that starts moving at 2000 ms sends its
// direction at once and its first OBJ_UPD at 2100 ms.
constexpr uint32_t kUpdateMs = 100;
// How often a hero or summon at rest tells the others where it stands.
constexpr uint32_t kRestUpdateMs = 1000;
// How far a hero's or summon's copy at rest may stand from where its owner
// has it before the owner's word at rest sets it there.
constexpr float kRestTolerance = 0.5f;

// Height is left out, so a copy on the same spot but at another height counts as close. The result
// is squared and must be compared with a squared limit: 0.25 for the rest tolerance of 0.5.
float flat_distance_sq(const vector& a, const vector& b) {
  const float dx = a.x - b.x, dz = a.z - b.z;
  return dx * dx + dz * dz;
}

MultiObjectHooks g_hooks;
HOOK_TABLE(MultiObjectHooks, g_hooks);
// Set while a received record is applied: the engine's own senders, which
// the applied change calls, stay quiet; the host relays the record itself.
int g_applying = 0;
// Scope guard for g_applying. A counter instead of a flag lets scopes nest, since the inner one
// ending does not clear the outer one, and the destructor also runs on the early returns in the
// handlers.
struct Applying {
  Applying() { g_applying++; }
  ~Applying() { g_applying--; }
};

// Player id using each container, indexed by the container's place in Containers, -1 for nobody.
// Static storage starts at 0, which would read as player 0, so multi_objects_reset has to fill in
// -1 before the table is used.
int g_container_user[MAX_CONTAINERS];

// The smoothing block of each player's hero (by player id).
struct Smoothing {
  // Time of the last sample in milliseconds; the next interval is measured from it, which is why
  // handle_swi2dir sets it when a new walk begins.
  uint32_t stamp = 0;
  vector last{0, 0, 0};
  // Milliseconds between position records, newest first; entries from count onwards are not filled
  // yet and must stay out of the average.
  uint32_t intervals[MULTI_SMOOTH_INTERVALS] = {};
  int count = 0;
};
// Indexed by player id, so each use checks the id against MAX_NET_PLAYERS first.
Smoothing g_smooth[MAX_NET_PLAYERS];
// Time at which the steered hero's next OBJ_UPD is due. It is compared through a signed
// difference, so the test still works when the millisecond clock wraps.
uint32_t g_update_due = 0;
// Whether this machine's hero was walking along a path at its last step.
bool g_on_path = false;
// The hero and the summon are both stepped and rest independently, so each has its own due time. A
// value of 0 means not armed yet: rest_step then sets the time without sending.
uint32_t g_rest_due = 0;
uint32_t g_summon_rest_due = 0;

uint32_t now_ms() { return timer_get(1000); }

using multi_io::bits_f32;
using multi_io::f32_bits;
using multi_io::Reader;
using multi_io::Writer;


// Floats from the wire can hold any bit pattern, and one NaN or infinity in a position would
// spread through all later distance and path arithmetic.
bool finite(const vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
}  // namespace

// ---- payloads ----------------------------------------------------------------

int NewLepRecord::write_record(uint8_t* out) const {
  // The order and width of the fields here must mirror read below, because the payload carries no
  // field names; the same holds for every write and read pair that follows. The value from end()
  // is what the senders pass on as the record's length.
  Writer w(out, NEW_LEP);
  w.u32(type_word), w.u32(char_index), w.i32(handle), w.f32(hp);
  w.f32(pos.x), w.f32(pos.y), w.f32(pos.z);
  w.bytes(orient, MULTI_ORIENT_BYTES);
  return w.end();
}
// Checks the shape of the payload alone. The type, the character index, the handle and the
// finiteness of position and hit points are checked by handle_new_lep before it uses them.
bool NewLepRecord::read(const uint8_t* p, int length, NewLepRecord* o) {
  Reader r(p, length);
  o->type_word = r.u32(), o->char_index = r.u32(), o->handle = r.i32(), o->hp = r.f32();
  o->pos.x = r.f32(), o->pos.y = r.f32(), o->pos.z = r.f32();
  r.bytes(o->orient, MULTI_ORIENT_BYTES);
  return r.done();
}

// Layout: two handles (8 bytes), the count (1), 9 bytes per waypoint and the remaining distance
// (1), so 3 waypoints make 10 + 27 = 37 bytes. The count is clamped to what the receiver accepts,
// as a larger one would get the whole record dropped.
int NewPthRecord::write_record(uint8_t* out) const {
  Writer w(out, NEW_PTH);
  const int n = count < 0 ? 0 : count > MULTI_PATH_MAX_WAYPOINTS ? MULTI_PATH_MAX_WAYPOINTS : count;
  w.i32(entity), w.i32(target), w.u8(static_cast<uint32_t>(n));
  for (int i = 0; i < n; i++) w.f32(points[i].x), w.f32(points[i].z), w.u8(points[i].flags);
  w.u8(static_cast<uint8_t>(remaining));
  return w.end();
}
bool NewPthRecord::read(const uint8_t* p, int length, NewPthRecord* o) {
  Reader r(p, length);
  o->entity = r.i32(), o->target = r.i32();
  o->count = static_cast<int>(r.u8());
  // The count must agree with the payload's length, and fit a record.
  if (!r.ok || o->count > MULTI_PATH_MAX_WAYPOINTS || length != 10 + 9 * o->count) return false;
  // The count has been matched with the length by now, so this loop stays inside both the payload
  // and the points array. Heights are not sent; the receiver supplies its own.
  for (int i = 0; i < o->count; i++) {
    o->points[i].x = r.f32(), o->points[i].z = r.f32();
    o->points[i].flags = static_cast<uint8_t>(r.u8());
    if (!std::isfinite(o->points[i].x) || !std::isfinite(o->points[i].z)) return false;
  }
  // The byte is taken as signed, matching the cast on the sending side, which caps the distance at
  // 127 to fit.
  o->remaining = static_cast<int8_t>(r.u8());
  return r.done();
}

int ObjUpdRecord::write_record(uint8_t* out) const {
  // 18 payload bytes: the handle (4), three position words (6), heading (2), floor node (2) and
  // the mode word (4). multi_send_obj_upd sizes its buffer to exactly this, so a new field has to
  // be added there too.
  Writer w(out, OBJ_UPD);
  w.i32(handle), w.u16(pos[0]), w.u16(pos[1]), w.u16(pos[2]), w.u16(heading), w.u16(node), w.u32(mode);
  return w.end();
}
bool ObjUpdRecord::read(const uint8_t* p, int length, ObjUpdRecord* o) {
  Reader r(p, length);
  o->handle = r.i32();
  for (uint16_t& q : o->pos) q = static_cast<uint16_t>(r.u16());
  o->heading = static_cast<uint16_t>(r.u16()), o->node = static_cast<uint16_t>(r.u16()), o->mode = r.u32();
  return r.done();
}

int AdjHpsRecord::write_record(uint8_t* out) const {
  Writer w(out, ADJ_HPS);
  w.i32(handle), w.f32(hp_after), w.i32(change), w.i32(attacker);
  return w.end();
}
bool AdjHpsRecord::read(const uint8_t* p, int length, AdjHpsRecord* o) {
  // A hit point value that is not finite is refused here, since the handler assigns it to the
  // entity and does arithmetic with it.
  Reader r(p, length);
  o->handle = r.i32(), o->hp_after = r.f32(), o->change = r.i32(), o->attacker = r.i32();
  return r.done() && std::isfinite(o->hp_after);
}

int AdjApsRecord::write_record(uint8_t* out) const {
  Writer w(out, ADJ_APS);
  w.i32(handle), w.u16(before), w.u16(after);
  return w.end();
}
bool AdjApsRecord::read(const uint8_t* p, int length, AdjApsRecord* o) {
  Reader r(p, length);
  o->handle = r.i32(), o->before = static_cast<uint16_t>(r.u16()), o->after = static_cast<uint16_t>(r.u16());
  return r.done();
}

int AdjExpRecord::write_record(uint8_t* out) const {
  Writer w(out, ADJ_EXP);
  w.i32(handle), w.u32(amount);
  return w.end();
}
bool AdjExpRecord::read(const uint8_t* p, int length, AdjExpRecord* o) {
  Reader r(p, length);
  o->handle = r.i32(), o->amount = r.u32();
  return r.done();
}

int AdjSklRecord::write_record(uint8_t* out) const {
  Writer w(out, ADJ_SKL);
  w.i32(handle), w.bytes(skills, MULTI_SKILL_BYTES);
  return w.end();
}
bool AdjSklRecord::read(const uint8_t* p, int length, AdjSklRecord* o) {
  Reader r(p, length);
  o->handle = r.i32();
  r.bytes(o->skills, MULTI_SKILL_BYTES);
  return r.done();
}

int SetStsRecord::write_record(uint8_t* out) const {
  Writer w(out, SET_STS);
  w.i32(handle), w.u32(id), w.u32(duration), w.u32(spell), w.u32(strength_bits), w.i32(source);
  return w.end();
}
// The id is compared as an unsigned number, so a negative one sent by mistake arrives as a huge
// value and fails the same test as one that is too large. The strength stays raw bits until the
// handler has tested it.
bool SetStsRecord::read(const uint8_t* p, int length, SetStsRecord* o) {
  Reader r(p, length);
  o->handle = r.i32(), o->id = r.u32(), o->duration = r.u32(), o->spell = r.u32(), o->strength_bits = r.u32();
  o->source = r.i32();
  return r.done() && o->id < MULTI_NUM_STATUS_IDS;
}

int ClrStaRecord::write_record(uint8_t* out) const {
  Writer w(out, CLR_STA);
  w.i32(handle), w.u32(id), w.u8(flag);
  return w.end();
}
bool ClrStaRecord::read(const uint8_t* p, int length, ClrStaRecord* o) {
  Reader r(p, length);
  o->handle = r.i32(), o->id = r.u32(), o->flag = static_cast<uint8_t>(r.u8());
  return r.done() && o->id < MULTI_NUM_STATUS_IDS;
}

// The duration is written for kind 0 alone, so the payload is 7 bytes for kind 0 and 5 for kind 1.
// The reader has to make the same choice from the kind byte.
int DisabldRecord::write_record(uint8_t* out) const {
  Writer w(out, DISABLD);
  w.i32(handle), w.u8(kind);
  if (kind == 0) w.u16(ms);
  return w.end();
}
bool DisabldRecord::read(const uint8_t* p, int length, DisabldRecord* o) {
  Reader r(p, length);
  o->handle = r.i32(), o->kind = static_cast<uint8_t>(r.u8());
  // Cleared first so that kind 1, which carries no duration, does not leave an old value in the
  // struct. A kind above 1 fails the return test even when the length fits.
  o->ms = 0;
  if (o->kind == 0) o->ms = static_cast<uint16_t>(r.u16());
  return r.done() && o->kind <= 1;
}

int SwiPthRecord::write_record(uint8_t* out) const {
  Writer w(out, SWI_PTH);
  w.i32(handle), w.u8(run);
  return w.end();
}
bool SwiPthRecord::read(const uint8_t* p, int length, SwiPthRecord* o) {
  Reader r(p, length);
  o->handle = r.i32(), o->run = static_cast<uint8_t>(r.u8());
  return r.done();
}

int SwiAtkRecord::write_record(uint8_t* out) const {
  Writer w(out, SWI_ATK);
  w.i32(attacker), w.i32(target);
  return w.end();
}
bool SwiAtkRecord::read(const uint8_t* p, int length, SwiAtkRecord* o) {
  Reader r(p, length);
  o->attacker = r.i32(), o->target = r.i32();
  return r.done();
}

int Swi2DirRecord::write_record(uint8_t* out) const {
  Writer w(out, SWI2DIR);
  w.i32(handle), w.u16(target[0]), w.u16(target[1]), w.u16(target[2]);
  return w.end();
}
bool Swi2DirRecord::read(const uint8_t* p, int length, Swi2DirRecord* o) {
  Reader r(p, length);
  o->handle = r.i32();
  for (uint16_t& q : o->target) q = static_cast<uint16_t>(r.u16());
  return r.done();
}

int SwiNotDirRecord::write_record(uint8_t* out) const {
  // Full floats here, unlike the quantized words of SWI2DIR and OBJ_UPD: this record says where a
  // walk ended, and the receiver may put the copy exactly there.
  Writer w(out, SWI_NOT_DIR);
  w.i32(handle), w.f32(pos.x), w.f32(pos.y), w.f32(pos.z), w.u32(node);
  return w.end();
}
bool SwiNotDirRecord::read(const uint8_t* p, int length, SwiNotDirRecord* o) {
  Reader r(p, length);
  o->handle = r.i32(), o->pos.x = r.f32(), o->pos.y = r.f32(), o->pos.z = r.f32(), o->node = r.u32();
  return r.done() && finite(o->pos);
}

int SwiBssRecord::write_record(uint8_t* out) const {
  Writer w(out, SWI_BSS);
  w.i32(handle), w.u32(state), w.u32(sub_state);
  return w.end();
}
bool SwiBssRecord::read(const uint8_t* p, int length, SwiBssRecord* o) {
  Reader r(p, length);
  o->handle = r.i32(), o->state = r.u32(), o->sub_state = r.u32();
  return r.done();
}

// The fixed part is 18 bytes, each item adds 4, gold adds 4 more for its amount, and the look adds
// 4 when there is a holder. Gold plus one sword in a bag gives 18 + 8 + 4 + 4 = 34 bytes; gold
// plus a stack of three potions gives 34 + 8 = 42, as the amounts of both items follow at the end.
int ItmDrpRecord::write_record(uint8_t* out, int gold_index) const {
  Writer w(out, ITM_DRP);
  const uint32_t n = count > MULTI_DROP_MAX_ITEMS ? MULTI_DROP_MAX_ITEMS : count;
  w.u32(n), w.f32(lock), w.i32(holder), w.u16(pos[0]), w.u16(pos[1]), w.u16(pos[2]);
  bool stacks = false;
  for (uint32_t i = 0; i < n; i++) {
    w.i32(items[i].index);
    // The second test matters when gold_index is negative: an item index of the same negative
    // value would otherwise match and be written with an amount.
    if (items[i].index == gold_index && gold_index >= 0) w.u32(items[i].amount);
    else stacks = stacks || items[i].amount > 1;
  }
  if (holder != -1) w.i32(look);
  // Only gold carries its amount in the list, so a stack of anything else
  // would reach the others as one item: the amounts of all the items follow
  // when any stack holds more than one. Without such a stack the record is
  // the plain one, and a reader meets the same bytes as ever.
  if (stacks)
    for (uint32_t i = 0; i < n; i++) w.u32(items[i].amount);
  return w.end();
}
// The caller passes its own gold index, and it has to equal the sender's: it decides whether an
// amount follows an item index, so a difference would shift every field after it.
bool ItmDrpRecord::read(const uint8_t* p, int length, int gold_index, ItmDrpRecord* o) {
  Reader r(p, length);
  o->count = r.u32(), o->lock = r.f32(), o->holder = r.i32();
  for (uint16_t& q : o->pos) q = static_cast<uint16_t>(r.u16());
  // A bag holds 16; a longer list would write past the drop's items.
  if (!r.ok || o->count > MULTI_DROP_MAX_ITEMS || !std::isfinite(o->lock)) return false;
  for (uint32_t i = 0; i < o->count; i++) {
    o->items[i].index = r.i32();
    o->items[i].amount = (o->items[i].index == gold_index && gold_index >= 0) ? r.u32() : 1;
  }
  o->look = o->holder != -1 ? r.i32() : -1;
  if (!r.ok) return false;
  // The payload ending right here is the plain form: gold has the amount read above and every
  // other item counts as one.
  if (r.pos == r.length) return true;
  // The amounts of the stacks: one for each item, or none at all.
  if (r.length - r.pos != 4 * static_cast<int>(o->count)) return false;
  for (uint32_t i = 0; i < o->count; i++) {
    const uint32_t amount = r.u32();
    // Gold keeps the amount from the list, and its entry in the trailing amounts is read just to
    // step past it. An amount of 0 becomes 1, so no listed item arrives as an empty stack.
    if (o->items[i].index != gold_index || gold_index < 0) o->items[i].amount = amount > 0 ? amount : 1;
  }
  return r.done();
}

int ItmGetRecord::write_record(uint8_t* out) const {
  Writer w(out, ITM_GET);
  w.u32(player), w.i32(handle);
  return w.end();
}
bool ItmGetRecord::read(const uint8_t* p, int length, ItmGetRecord* o) {
  Reader r(p, length);
  o->player = r.u32(), o->handle = r.i32();
  return r.done();
}

int CntOpnRecord::write_record(uint8_t* out) const {
  Writer w(out, CNT_OPN);
  w.i32(handle), w.u32(player);
  return w.end();
}
// The player id is bounded here because it goes on as a container's user, where -1 stands for
// nobody.
bool CntOpnRecord::read(const uint8_t* p, int length, CntOpnRecord* o) {
  Reader r(p, length);
  o->handle = r.i32(), o->player = r.u32();
  return r.done() && o->player < MAX_NET_PLAYERS;
}

int CntClsRecord::write_record(uint8_t* out) const {
  Writer w(out, CNT_CLS);
  const uint32_t k = count > MULTI_DROP_MAX_ITEMS ? MULTI_DROP_MAX_ITEMS : count;
  w.u32(player), w.i32(handle), w.u32(k);
  for (uint32_t i = 0; i < k; i++) w.i32(items[i]);
  return w.end();
}
// The fixed part is 12 bytes and each item 4, so two items must come as exactly 20 bytes. The
// entries are either places in the bag or handles; handle_cnt_cls tells them apart.
bool CntClsRecord::read(const uint8_t* p, int length, CntClsRecord* o) {
  Reader r(p, length);
  o->player = r.u32(), o->handle = r.i32(), o->count = r.u32();
  // A container holds 16 items; the count must agree with the length.
  if (!r.ok || o->count > MULTI_DROP_MAX_ITEMS || length != 12 + 4 * static_cast<int>(o->count)) return false;
  for (uint32_t i = 0; i < o->count; i++) o->items[i] = r.i32();
  return r.done();
}

int CntPckRecord::write_record(uint8_t* out) const {
  Writer w(out, CNT_PCK);
  w.u32(player), w.i32(handle), w.u32(result);
  return w.end();
}
// Results: 0 the lock was opened, 1 the attempt failed, 2 it was open already. Larger values are
// refused, because the handler's default branch would treat them as 2.
bool CntPckRecord::read(const uint8_t* p, int length, CntPckRecord* o) {
  Reader r(p, length);
  o->player = r.u32(), o->handle = r.i32(), o->result = r.u32();
  return r.done() && o->result <= 2;
}

// Maps a yaw from -pi..pi onto 0..65535: -pi gives 0, 0 gives 32767.5 cut to 32767, pi gives
// 65535. Angles outside the range are clamped, not wrapped.
uint16_t multi_heading_word(float yaw) {
  const float w = (yaw + kPi) / (2.0f * kPi) * 65535.0f;
  // Written as a negated comparison so that a NaN, for which every comparison is false, also ends
  // as 0 and does not reach the cast.
  if (!(w > 0.0f)) return 0;
  if (w >= 65535.0f) return 65535;
  return static_cast<uint16_t>(w);
}
// The factor is 2 * pi / 65535, the inverse of multi_heading_word. As that one cuts off the
// fraction, a yaw of 0 comes back about 0.00005 radians low.
float multi_heading_yaw(uint16_t word) { return static_cast<float>(word) * 9.5875264e-5f - kPi; }

// Turns waypoints into nodes with a direction and a distance still to go. The record has no
// heights, so every node takes the height of the start. out needs room for
// MULTI_PATH_MAX_WAYPOINTS nodes; the return value is how many were filled, 0 for an empty path.
int multi_rebuild_path(const vector& from, const NewPthRecord& path, RebuiltNode* out) {
  const int n = path.count < 0 ? 0 : path.count > MULTI_PATH_MAX_WAYPOINTS ? MULTI_PATH_MAX_WAYPOINTS : path.count;
  for (int i = 0; i < n; i++) {
    out[i].pos = vector(path.points[i].x, from.y, path.points[i].z);
    out[i].flags = path.points[i].flags;
    const vector& prev = i == 0 ? from : out[i - 1].pos;
    out[i].dir = out[i].pos - prev;
  }
  // Runs backwards from the end, adding the length of each leg. With the start at x = 0, points at
  // x = 3 and x = 10 and 5 left after the last one, the second node gets 5 and the first 5 + 7 =
  // 12. The leg from the start to the first node is in no total.
  float remaining = static_cast<float>(path.remaining);
  for (int i = n - 1; i >= 0; i--) {
    out[i].remaining = remaining;
    if (i > 0) remaining += out[i].dir.length();
  }
  return n;
}

// ---- who may say what ------------------------------------------------------

namespace {
// A true result also promises that Net_player is set, which the callers rely on when they read its
// player_id without another test.
bool networked() { return game_is_networked() && Net_player != nullptr; }
// The gate in front of the senders: false outside a networked game and also while a received
// record is being applied, which is what stops a change from echoing back.
bool sending() { return networked() && g_applying == 0; }

// On the wire an object goes by the host's handle for it. The host sends its own handle; a client
// sends the net_handle it learned from the host. Without an object the result is -1, and a
// client's object the host has not named has a negative handle as well.
int32_t wire_handle(const game_object* o) {
  if (!o) return -1;
  return multi_local_is_host() ? o->handle : o->net_handle;
}

// Translates a wire handle into this machine's own and looks it up. The result can be null, for a
// negative handle or one that names no entity here, so every handler tests it.
living_entity* entity_of(int32_t wire) {
  if (wire < 0) return nullptr;
  return entity_from_handle(multi_local_handle(wire));
}
game_object* object_of(int32_t wire) {
  if (wire < 0) return nullptr;
  return obj_from_handle(multi_local_handle(wire));
}

// A client takes the host's records from the host it joined alone.
bool from_joined_host(const net_addr& from) {
  // False on the host itself, so the handlers that begin with this test ignore such records there.
  // psnet_same_address answers 0 for a match, and the port is compared as well.
  if (!networked() || multi_local_is_host()) return false;
  const NetPlayer* s = multi_find_player_by_address(from, true);
  return s && (s->flags & NETPLAYER_FLAG_HOST) && psnet_same_address(from, Multi_host_addr, true) == 0;
}

// Null for an address that belongs to no listed player, and also when it resolves to this
// machine's own player, so no record can act in the local player's name.
NetPlayer* sender_of(const net_addr& from) {
  NetPlayer* s = multi_find_player_by_address(from, true);
  return s == Net_player ? nullptr : s;
}

// Whether a record from `from` may act for e: on a client the host speaks
// for everyone; on the host a client speaks for its own hero and summon.
bool may_act_for(const net_addr& from, const living_entity* e) {
  if (!networked() || !e) return false;
  if (!multi_local_is_host()) return from_joined_host(from);
  const NetPlayer* s = sender_of(from);
  if (!s) return false;
  // Both handles are tested for being set first, because a player without a hero or a summon has a
  // negative one there.
  return (s->hero >= 0 && e->handle == s->hero) || (s->summon >= 0 && e->handle == s->summon);
}

bool controlled(const living_entity* e) { return e && e == Selected_entity; }

NetPlayer* owner_of(const living_entity* e) {
  // Compares local handles and knows heroes alone: for a summon or a creature the answer is null,
  // which is how callers tell a hero from the rest.
  if (!e) return nullptr;
  for (int i = 0; i < multi_list_count(); i++) {
    NetPlayer* p = multi_list_at(i);
    if (p->hero == e->handle) return p;
  }
  return nullptr;
}

// A hero's summon: a party member of the player type that was summoned.
bool summon_copy(const living_entity* e) { return e && e->type == OBJ_PLAYER && (e->state & ES_SUMMONED); }

// This machine's own summon, which its player drives and the others copy.
bool own_summon(const living_entity* e) {
  // Three things must agree: the entity is a summoned party member, it is the one the summon state
  // names as local, and that state's owner is this machine's player. A copy of another player's
  // summon fails this and sends nothing.
  const MultiSummonState& s = multi_summon_state();
  return summon_copy(e) && Net_player && s.local >= 0 && e->handle == s.local &&
         s.owner == static_cast<int32_t>(Net_player->player_id);
}

// Idle, or a summon standing by its summoner, which waits in its follow
// state once it has reached it.
bool at_rest(const living_entity* e) {
  if (e->ai.state == AI_STATE_IDLE) return true;
  return summon_copy(e) && ai_is_in_state(&e->ai, AI_STATE_TRAVELING, 5) && !e->ai.path && e->anim_distance < 0.01f;
}

// Something this machine drives stood idle for a second: its place goes out
// again, and once a second while it stands, so that a copy the other worlds
// pushed elsewhere (a fight, a walker brushing past) is set back.
void rest_step(living_entity* e, uint32_t now, bool restless, uint32_t& due) {
  // While the entity is restless, busy or not armed, the due time keeps moving one second ahead.
  // If its last busy step is at 5000 ms, the first record goes out at the first step from 6000 on
  // and the next about a second later.
  if (restless || !at_rest(e) || due == 0) {
    due = now + kRestUpdateMs;
  } else if (static_cast<int32_t>(now - due) >= 0) {
    // A client's summon may not have a host handle yet. Such a record would name nothing, so it is
    // left out while the timer still moves on.
    if (wire_handle(e) >= 0) multi_send_obj_upd(e);
    due = now + kRestUpdateMs;
  }
}

void count_sent(int type) { Packet_types[type].sent_count++; }

// When set, the tap receives the records in place of the network. It gets player -1 for a record
// meant for everyone or for the host, and the player's id for one sent to a single player.
MultiObjectTap g_tap = nullptr;
HOOK_SINGLE(g_tap);

// To one player only (the host's answers to a picker).
void send_to_player(const uint8_t* record, int n, NetPlayer* player, bool flush) {
  count_sent(record[0]);
  if (g_tap) {
    g_tap(static_cast<int>(player->player_id), record, n, true);
    return;
  }
  multi_send_reliable(record, n, player, flush);
}

// To everyone (host) or to the host (client).
void send_record(const uint8_t* record, int n, bool reliable, bool flush) {
  // Counted by the type byte before the tap is looked at, so the totals are the same with and
  // without a tap. On a client the null player stands for the host. The flush argument takes
  // effect for a client's reliable records; the other branches pass a fixed value.
  count_sent(record[0]);
  if (g_tap) {
    g_tap(-1, record, n, reliable);
    return;
  }
  if (multi_local_is_host()) {
    if (reliable) multi_send_reliable_to_all(record, n, false);
    else multi_send_unreliable_to_all(record, n, true);
  } else if (reliable) {
    multi_send_reliable(record, n, nullptr, flush);
  } else {
    multi_send_unreliable(record, n, nullptr, true);
  }
}

void play_sound(int sound, const vector& at) {
  if (entity_sounds().play_3d) entity_sounds().play_3d(sound, at);
}
void hud(const char* text) {
  if (g_hooks.hud_message) g_hooks.hud_message(text);
}

int gold_index() { return item_lookup("Gold"); }

// Besides the type, the pointer must lie inside the Containers array, because a container's user
// is stored at its distance from the start of that array.
container_object* container_of(const game_object* o) {
  if (!o || o->type != OBJ_CONTAINER) return nullptr;
  const auto* c = static_cast<const container_object*>(o);
  if (c < Containers || c >= Containers + MAX_CONTAINERS) return nullptr;
  return const_cast<container_object*>(c);
}

// The order matters: the item leaves its container before anything is freed, so the bag does not
// keep a pointer to it, and the item pointer is cleared so nothing later reaches the freed
// instance. The object itself is just marked deleted here.
void release_ground_item(ground_item* g) {
  if (!g) return;
  if (g->container) g->container->remove_item(g);
  if (g->item) item_free(g->item);
  g->item = nullptr;
  object_mark_deleted(g);
}

void release_container(container_object* c) {
  // The user is cleared along with the container, or the next one placed in the same slot would
  // begin as already in use.
  multi_set_container_user(c, -1);
  object_mark_deleted(c);
}

// ---- handlers ----------------------------------------------------------------

void handle_obj_hnd(const uint8_t* p, int length, const net_addr& from) {
  // Reads entries of a type byte, a name ending in 0 and a four-byte handle, until a type of 0 or
  // the end. Each is matched with a live entity by type and name, which gives both machines one
  // handle to talk about it.
  if (!from_joined_host(from)) return;
  int pos = 0;
  while (pos < length) {
    const uint8_t type = p[pos++];
    if (type == 0) break;
    if (type != OBJ_NEUTRAL && type != OBJ_CREATURE && type != OBJ_BOSS) continue;
    // The name must end inside the record and fit an entity's name.
    const void* nul = std::memchr(p + pos, 0, static_cast<size_t>(length - pos));
    if (!nul) return;
    const char* name = reinterpret_cast<const char*>(p + pos);
    const int name_len = static_cast<int>(static_cast<const uint8_t*>(nul) - (p + pos));
    pos += name_len + 1;
    // Entries before a broken one stay applied; the rest of the record is dropped, since without a
    // complete entry the start of the next one is unknown.
    if (length - pos < 4) return;
    const int32_t host_handle = static_cast<int32_t>(net_get32(p + pos));
    pos += 4;
    // Tested after the position has moved past the whole entry, so an unusable entry is skipped
    // and the ones after it are still read.
    if (name_len >= ENTITY_NAME_LEN || host_handle < 0) continue;
    for (living_entity* e = entity_first(entity_live_list()); e; e = entity_next(entity_live_list(), e)) {
      if (e->type != type || std::strcmp(e->name, name) != 0) continue;
      multi_map_handle(host_handle, e->handle);
      e->net_handle = host_handle;
      break;
    }
  }
}

void handle_new_lep(const uint8_t* p, int length, const net_addr& from) {
  NewLepRecord r;
  if (!NewLepRecord::read(p, length, &r)) return;
  // A client's creature comes through the summon gate only.
  if (!from_joined_host(from)) return;
  // Every value used as an index or for placement is tested before the entity is made. char_index
  // in particular selects a row of the character table and must be below Num_character_infos.
  const int type = static_cast<int>(r.type_word);
  if ((type != OBJ_NEUTRAL && type != OBJ_CREATURE && type != OBJ_BOSS && type != OBJ_PLAYER) ||
      r.char_index >= static_cast<uint32_t>(Num_character_infos) || !finite(r.pos) || !std::isfinite(r.hp) ||
      r.handle < 0) {
    net_debug("NEW_LEP of type %u, character %u dropped\n", r.type_word, r.char_index);
    return;
  }
  const matrix orient = multi_unpack_orient(r.orient);
  Applying a;
  living_entity* e = living_entity_try_create(type, static_cast<int>(r.char_index), r.pos, orient, -1, 1, false);
  // Failing to create the entity is not passed over: the leave_game hook is called with 3, because
  // the host would go on sending records about something this machine does not have.
  if (!e) {
    if (g_hooks.leave_game) g_hooks.leave_game(3);
    return;
  }
  // Both directions are recorded: the map turns the host's handle into the local one for incoming
  // records, and net_handle gives the host's handle back when this machine sends.
  multi_map_handle(r.handle, e->handle);
  e->net_handle = r.handle;
  e->hp = r.hp;
}

void handle_del_lep(const uint8_t* p, int length, const net_addr& from) {
  if (length != 4 || !from_joined_host(from)) return;
  living_entity* e = entity_of(static_cast<int32_t>(net_get32(p)));
  // Heroes are not removed by this record, neither the one controlled here nor any other player's.
  if (!e || controlled(e) || owner_of(e)) return;
  object_mark_deleted(e);
}

// Builds a fresh chain of path pieces, starting another piece whenever the current array of points
// is full. The caller must have freed the old path first, since the head pointer is overwritten.
// An empty record leaves a null path and the old goal.
void give_rebuilt_path(living_entity* e, const NewPthRecord& r) {
  RebuiltNode nodes[MULTI_PATH_MAX_WAYPOINTS];
  const int n = multi_rebuild_path(e->pos, r, nodes);
  ai_path* head = nullptr;
  ai_path* tail = nullptr;
  for (int i = 0; i < n; i++) {
    if (!tail || tail->count == static_cast<int>(sizeof tail->points / sizeof tail->points[0])) {
      ai_path* piece = new ai_path;
      if (tail) tail->next = piece;
      else head = piece;
      tail = piece;
    }
    tail->points[tail->count++] = nodes[i].pos;
  }
  e->ai.path = head;
  if (n > 0) e->ai.path_goal = nodes[n - 1].pos;
}

void handle_new_pth(const uint8_t* p, int length, const net_addr& from) {
  NewPthRecord r;
  if (!NewPthRecord::read(p, length, &r)) return;
  living_entity* e = entity_of(r.entity);
  if (!e || controlled(e) || !may_act_for(from, e)) return;
  Applying a;
  // The target arrives as the host's handle and is translated; a negative one means no target and
  // is stored as -1.
  e->ai.pending_target = r.target < 0 ? -1 : multi_local_handle(r.target);
  // Freed before either way of building the new path, and cleared at once so the entity does not
  // hold a pointer to freed pieces when the record has no waypoints.
  ai_path_free(e->ai.path);
  e->ai.path = nullptr;
  if (Multi_path_type == 0) {
    give_rebuilt_path(e, r);
  } else if (r.count > 0) {
    // Plans at most two legs: from where the copy stands to the first waypoint, then from there to
    // the last. The waypoints between are not visited one by one; the planner finds its own way
    // through this machine's world.
    const float radius = e->get_radius();
    const vector first(r.points[0].x, e->pos.y, r.points[0].z);
    ai_plan_path(&e->ai, e->pos, e->floor_poly, first, r.count, radius, false, false);
    if (r.count >= 2) {
      const PathWaypoint& w = r.points[r.count - 1];
      ai_plan_path(&e->ai, first, e->floor_poly, vector(w.x, e->pos.y, w.z), r.count, radius, true, false);
    }
  }
  multi_relay_reliable(from);
}

// Steers another player's hero towards its latest reported position and keeps the recent gaps
// between records. Until there is a sample, 100 ms is assumed, the same as the sender's spacing.
void smooth(NetPlayer* owner, living_entity* e, const vector& pos) {
  if (!owner || owner->player_id >= MAX_NET_PLAYERS || controlled(e)) return;
  Smoothing& s = g_smooth[owner->player_id];
  float average = 100.0f;
  if (s.count > 0) {
    float sum = 0.0f;
    for (int i = 0; i < s.count; i++) sum += static_cast<float>(s.intervals[i]);
    average = sum / static_cast<float>(s.count);
  }
  const uint32_t now = now_ms();
  // Unsigned subtraction, so it gives the right gap across a wrap of the clock. Two records in the
  // same millisecond give 0, and the second then does not start a new travel order, though it is
  // still stored as a sample.
  const uint32_t since = now - s.stamp;
  if (static_cast<float>(since) / average > 0.0f) ai_travel_to(&e->ai, pos);
  // Shifts the samples by one so the oldest drops off. It runs after the average was taken, so the
  // current gap counts from the next record on.
  for (int i = MULTI_SMOOTH_INTERVALS - 1; i > 0; i--) s.intervals[i] = s.intervals[i - 1];
  s.intervals[0] = since;
  if (s.count < MULTI_SMOOTH_INTERVALS) s.count++;
  s.stamp = now;
  s.last = pos;
}

void handle_obj_upd(const uint8_t* p, int length, const net_addr& from) {
  ObjUpdRecord r;
  if (!ObjUpdRecord::read(p, length, &r)) return;
  living_entity* e = entity_of(r.handle);
  if (!e || controlled(e) || !may_act_for(from, e)) return;
  // The mode word is a float speed in raw bits. It is tested before set_move_mode uses it, so a
  // NaN, a negative or an absurd speed drops the record before anything has changed.
  const float speed = bits_f32(r.mode);
  if (!std::isfinite(speed) || speed < 0.0f || speed > 1000.0f) return;
  const vector pos = multi_unquantize_pos(r.pos);
  Applying a;
  e->set_move_mode(speed);
  NetPlayer* owner = e->type == OBJ_PLAYER ? owner_of(e) : nullptr;
  // A player's summon is driven by its summoner's machine as a hero is by
  // its owner's, and corrected at rest alike.
  const bool player_driven = owner || summon_copy(e);
  // The MOVING flag is kept by multi_hero_step from the copy's own travel state, which
  // handle_swi2dir starts. A hero's positions therefore steer it after its direction record has
  // been applied and stepped; before that the branches below decide.
  if (owner && (owner->flags & NETPLAYER_FLAG_MOVING)) {
    smooth(owner, e, pos);
    // A steered hero's copy goes at its owner's pace: its travel step caps
    // it at a walk unless it runs.
    if (ai_is_traveling_sub1(&e->ai)) e->ai.travel_run = speed > e->walk_speed;
  } else if (player_driven && e->ai.state != AI_STATE_IDLE) {
    // A copy still on its way (a path, a fight) goes on to where its own
    // records take it: set down elsewhere mid-walk it walked on and never
    // came to rest. Once it rests, the owner's next word at rest corrects
    // it.
  } else if (player_driven && flat_distance_sq(e->pos, pos) <= kRestTolerance * kRestTolerance) {
    // Close enough at rest: left standing as it is.
  } else {
    // Reached by creatures, and by a player's copy that is idle but more than 0.5 away. The floor
    // polygon must change together with the position, because path planning starts from both.
    e->pos = pos;
    e->orient = matrix::from_angles(0.0f, 0.0f, multi_heading_yaw(r.heading));
    e->floor_poly = r.node;
    e->update_mesh_state();
  }
  // Relayed whichever branch was taken: whether this machine's copy needed correcting says nothing
  // about the copies on the others.
  multi_relay_unreliable(from);
}

// The adjustments come from the host alone and are never relayed.
living_entity* host_adjusts(int32_t handle, const net_addr& from) {
  // Null on the host, for a sender other than the joined host, or for an unknown handle, so one
  // test in the callers covers all three cases.
  if (!from_joined_host(from)) return nullptr;
  return entity_of(handle);
}

void handle_adj_hps(const uint8_t* p, int length, const net_addr& from) {
  AdjHpsRecord r;
  if (!AdjHpsRecord::read(p, length, &r)) return;
  living_entity* e = host_adjusts(r.handle, from);
  // Hit points no creature has would overflow the damage figure.
  constexpr float kMostHp = 1.0e6f;
  if (!e || std::fabs(r.hp_after) > kMostHp || r.change > kMostHp || r.change < -kMostHp) return;
  Applying a;
  // Goes back to the hit points before the change and replays it through change_hp, so the effects
  // of a hit happen here as well. With hp_after 12 and a change of -5, hp is set to 17 and
  // change_hp takes it to 12.
  e->hp = r.hp_after - static_cast<float>(r.change);
  e->change_hp(static_cast<float>(r.change), r.attacker, 1, 1);
}

void handle_adj_aps(const uint8_t* p, int length, const net_addr& from) {
  AdjApsRecord r;
  if (!AdjApsRecord::read(p, length, &r)) return;
  living_entity* e = host_adjusts(r.handle, from);
  if (!e) return;
  Applying a;
  e->ap = static_cast<int16_t>(r.before);
  // The points travel as 16-bit words that may stand for negative values, so the difference is
  // taken in 16 bits and read as signed: before 10 and after 4 gives 65530, which is -6.
  e->change_ap(static_cast<float>(static_cast<int16_t>(static_cast<uint16_t>(r.after - r.before))));
}

void handle_adj_exp(const uint8_t* p, int length, const net_addr& from) {
  AdjExpRecord r;
  if (!AdjExpRecord::read(p, length, &r)) return;
  living_entity* e = host_adjusts(r.handle, from);
  // Amounts above the largest int are refused, as the cast below would otherwise turn them
  // negative.
  if (!e || r.amount > 0x7fffffffu) return;
  Applying a;
  e->add_experience(static_cast<int>(r.amount), false, true);
}

void handle_set_sts(const uint8_t* p, int length, const net_addr& from) {
  SetStsRecord r;
  if (!SetStsRecord::read(p, length, &r)) return;
  living_entity* e = host_adjusts(r.handle, from);
  // Decoded before the null test on purpose of one combined check; it touches nothing but the
  // record, so a missing entity does no harm here.
  const float strength = bits_f32(r.strength_bits);
  if (!e || !std::isfinite(strength)) return;
  Applying a;
  e->apply_status_effect(static_cast<int>(r.id), static_cast<int>(r.duration), static_cast<int>(r.spell), strength,
                         r.source < 0 ? -1 : multi_local_handle(r.source), false);
}

void handle_clr_sta(const uint8_t* p, int length, const net_addr& from) {
  ClrStaRecord r;
  if (!ClrStaRecord::read(p, length, &r)) return;
  living_entity* e = host_adjusts(r.handle, from);
  if (!e) return;
  Applying a;
  e->cure_status_effect(static_cast<int>(r.id), false, r.flag != 0);
}

void handle_adj_skl(const uint8_t* p, int length, const net_addr& from) {
  AdjSklRecord r;
  if (!AdjSklRecord::read(p, length, &r)) return;
  living_entity* e = entity_of(r.handle);
  if (!e || e->type != OBJ_PLAYER || controlled(e) || !may_act_for(from, e)) return;
  // Writes the stats directly and calls nothing that sends, so no Applying scope is needed. The
  // size has to match the one multi_send_adj_skl copies.
  std::memcpy(e->stats, r.skills, MULTI_SKILL_BYTES);
  // A skill change is state: a lost relay would leave the others behind.
  multi_relay_reliable(from);
}

void handle_disabld(const uint8_t* p, int length, const net_addr& from) {
  DisabldRecord r;
  if (!DisabldRecord::read(p, length, &r)) return;
  living_entity* e = entity_of(r.handle);
  if (!e || !may_act_for(from, e)) return;
  Applying a;
  // Unlike the movement handlers, this one accepts records about the hero controlled here: being
  // knocked down or stunned can be decided by the host, and the player is told so.
  if (r.kind == 0) {
    ai_knock_down(&e->ai, r.ms);
    if (controlled(e)) hud("Knocked Down!");
  } else {
    ai_stun(&e->ai, 0);
  }
  multi_relay_reliable(from);
}

void handle_swi_pth(const uint8_t* p, int length, const net_addr& from) {
  SwiPthRecord r;
  if (!SwiPthRecord::read(p, length, &r)) return;
  living_entity* e = entity_of(r.handle);
  if (!e) return;
  // Tested before the sender's right to act, so a record that would move this machine's own hero
  // is logged whoever sent it, and then dropped.
  if (controlled(e)) {
    net_debug("What the heehaw -- someone's walking for me\n");
    return;
  }
  if (!may_act_for(from, e)) return;
  Applying a;
  ai_start_travel_anim(&e->ai, r.run != 0);
  multi_relay_reliable(from);
}

void handle_swi_atk(const uint8_t* p, int length, const net_addr& from) {
  SwiAtkRecord r;
  if (!SwiAtkRecord::read(p, length, &r)) return;
  living_entity* attacker = entity_of(r.attacker);
  living_entity* target = entity_of(r.target);
  if (!attacker || !target || attacker == target) return;
  if (controlled(attacker)) {
    net_debug("What the heehaw -- someone's attacking for me\n");
    return;
  }
  if (!may_act_for(from, attacker)) return;
  Applying a;
  // The target is filled in everywhere it is kept, as a position, in the combat state and as a
  // local handle, before the state changes to combat, so that state does not start with the
  // previous target.
  attacker->ai.travel_target = target->pos;
  attacker->combat.set_target(attacker, target);
  attacker->ai.target = target->handle;
  ai_set_state(&attacker->ai, AI_STATE_COMBAT, 63);
  multi_relay_reliable(from);
}

void handle_swi2dir(const uint8_t* p, int length, const net_addr& from) {
  Swi2DirRecord r;
  if (!Swi2DirRecord::read(p, length, &r)) return;
  living_entity* e = entity_of(r.handle);
  if (!e || controlled(e) || !may_act_for(from, e)) return;
  NetPlayer* owner = owner_of(e);
  if (!owner || owner->player_id >= MAX_NET_PLAYERS) return;
  Smoothing& s = g_smooth[owner->player_id];
  // The gaps of an earlier walk say nothing about this one, so the samples are emptied and the
  // clock starts now. Otherwise the first gap would include the whole time the hero stood still.
  s = Smoothing{};
  s.stamp = now_ms();
  s.last = e->pos;
  Applying a;
  e->ai.travel_target = multi_unquantize_pos(r.target);
  // This is the state ai_is_traveling_sub1 is asked about in multi_hero_step, which then marks the
  // owner as moving and so lets the following OBJ_UPD records steer the copy.
  ai_set_state(&e->ai, AI_STATE_TRAVELING, 1);
  multi_relay_unreliable(from);
}

void handle_swi_not_dir(const uint8_t* p, int length, const net_addr& from) {
  SwiNotDirRecord r;
  if (!SwiNotDirRecord::read(p, length, &r)) return;
  living_entity* e = entity_of(r.handle);
  if (!e || controlled(e) || !may_act_for(from, e)) return;
  Applying a;
  // A result of 0 counts as a path found, and the copy walks the rest of the way. Otherwise it is
  // put on the spot with its floor polygon and goes idle, so it ends where its owner stands in
  // either case. Both branches use the low 16 bits of the node.
  if (ai_plan_path(&e->ai, e->pos, e->floor_poly, r.pos, static_cast<int>(r.node & 0xffff), e->get_radius(), false,
                   false) == 0) {
    ai_set_state(&e->ai, AI_STATE_TRAVELING, 1);
    ai_start_travel_anim(&e->ai, false);
  } else {
    e->pos = r.pos;
    e->floor_poly = static_cast<uint16_t>(r.node);
    ai_reset_to_idle(&e->ai);
  }
  multi_relay_reliable(from);
}

// A client's exchange in which a creature the host drives engages that
// client's own hero: the client starts it, as its hero's side is decided
// there, so the host takes its word for that exchange and no other.
bool exchange_on_senders_hero(const net_addr& from, const ComSeq& c, const living_entity* attacker) {
  // The creature must be one this host drives and the sequence must include a defence; a
  // player-type attacker is left to may_act_for. The defender is then compared with the sender's
  // own hero, so a client cannot start an exchange on anybody else's.
  if (c.no_defence || !multi_local_is_host() || attacker->type == OBJ_PLAYER || !multi_entity_is_local(attacker))
    return false;
  const NetPlayer* s = sender_of(from);
  const living_entity* target = entity_of(c.defender);
  return s && target && s->hero >= 0 && target->handle == s->hero;
}

// An attack that starts: a client's for its own hero or summon, or a
// creature's exchange with its hero; the host's for anyone but this
// machine's own hero.
void handle_com_seq(const uint8_t* p, int length, const net_addr& from) {
  ComSeq c;
  if (!com_seq_read(p, length, &c)) return;
  living_entity* attacker = entity_of(c.attacker);
  if (!attacker || controlled(attacker)) return;
  if (!may_act_for(from, attacker) && !exchange_on_senders_hero(from, c, attacker)) return;
  Applying a;
  // Relayed just when com_seq_received took the sequence, so one refused here does not reach the
  // other clients.
  if (com_seq_received(p, length, entity_of)) multi_relay_reliable(from);
}

void handle_swi_bss(const uint8_t* p, int length, const net_addr& from) {
  SwiBssRecord r;
  if (!SwiBssRecord::read(p, length, &r) || !from_joined_host(from)) return;
  // Only the host's boss decides; without its switches a client's copy
  // never beams, fades or grabs while the host's does.
  living_entity* boss = entity_of(r.handle);
  // Both numbers are passed on as int, so anything that would turn negative is dropped.
  if (!boss || controlled(boss) || r.state > 0x7fffffffu || r.sub_state > 0x7fffffffu) return;
  Applying a;
  boss_net_switch(boss, static_cast<int>(r.state), static_cast<int>(r.sub_state));
}

void handle_itm_drp(const uint8_t* p, int length, const net_addr& from) {
  // Looked up before reading, because the parser needs it to know which items carry an amount in
  // the list.
  const int gold = gold_index();
  ItmDrpRecord r;
  if (!ItmDrpRecord::read(p, length, gold, &r) || !from_joined_host(from)) return;
  const vector at = multi_unquantize_pos(r.pos);
  Applying a;
  ground_item* dropped[MULTI_DROP_MAX_ITEMS] = {};
  int n = 0;
  bool weapon = false;
  for (uint32_t i = 0; i < r.count; i++) {
    const int32_t index = r.items[i].index;
    // An entry that cannot be made is skipped and the rest of the drop still appears. Whatever was
    // created for it is freed again, as an item without a ground object has no other owner.
    if (index < 0 || index > MULTI_MAX_ITEM_INDEX) continue;
    item_instance* item = item_create(index);
    if (!item) continue;
    const int amount = static_cast<int>(r.items[i].amount > 0x7fffffffu ? 0x7fffffff : r.items[i].amount);
    ground_item* g = ground_item_drop(item, at, identity_matrix, amount, -1, -1);
    if (!g) {
      item_free(item);
      continue;
    }
    if (item->info && item->info->type == ITEM_WEAPON) weapon = true;
    dropped[n++] = g;
  }
  if (n == 0) return;
  // One pile of gold lies loose and the host's handle names the pile itself. Anything else goes
  // into a container, even a single sword, and the handle names the container. Later take, open
  // and pick records depend on this choice matching the host's.
  if (n < 2 && dropped[0]->is_gold()) {
    multi_map_handle(r.holder, dropped[0]->handle);
    dropped[0]->net_handle = r.holder;
  } else {
    container_object* c = container_create(at, r.lock);
    if (c) {
      // Copied before the items go into the bag, and then used to place the bag 0.2 above where
      // the first one landed.
      const vector first = dropped[0]->pos;
      for (int i = 0; i < n; i++) c->add_item(dropped[i]);
      c->pos = vector(first.x, first.y + 0.2f, first.z);
      multi_map_handle(r.holder, c->handle);
      c->net_handle = r.holder;
      if (r.look >= 0 && r.look < Num_item_infos) c->look_item = r.look;
    }
  }
  play_sound(weapon ? 13 : 12, at);
}

void handle_itm_get(const uint8_t* p, int length, const net_addr& from) {
  ItmGetRecord r;
  if (!ItmGetRecord::read(p, length, &r) || !from_joined_host(from)) return;
  game_object* o = object_of(r.handle);
  if (!o || o->type != OBJ_GROUND_ITEM) return;
  auto* g = static_cast<ground_item*>(o);
  Applying a;
  // The machine of the player who got the item gives it to the party through the hook; on the
  // others, and without a hook, the object is removed from the world.
  if (Net_player && r.player == Net_player->player_id && g_hooks.party_pickup) g_hooks.party_pickup(g);
  else release_ground_item(g);
}

void handle_cnt_opn(const uint8_t* p, int length, const net_addr& from) {
  CntOpnRecord r;
  if (!CntOpnRecord::read(p, length, &r) || !from_joined_host(from)) return;
  container_object* c = container_of(object_of(r.handle));
  if (!c) return;
  // Every client notes the user, but the hook that opens the container runs just on the machine of
  // the player it was granted to.
  multi_set_container_user(c, static_cast<int>(r.player));
  if (r.player == Net_player->player_id && g_hooks.open_container) g_hooks.open_container(c);
}

void handle_cnt_cls(const uint8_t* p, int length, const net_addr& from) {
  CntClsRecord r;
  if (!CntClsRecord::read(p, length, &r) || !networked()) return;
  NetPlayer* s = sender_of(from);
  if (!s) return;
  if (multi_local_is_host()) {
    // The closing player is the connection's, whatever the payload says.
    if (r.player != s->player_id) return;
  } else if (!from_joined_host(from)) {
    return;
  }
  // This player's own closing was already dealt with when multi_send_cnt_cls ran, so it is not
  // applied a second time.
  if (r.player == Net_player->player_id) return;
  container_object* c = container_of(object_of(r.handle));
  if (!c) return;
  // Only the player using the container closes it.
  if (multi_local_is_host() && multi_container_user(c) != static_cast<int>(r.player)) return;
  Applying a;
  // Places name the bag as the closer saw it, before any item left it.
  ground_item* taken[MULTI_DROP_MAX_ITEMS] = {};
  int n = 0;
  for (uint32_t i = 0; i < r.count && n < MULTI_DROP_MAX_ITEMS; i++) {
    const int32_t wire = r.items[i];
    ground_item* g = nullptr;
    // Numbers from 0 up to CONTAINER_ITEMS - 1 are places in the bag; all others are taken as
    // handles. A place at or beyond the current count names nothing and is skipped.
    if (wire >= 0 && wire < CONTAINER_ITEMS) {
      g = wire < c->count ? c->get_item(wire) : nullptr;
    } else {
      game_object* o = object_of(wire);
      if (o && o->type == OBJ_GROUND_ITEM) g = static_cast<ground_item*>(o);
    }
    // The item must really lie in this bag, and one named twice, by place or by handle, is kept
    // once; a second entry would release the same object again.
    if (!g || g->container != c || std::find(taken, taken + n, g) != taken + n) continue;
    taken[n++] = g;
  }
  // Taken into another player's party: gone from this world.
  for (int i = 0; i < n; i++) release_ground_item(taken[i]);
  multi_set_container_user(c, -1);
  if (c->count == 0) release_container(c);
  multi_relay_reliable(from);
}

void handle_cnt_pck(const uint8_t* p, int length, const net_addr& from) {
  CntPckRecord r;
  if (!CntPckRecord::read(p, length, &r) || !from_joined_host(from)) return;
  container_object* c = container_of(object_of(r.handle));
  if (!c) return;
  switch (r.result) {
    case 0: {
      // A lock value of 0 is the open state, the same value multi_service_pick_container tests for
      // on the host.
      c->creation_value = 0.0f;
      play_sound(6, c->pos);
      const NetPlayer* picker = multi_find_player_by_id(static_cast<int>(r.player));
      living_entity* hero = picker ? entity_from_handle(picker->hero) : nullptr;
      if (hero && g_hooks.voice) g_hooks.voice(hero, 8);
      break;
    }
    case 1: play_sound(5, c->pos); break;
    default: hud("This container already unlocked."); break;
  }
}

// ---- the controlled hero's step ---------------------------------------------

int add_obj_hnd_entry(uint8_t* record, int n, const living_entity* e) {
  // The name is cut to the same length that multi_build_obj_hnd counts with, so the two must
  // change together. An entity named Rat takes 1 + 3 + 1 + 4 = 9 bytes.
  const int name_len = static_cast<int>(strnlen(e->name, ENTITY_NAME_LEN - 1));
  record[n++] = static_cast<uint8_t>(e->type);
  std::memcpy(record + n, e->name, static_cast<size_t>(name_len));
  n += name_len;
  record[n++] = 0;
  net_put32(record + n, static_cast<uint32_t>(e->handle));
  return n + 4;
}
}  // namespace

// Lists the neutrals, creatures and bosses in as many records as needed and hands each to the
// callback. The record buffer is local, so the callback must use or copy it before returning.
// Returns the number of records, 0 when there is nothing to list.
int multi_build_obj_hnd(void (*send)(const uint8_t* record, int length, void* ctx), void* ctx) {
  uint8_t record[MULTI_SEND_BUFFER_SIZE];
  int records = 0, entries = 0;
  int n = MULTI_RECORD_HEAD;
  record[0] = OBJ_HND;
  auto close = [&] {
    // The end byte comes first so that it is included in the payload length written into the head.
    // The counters then start over for the next record.
    record[n++] = 0;
    net_put16(record + 1, static_cast<uint16_t>(n - MULTI_RECORD_HEAD));
    send(record, n, ctx);
    records++;
    entries = 0;
    n = MULTI_RECORD_HEAD;
  };
  for (living_entity* e = entity_first(entity_live_list()); e; e = entity_next(entity_live_list(), e)) {
    if (e->type != OBJ_NEUTRAL && e->type != OBJ_CREATURE && e->type != OBJ_BOSS) continue;
    const int entry = 1 + static_cast<int>(strnlen(e->name, ENTITY_NAME_LEN - 1)) + 1 + 4;
    // The record closes before an entry would pass the send buffer, with
    // room for its end byte.
    if (entries > 0 && n + entry + 1 > MULTI_SEND_BUFFER_SIZE) close();
    n = add_obj_hnd_entry(record, n, e);
    if (++entries == MULTI_OBJ_HND_PER_RECORD) close();
  }
  if (entries > 0) close();
  return records;
}

void multi_send_com_seq(const uint8_t* payload, int size) {
  // Accepts the sizes from a sequence without a defence up to a full one, which also keeps the
  // copy inside the local buffer.
  if (!sending() || !payload || size < COM_SEQ_SIZE_NO_DEFENCE || size > COM_SEQ_SIZE) return;
  uint8_t record[MULTI_RECORD_HEAD + COM_SEQ_SIZE];
  record[0] = COM_SEQ;
  net_put16(record + 1, static_cast<uint16_t>(size));
  std::memcpy(record + MULTI_RECORD_HEAD, payload, static_cast<size_t>(size));
  send_record(record, MULTI_RECORD_HEAD + size, true, true);
}

bool multi_all_objects_mapped() {
  // A negative net_handle marks an entity the host has not named yet. Players are not looked at,
  // and a level without such creatures counts as mapped.
  for (living_entity* e = entity_first(entity_live_list()); e; e = entity_next(entity_live_list(), e))
    if ((e->type == OBJ_NEUTRAL || e->type == OBJ_CREATURE || e->type == OBJ_BOSS) && e->net_handle < 0) return false;
  return true;
}

void multi_send_obj_hnd() {
  if (!sending() || !multi_local_is_host()) return;
  multi_build_obj_hnd(
      [](const uint8_t* record, int n, void*) {
        // Runs once per record, so a long list adds several to the count. The lambda captures
        // nothing, which is what lets it pass as a plain function pointer.
        count_sent(OBJ_HND);
        if (g_tap) g_tap(-1, record, n, true);
        else multi_send_reliable_to_all(record, n, true);
      },
      nullptr);
}

void multi_send_new_lep(living_entity* e) {
  if (!sending() || !e || !multi_local_is_host()) return;
  NewLepRecord r;
  r.type_word = static_cast<uint32_t>(e->type);
  // The index is the entity's distance from the start of the character table, so both machines
  // need the same table order. Without a character it is 0.
  r.char_index = e->character ? static_cast<uint32_t>(e->character - Character_infos) : 0;
  r.handle = wire_handle(e);
  r.hp = e->hp;
  r.pos = e->pos;
  multi_pack_orient(e->orient, r.orient);
  uint8_t record[MULTI_SEND_BUFFER_SIZE];
  const int n = r.write_record(record);
  count_sent(NEW_LEP);
  if (g_tap) g_tap(-1, record, n, true);
  else multi_send_reliable_to_all(record, n, true);
}

void multi_send_new_pth(living_entity* e) {
  // Sent just for entities this machine drives; a copy's path came from elsewhere and is passed on
  // by the relay.
  if (!sending() || !e || !multi_entity_is_local(e)) return;
  NewPthRecord r;
  r.entity = wire_handle(e);
  r.target = e->ai.pending_target >= 0 ? wire_handle(obj_from_handle(e->ai.pending_target)) : -1;
  // Follows the last waypoint that made it into the record. When the path is longer than the
  // record allows, the distance left is measured from there, and for an empty path from the entity
  // itself.
  vector last = e->pos;
  for (const ai_path* piece = e->ai.path; piece; piece = piece->next) {
    for (int i = 0; i < piece->count && r.count < MULTI_PATH_MAX_WAYPOINTS; i++) {
      r.points[r.count].x = piece->points[i].x;
      r.points[r.count].z = piece->points[i].z;
      r.count++;
      last = piece->points[i];
    }
  }
  // A straight line to the goal in whole units, capped to fit the signed byte: 12.7 is sent as 12
  // and 300 as 127.
  const float left = (e->ai.path_goal - last).length();
  r.remaining = static_cast<int8_t>(left > 127.0f ? 127 : static_cast<int>(left));
  uint8_t record[MULTI_SEND_BUFFER_SIZE];
  send_record(record, r.write_record(record), true, true);
}

void multi_send_obj_upd(living_entity* e) {
  // Has no test of its own that the entity is driven here; the calls from rest_step and
  // multi_hero_step make sure of it. The record goes unreliably, as a later position replaces a
  // lost one.
  if (!sending() || !e) return;
  ObjUpdRecord r;
  r.handle = wire_handle(e);
  multi_quantize_pos(e->pos, r.pos);
  float pitch, bank, heading;
  e->orient.to_angles(pitch, bank, heading);
  r.heading = multi_heading_word(heading);
  r.node = e->floor_poly;
  r.mode = f32_bits(e->move_speed);
  uint8_t record[MULTI_RECORD_HEAD + 18];
  send_record(record, r.write_record(record), false, false);
}

void multi_send_adj_hps(living_entity* e, int attacker) {
  if (!sending() || !e || !multi_local_is_host()) return;
  AdjHpsRecord r;
  r.handle = e->handle;
  // Reads the hit points as they are now, so it has to be called after the change was made and
  // while damage_shown still holds that change.
  r.hp_after = e->hp;
  r.change = e->damage_shown;
  r.attacker = attacker;
  uint8_t record[MULTI_RECORD_HEAD + 16];
  send_record(record, r.write_record(record), true, true);
}

void multi_send_adj_aps_record(living_entity* e, int after) {
  if (!sending() || !e || !multi_local_is_host()) return;
  AdjApsRecord r;
  r.handle = e->handle;
  // The old value is read from the entity, so this must be called before the points change, with
  // the new value passed in. multi_send_adj_hps needs the opposite order.
  r.before = static_cast<uint16_t>(e->ap);
  r.after = static_cast<uint16_t>(after);
  uint8_t record[MULTI_RECORD_HEAD + 8];
  send_record(record, r.write_record(record), true, true);
}

void multi_send_adj_exp(living_entity* e, int amount) {
  if (!sending() || !e || !multi_local_is_host() || amount < 0) return;
  AdjExpRecord r;
  r.handle = e->handle;
  r.amount = static_cast<uint32_t>(amount);
  uint8_t record[MULTI_RECORD_HEAD + 8];
  send_record(record, r.write_record(record), true, true);
}

void multi_send_adj_skl(living_entity* e) {
  if (!sending() || !e || e->type != OBJ_PLAYER || !multi_entity_is_local(e)) return;
  AdjSklRecord r;
  r.handle = wire_handle(e);
  std::memcpy(r.skills, e->stats, MULTI_SKILL_BYTES);
  uint8_t record[MULTI_RECORD_HEAD + 40];
  send_record(record, r.write_record(record), true, true);
}

void multi_send_set_sts_record(living_entity* e, int id, int duration, int spell, float strength, int source) {
  // The id is held to the range the reader accepts, since the other machines would drop anything
  // else. The source goes out as the host's own handle, which is the wire's name for it.
  if (!sending() || !e || !multi_local_is_host() || id < 0 || id >= MULTI_NUM_STATUS_IDS) return;
  SetStsRecord r;
  r.handle = e->handle;
  r.id = static_cast<uint32_t>(id);
  r.duration = static_cast<uint32_t>(duration);
  r.spell = static_cast<uint32_t>(spell);
  r.strength_bits = f32_bits(strength);
  r.source = source;
  uint8_t record[MULTI_RECORD_HEAD + 24];
  send_record(record, r.write_record(record), true, true);
}

void multi_send_clr_sta_record(living_entity* e, int id, bool end_effect) {
  if (!sending() || !e || !multi_local_is_host() || id < 0 || id >= MULTI_NUM_STATUS_IDS) return;
  ClrStaRecord r;
  r.handle = e->handle;
  r.id = static_cast<uint32_t>(id);
  r.flag = end_effect ? 1 : 0;
  uint8_t record[MULTI_RECORD_HEAD + 9];
  send_record(record, r.write_record(record), true, true);
}

void multi_send_disabld(living_entity* e, int kind, int ms) {
  if (!sending() || !e || !multi_entity_is_local(e)) return;
  DisabldRecord r;
  r.handle = wire_handle(e);
  // Any kind other than 0 is sent as 1, the sole other value the reader takes. The duration is
  // clamped to 16 bits, so 70000 ms becomes 65535 and does not wrap to a short one.
  r.kind = kind == 0 ? 0 : 1;
  r.ms = static_cast<uint16_t>(ms < 0 ? 0 : ms > 65535 ? 65535 : ms);
  uint8_t record[MULTI_RECORD_HEAD + 7];
  send_record(record, r.write_record(record), true, false);
}

void multi_send_swi_pth(living_entity* e, bool run) {
  if (!sending() || !e || !multi_entity_is_local(e)) return;
  SwiPthRecord r;
  r.handle = wire_handle(e);
  r.run = run ? 1 : 0;
  uint8_t record[MULTI_RECORD_HEAD + 5];
  send_record(record, r.write_record(record), true, true);
}

void multi_send_swi_atk(living_entity* attacker, living_entity* target) {
  if (!sending() || !attacker || !target || !multi_entity_is_local(attacker)) return;
  SwiAtkRecord r;
  r.attacker = wire_handle(attacker);
  r.target = wire_handle(target);
  uint8_t record[MULTI_RECORD_HEAD + 8];
  send_record(record, r.write_record(record), true, true);
}

void multi_send_swi2dir(living_entity* e) {
  if (!sending() || !e) return;
  Swi2DirRecord r;
  r.handle = wire_handle(e);
  // The travel target has to be set before this is called, as it is what the others will steer
  // their copy towards.
  multi_quantize_pos(e->ai.travel_target, r.target);
  uint8_t record[MULTI_RECORD_HEAD + 10];
  send_record(record, r.write_record(record), false, false);
}

void multi_send_swi_not_dir(living_entity* e) {
  if (!sending() || !e) return;
  SwiNotDirRecord r;
  r.handle = wire_handle(e);
  r.pos = e->pos;
  r.node = e->floor_poly;
  uint8_t record[MULTI_RECORD_HEAD + 20];
  send_record(record, r.write_record(record), true, true);
}

void multi_send_swi_bss(living_entity* boss, int state, int sub_state) {
  if (!sending() || !boss || !multi_local_is_host()) return;
  SwiBssRecord r;
  r.handle = boss->handle;
  r.state = static_cast<uint32_t>(state);
  r.sub_state = static_cast<uint32_t>(sub_state);
  uint8_t record[MULTI_RECORD_HEAD + 12];
  send_record(record, r.write_record(record), true, true);
}

// Describes what a dead creature left: a container with its contents, a loose ground item, or
// nothing. It must run on the host after the loot has been placed, since the items are read back
// from the holder.
void multi_send_itm_drp(living_entity* dead, int holder, float lock) {
  if (!sending() || !dead || !multi_local_is_host()) return;
  ItmDrpRecord r;
  r.lock = lock;
  r.holder = holder;
  const int gold = gold_index();
  game_object* o = holder >= 0 ? obj_from_handle(holder) : nullptr;
  vector at = dead->pos;
  if (container_object* c = container_of(o)) {
    for (int i = 0; i < c->count && r.count < MULTI_DROP_MAX_ITEMS; i++) {
      const ground_item* g = c->items[i];
      if (!g || !g->item || !g->item->info) continue;
      // Items travel by their table index, found by name, not by handle. The position sent is the
      // first usable item's, with the dead creature's as the fallback.
      const int index = item_lookup(g->item->info->name);
      if (r.count == 0) at = g->pos;
      r.items[r.count].index = index;
      r.items[r.count].amount = static_cast<uint32_t>(g->quantity);
      r.count++;
    }
    r.look = c->look_item;
  } else if (o && o->type == OBJ_GROUND_ITEM) {
    const auto* g = static_cast<const ground_item*>(o);
    if (g->item && g->item->info) {
      r.items[0].index = item_lookup(g->item->info->name);
      r.items[0].amount = static_cast<uint32_t>(g->quantity);
      r.count = 1;
      at = g->pos;
    }
    r.look = -1;
  } else {
    // A handle that names neither a container nor a ground item is replaced by -1, which also
    // makes the writer and the reader leave out the look field.
    r.holder = -1;
  }
  multi_quantize_pos(at, r.pos);
  uint8_t record[MULTI_SEND_BUFFER_SIZE];
  send_record(record, r.write_record(record, gold), true, true);
}

// taken holds local handles. The items must still be in the container when this runs, because
// their places are found by searching it. An entry that resolves to nothing goes out as -1, and
// receivers skip it.
void multi_send_cnt_cls(int container, int count, const int32_t* taken) {
  if (!sending()) return;
  container_object* c = container_of(obj_from_handle(container));
  CntClsRecord r;
  r.player = Net_player->player_id;
  r.handle = wire_handle(c);
  for (int i = 0; i < count && r.count < MULTI_DROP_MAX_ITEMS; i++) {
    game_object* o = obj_from_handle(taken[i]);
    int32_t wire = wire_handle(o);
    // Every machine knows the host's handle of a bag, none the handles of
    // the items a loot record put in it (it names them by kind): an item a
    // client has no host handle for, and any item the host's own player
    // takes from a bag, goes by its place in the bag, which is the same on
    // every machine and never a handle.
    if ((wire < 0 || multi_local_is_host()) && c && o)
      for (int k = 0; k < c->count; k++)
        if (c->items[k] == o) wire = k;
    r.items[r.count++] = wire;
  }
  // The container is given up locally even when no record can be sent because the host's handle
  // for it is not known.
  if (c) multi_set_container_user(c, -1);
  if (r.handle < 0) return;
  uint8_t record[MULTI_RECORD_HEAD + 12 + 4 * MULTI_DROP_MAX_ITEMS];
  send_record(record, r.write_record(record), true, false);
}

// ---- host services -----------------------------------------------------------

void multi_service_take_item(int player, int32_t handle) {
  if (!networked() || !multi_local_is_host()) return;
  game_object* o = obj_from_handle(handle);
  if (!o || o->type != OBJ_GROUND_ITEM) return;
  // Announced before the object is released, while the handle still names it. A handle that no
  // longer names a ground item ends above, so a later request for the same item gets no answer.
  multi_send_itm_get(player, handle);
  release_ground_item(static_cast<ground_item*>(o));
}

void multi_send_itm_get(int player, int32_t handle) {
  if (!sending() || !multi_local_is_host() || handle < 0) return;
  ItmGetRecord r;
  r.player = static_cast<uint32_t>(player);
  r.handle = handle;
  uint8_t record[MULTI_RECORD_HEAD + 8];
  send_record(record, r.write_record(record), true, true);
}

void multi_service_open_container(int player, int32_t handle) {
  if (!networked() || !multi_local_is_host()) return;
  container_object* c = container_of(obj_from_handle(handle));
  // The first request wins: while somebody is using the container, another is dropped without a
  // reply. The mark is set before the record goes out and is removed by closing, or by
  // multi_objects_player_gone.
  if (!c || multi_container_user(c) != -1) return;
  multi_set_container_user(c, player);
  CntOpnRecord r;
  r.handle = handle;
  r.player = static_cast<uint32_t>(player);
  uint8_t record[MULTI_RECORD_HEAD + 8];
  send_record(record, r.write_record(record), true, true);
}

void multi_service_pick_container(int player, int32_t handle) {
  if (!networked() || !multi_local_is_host()) return;
  container_object* c = container_of(obj_from_handle(handle));
  NetPlayer* picker = multi_find_player_by_id(player);
  living_entity* hero = picker ? entity_from_handle(picker->hero) : nullptr;
  if (!c || !hero) return;
  CntPckRecord r;
  r.player = static_cast<uint32_t>(player);
  r.handle = handle;
  uint8_t record[MULTI_RECORD_HEAD + 12];
  // Tested first, since any ordinary chance would beat a lock of 0 and an open container would be
  // announced as freshly picked.
  if (c->creation_value == 0.0f) {
    r.result = 2;
    send_to_player(record, r.write_record(record), picker, false);
    return;
  }
  // There is no dice roll: the stat plus 0.05 is compared with the lock. A stat of 0.30 opens a
  // lock of 0.3 on every try and fails on one of 0.5 on every try.
  const float chance = hero->get_stat(21) + 0.05f;
  if (chance >= c->creation_value) {
    c->creation_value = 0.0f;
    play_sound(6, c->pos);
    if (g_hooks.voice) g_hooks.voice(hero, 8);
    r.result = 0;
    // Success goes to everyone, because each machine must clear the lock on its own copy. A
    // failure or an open lock concerns the picker alone.
    send_record(record, r.write_record(record), true, false);
  } else {
    play_sound(5, c->pos);
    if (g_hooks.voice) g_hooks.voice(hero, 9);
    r.result = 1;
    send_to_player(record, r.write_record(record), picker, false);
  }
}

int multi_container_user(const container_object* c) {
  // A pointer from outside the array reads as having no user, and multi_set_container_user ignores
  // it, so neither one indexes out of bounds.
  if (!c || c < Containers || c >= Containers + MAX_CONTAINERS) return -1;
  return g_container_user[c - Containers];
}

void multi_set_container_user(const container_object* c, int player) {
  if (!c || c < Containers || c >= Containers + MAX_CONTAINERS) return;
  g_container_user[c - Containers] = player;
}

// Runs for each hero and for this machine's summon. The flags are updated for all heroes, copies
// included, because handle_obj_upd reads them; the records after that are sent for the controlled
// hero alone.
void multi_hero_step(living_entity* e, uint32_t now) {
  if (!networked() || !e || e->type != OBJ_PLAYER) return;
  if (own_summon(e)) {
    rest_step(e, now, (e->state & ES_DEAD) != 0, g_summon_rest_due);
    return;
  }
  NetPlayer* owner = owner_of(e);
  if (!owner) return;
  uint32_t& flags = owner->flags;
  // Moves this step's MOVING bit into WAS_MOVING and clears MOVING, which is set again below if
  // the hero is still steered. Comparing the two afterwards shows a start or a stop exactly once.
  flags = (flags & ~(NETPLAYER_FLAG_MOVING | NETPLAYER_FLAG_WAS_MOVING)) |
          ((flags & NETPLAYER_FLAG_MOVING) ? NETPLAYER_FLAG_WAS_MOVING : 0);
  if (ai_is_traveling_sub1(&e->ai)) flags |= NETPLAYER_FLAG_MOVING;
  if (!controlled(e) || owner != Net_player) return;
  const bool moving = flags & NETPLAYER_FLAG_MOVING, was = flags & NETPLAYER_FLAG_WAS_MOVING;
  // The direction goes out first because it puts the copies into the travelling state in which
  // positions steer them. The due time is set ahead, so the position test right below does not
  // fire in the same step.
  if (moving && !was) {
    multi_send_swi2dir(e);
    g_update_due = now + kUpdateMs;
  }
  if (moving && static_cast<int32_t>(now - g_update_due) >= 0) {
    multi_send_obj_upd(e);
    g_update_due = now + kUpdateMs;
  }
  if (!moving && was) multi_send_swi_not_dir(e);
  // A walk along a path sends no positions on its way: the others walk the
  // same path. Their copy may still end elsewhere (it steps around what
  // stands in its own world, a frame early or late), so where the walk ends
  // goes out as a stop does, and the copy walks the rest of the way.
  const bool on_path = e->ai.state == AI_STATE_TRAVELING && (e->ai.sub_state == 0 || e->ai.sub_state == 6);
  // Fires once, in the step where a path walk has turned into idling. A walk that changes into a
  // fight sends nothing here, and the rest step covers it later.
  if (g_on_path && !on_path && e->ai.state == AI_STATE_IDLE) multi_send_swi_not_dir(e);
  g_on_path = on_path;
  // A fight moves the hero and its copies each in its own world, and no
  // stop is sent at its end: at rest the hero's place goes out now and
  // then, so a copy that came to stand elsewhere is set where it stands.
  rest_step(e, now, moving, g_rest_due);
}

void multi_set_object_hooks(const MultiObjectHooks& hooks) { g_hooks = hooks; }

living_entity* multi_entity_of(int32_t wire) { return entity_of(wire); }
int32_t multi_wire_handle(const living_entity* e) { return wire_handle(e); }
bool multi_may_act_for(const net_addr& from, const living_entity* e) { return may_act_for(from, e); }
bool multi_from_joined_host(const net_addr& from) { return from_joined_host(from); }
void multi_send_level_record(const uint8_t* record, int length, bool reliable, bool flush) {
  send_record(record, length, reliable, flush);
}
void multi_send_level_record_to(NetPlayer* player, const uint8_t* record, int length, bool flush) {
  if (player) send_to_player(record, length, player, flush);
}
const MultiObjectHooks& multi_object_hooks() { return g_hooks; }
// Passing null gives the records back to the network.
void multi_objects_set_tap(MultiObjectTap tap) { g_tap = tap; }

void multi_objects_reset() {
  // Every slot gets -1 for nobody, as 0 is a player id. Due times of 0 make rest_step arm itself
  // before it sends anything.
  for (int& u : g_container_user) u = -1;
  for (Smoothing& s : g_smooth) s = Smoothing{};
  g_update_due = 0;
  g_on_path = false;
  g_rest_due = 0;
  g_summon_rest_due = 0;
}

void multi_objects_player_gone(uint32_t player_id) {
  // A container the departed player had open would otherwise stay in use, and
  // multi_service_open_container would turn everybody else away. The smoothing is emptied so that
  // a later player with the same id does not inherit its samples.
  for (int& u : g_container_user)
    if (u == static_cast<int>(player_id)) u = -1;
  if (player_id < MAX_NET_PLAYERS) g_smooth[player_id] = Smoothing{};
}

void multi_objects_install() {
  // The state is reset before the handlers go in, so the first record already finds the container
  // users at -1.
  multi_objects_reset();
  multi_set_packet_handler(OBJ_HND, handle_obj_hnd);
  multi_set_packet_handler(NEW_LEP, handle_new_lep);
  multi_set_packet_handler(DEL_LEP, handle_del_lep);
  multi_set_packet_handler(NEW_PTH, handle_new_pth);
  multi_set_packet_handler(OBJ_UPD, handle_obj_upd);
  multi_set_packet_handler(ADJ_HPS, handle_adj_hps);
  multi_set_packet_handler(ADJ_APS, handle_adj_aps);
  multi_set_packet_handler(ADJ_EXP, handle_adj_exp);
  multi_set_packet_handler(ADJ_SKL, handle_adj_skl);
  multi_set_packet_handler(SET_STS, handle_set_sts);
  multi_set_packet_handler(CLR_STA, handle_clr_sta);
  multi_set_packet_handler(DISABLD, handle_disabld);
  multi_set_packet_handler(SWI_PTH, handle_swi_pth);
  multi_set_packet_handler(SWI_ATK, handle_swi_atk);
  multi_set_packet_handler(SWI2DIR, handle_swi2dir);
  multi_set_packet_handler(SWI_NOT_DIR, handle_swi_not_dir);
  multi_set_packet_handler(SWI_BSS, handle_swi_bss);
  multi_set_packet_handler(ITM_DRP, handle_itm_drp);
  multi_set_packet_handler(ITM_GET, handle_itm_get);
  multi_set_packet_handler(CNT_OPN, handle_cnt_opn);
  multi_set_packet_handler(CNT_CLS, handle_cnt_cls);
  multi_set_packet_handler(CNT_PCK, handle_cnt_pck);
  multi_set_packet_handler(COM_SEQ, handle_com_seq);
}
