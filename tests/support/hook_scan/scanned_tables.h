#pragma once
// The hook tables found in the engine's headers at build time (hook_scan):
// each table's hooks by name, where they lie in the table and how many
// pointers each holds (an array of handlers holds several); and the hooks
// that stand alone, by name and the file that defines them.
#include <cstddef>
#include <type_traits>

struct ScannedHook {
  const char* name;
  size_t offset;
  size_t count;
  bool array;
};

struct ScannedTable {
  const char* type;
  const char* header;
  size_t size;
  const ScannedHook* hooks;
  int num_hooks;
};

extern const ScannedTable Scanned_tables[];
extern const int Num_scanned_tables;

struct ScannedSingle {
  const char* name;
  const char* file;  // from the source root
};

extern const ScannedSingle Scanned_singles[];
extern const int Num_scanned_singles;
