// RLS_SPL records as a peer may send them: any bytes are read into a known
// spell, source and outcome layout or refused, and a read record writes
// back to the same bytes when its marker is one the writer makes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Engine/Objects/spell_cast.h"
#include "Engine/characterinfo/spells.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RlsSpl m;
  if (!rls_spl_read(data, static_cast<int>(size), &m)) return 0;
  SpellRelease r = m.release;
  if (r.spell < 0 || r.spell >= MAX_SPELLS || r.source < 0 || r.source > SS_WEAK || r.item) abort();
  if (size < RLS_SPL_MIN_SIZE || size > RLS_SPL_MAX_SIZE) abort();
  r.caster = m.caster_net, r.target = m.target_net;
  uint8_t out[RLS_SPL_MAX_SIZE];
  const int n = rls_spl_write(r, nullptr, out);
  if (n != static_cast<int>(size)) abort();
  if (m.marker <= 1 && std::memcmp(out, data, size) != 0) abort();
  rls_spl_received(data, static_cast<int>(size), [](int) -> living_entity* { return nullptr; });
  return 0;
}
