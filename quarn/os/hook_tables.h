#pragma once
// The hook tables a lower layer declares and the game fills at start-up,
// each registered once beside the storage it lives in, so that a test of the
// game's wiring walks every one of them and a table added later cannot be
// forgotten. The registry only names a table and where it lives; what its
// hooks are called is learned from the headers at build time.
#include <cstddef>
#include <type_traits>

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

// A hook that stands alone: a function pointer or std::function a module
// keeps by itself and a higher layer sets. Registered beside its storage as
// the tables are, with what the wiring test needs to see it set and to
// empty it for a moment.
struct HookSingle {
  const char* name;  // the variable's name, as defined
  const char* file;  // the file that defines it (__FILE__)
  bool (*is_set)();
  void (*empty)();    // keeps the value for restore
  void (*restore)();
};
void hook_single_register(const HookSingle& hook);
int hook_single_count();
const HookSingle& hook_single(int i);
// The hook of that name defined in a file whose path ends in `file`,
// nullptr when none is registered.
const HookSingle* hook_single_find(const char* file, const char* name);

template <auto* Variable>
struct HookSingleOps {
  using Type = std::remove_reference_t<decltype(*Variable)>;
  static inline Type Saved{};
  static bool is_set() { return static_cast<bool>(*Variable); }
  static void empty() {
    Saved = *Variable;
    *Variable = nullptr;
  }
  static void restore() { *Variable = Saved; }
};

// Registers `variable`, a single hook, from the module that owns it.
#define HOOK_SINGLE(variable)                                                                         \
  [[maybe_unused]] const bool Hook_single_registered_##variable = (hook_single_register(              \
      {#variable, __FILE__, &HookSingleOps<&(variable)>::is_set, &HookSingleOps<&(variable)>::empty, \
       &HookSingleOps<&(variable)>::restore}),                                                        \
                                                                   true)
