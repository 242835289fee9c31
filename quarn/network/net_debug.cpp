/*
 * Formats printf-style lines into a 512-byte buffer, cutting longer ones, and passes each to a
 * single replaceable hook; with none set, nothing is formatted.
 */
#include "quarn/network/net_debug.h"

#include <cstdio>
#include "quarn/os/hook_tables.h"

namespace {
net_debug_hook g_hook = nullptr;
HOOK_SINGLE(g_hook);
}  // namespace

void net_debug(const char* format, ...) {
  if (!g_hook) return;
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  g_hook(line);
}

net_debug_hook net_debug_set_hook(net_debug_hook hook) {
  net_debug_hook old = g_hook;
  g_hook = hook;
  return old;
}
