// COM_SEQ records as a peer may send them, through the reader and on into
// the game's handler on the small world of the networked-game targets.
// Input: the world's byte (see multi_world.h), then the COM_SEQ payload (11
// or 12 bytes, by its no-defence flag), then any further records of the
// same datagram (hit points, experience, attacks on a path ...). A network
// id below 8 in the payload names the world's n-th entity, so that inputs
// reach the replay of a blow between real fighters. A read record writes
// back to the same bytes; afterwards the fight is stepped a few frames, the
// second client's hero keeps its name, statistics and equipment unless its
// own machine (or, on a
// client, the host) spoke or fought, every fighter's hit points are a
// number, and every mapped handle is -1 or finds an object.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Engine/Objects/combat.h"
#include "Engine/Objects/entity_world.h"
#include "Orrimund/multi/multi_combat.h"
#include "fuzz/multi_world.h"
#include "quarn/network/net_bytes.h"

using namespace multi_fuzz;

namespace {

// The world's n-th living entity's network handle, or the id unchanged.
int32_t named(int32_t id) {
  if (id < 0 || id >= 8) return id;
  int n = 0;
  for (game_object* o = objects_first(); o; o = objects_next(o)) {
    if (o->type != OBJ_PLAYER && o->type != OBJ_CREATURE) continue;
    if (n++ == id) return o->handle;
  }
  return id;
}

void put32(uint8_t* p, int32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = setup();
  (void)ready;
  if (size < 2) return 0;
  const size_t length = data[1] == 1 ? COM_SEQ_SIZE_NO_DEFENCE : COM_SEQ_SIZE;
  if (size < 1 + length) return 0;
  const uint8_t* payload = data + 1;

  ComSeq c;
  const bool read = com_seq_read(payload, static_cast<int>(length), &c);
  if (read) {
    if (c.variation > 5 || c.no_defence > 1 || c.attack_type < 0 || c.attack_type > CS_NONE) abort();
    uint8_t out[COM_SEQ_SIZE];
    const int n = com_seq_write(c, out);
    if (n != static_cast<int>(length) || std::memcmp(out, payload, length) != 0) abort();
  }

  const World w = build_world(data[0]);
  const CombatInput input;
  const HeroSnapshot before = snap(w.other);

  // The datagram: the COM_SEQ record with its ids named, then the rest.
  std::vector<uint8_t> datagram(MULTI_RECORD_HEAD + length);
  datagram[0] = COM_SEQ;
  net_put16(datagram.data() + 1, static_cast<uint16_t>(length));
  std::memcpy(datagram.data() + MULTI_RECORD_HEAD, payload, length);
  uint8_t* ids = datagram.data() + MULTI_RECORD_HEAD + 3;
  put32(ids, named(static_cast<int32_t>(ids[0] | ids[1] << 8 | ids[2] << 16 | static_cast<uint32_t>(ids[3]) << 24)));
  put32(ids + 4,
        named(static_cast<int32_t>(ids[4] | ids[5] << 8 | ids[6] << 16 | static_cast<uint32_t>(ids[7]) << 24)));
  datagram.insert(datagram.end(), data + 1 + length, data + size);

  const net_addr from = at(static_cast<uint16_t>(5000 + (w.from_choice == 3 ? 7 : w.from_choice)));
  multi_process_packet(datagram.data(), static_cast<int>(datagram.size()), from, (data[0] & 0x10) != 0);
  for (int i = 0; i < 4; i++) combat_entities_frame();

  const bool may_touch_other = w.client ? w.from_choice == 0 : w.from_choice == 2;
  const HeroSnapshot after = snap(w.other);
  if (!may_touch_other && (std::memcmp(before.name, after.name, sizeof before.name) != 0 ||
                           std::memcmp(before.stats, after.stats, sizeof before.stats) != 0 ||
                           std::memcmp(before.equipment, after.equipment, sizeof before.equipment) != 0))
    abort();
  for (game_object* o = objects_first(); o; o = objects_next(o))
    if ((o->type == OBJ_PLAYER || o->type == OBJ_CREATURE) && !std::isfinite(static_cast<living_entity*>(o)->hp))
      abort();
  for (int32_t h = 0; h < MULTI_HANDLE_MAP_SIZE; h++)
    if (multi_local_handle(h) < -1) abort();
  return 0;
}
