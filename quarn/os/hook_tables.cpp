#include "quarn/os/hook_tables.h"

#include <cstring>
#include <vector>

namespace {

// Built on first use: the registering initialisers run in link order.
std::vector<HookTable>& tables() {
  static std::vector<HookTable> t;
  return t;
}

}  // namespace

void hook_table_register(const char* type, const void* table) { tables().push_back({type, table}); }

int hook_table_count() { return static_cast<int>(tables().size()); }

const HookTable& hook_table(int i) { return tables()[static_cast<size_t>(i)]; }

const void* hook_table_find(const char* type) {
  for (const HookTable& t : tables())
    if (std::strcmp(t.type, type) == 0) return t.table;
  return nullptr;
}
