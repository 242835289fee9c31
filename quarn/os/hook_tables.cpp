/*
 * Keeps two start-up registries, one of hook tables and one of stand-alone hooks, in vectors that
 * static initialisers append to and lookups scan from the front. Nothing is locked or removed, and
 * the first of several matching entries wins.
 */
#include "quarn/os/hook_tables.h"

#include <cstring>
#include <vector>

namespace {

// Built on first use: the registering initialisers run in link order.
std::vector<HookTable>& tables() {
  static std::vector<HookTable> t;
  return t;
}

std::vector<HookSingle>& singles() {
  static std::vector<HookSingle> s;
  return s;
}

}  // namespace

void hook_table_register(const char* type, const void* table) { tables().push_back({type, table}); }

int hook_table_count() { return static_cast<int>(tables().size()); }

// The index is not checked, and a later registration may move the vector's storage and leave the
// reference dangling.
const HookTable& hook_table(int i) { return tables()[static_cast<size_t>(i)]; }

const void* hook_table_find(const char* type) {
  for (const HookTable& t : tables())
    if (std::strcmp(t.type, type) == 0) return t.table;
  return nullptr;
}

void hook_single_register(const HookSingle& hook) { singles().push_back(hook); }

int hook_single_count() { return static_cast<int>(singles().size()); }

const HookSingle& hook_single(int i) { return singles()[static_cast<size_t>(i)]; }

// Matches only at a path boundary: "key.cpp" (7) fits "os/key.cpp" (10) because character 2 is
// '/', but does not fit "monkey.cpp".
const HookSingle* hook_single_find(const char* file, const char* name) {
  const size_t n = std::strlen(file);
  for (const HookSingle& h : singles()) {
    const size_t m = std::strlen(h.file);
    // __FILE__ may be absolute: the scan's path from the source root ends it.
    if (std::strcmp(h.name, name) == 0 && m >= n && std::strcmp(h.file + m - n, file) == 0 &&
        (m == n || h.file[m - n - 1] == '/'))
      return &h;
  }
  return nullptr;
}
