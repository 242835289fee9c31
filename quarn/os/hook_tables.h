#pragma once
// The hook tables a lower layer declares and the game fills at start-up,
// each registered once beside the storage it lives in, so that a test of the
// game's wiring walks every one of them and a table added later cannot be
// forgotten. The registry only names a table and where it lives; what its
// hooks are called is learned from the headers at build time.
#include <cstddef>

struct HookTable {
  const char* type;   // the table's struct name, as declared
  const void* table;  // the storage the module's setter writes
};

// Registers a table; called from static initialisers, so it may run before
// main and in any order.
void hook_table_register(const char* type, const void* table);
// The registered tables, in no particular order.
int hook_table_count();
const HookTable& hook_table(int i);
// The table of a type, nullptr when none is registered.
const void* hook_table_find(const char* type);

// Registers `variable`, a table of struct `Type`, from the module that owns it.
#define HOOK_TABLE(Type, variable) \
  [[maybe_unused]] const bool Hook_table_registered_##Type = (hook_table_register(#Type, &(variable)), true)
