#pragma once
// Debug lines of the network modules. They are formatted and not shown: the
// game has no place for them, and no network failure is an error the player
// must see. A hook (tests, a developer's log) receives each line.
#include <cstdarg>

using net_debug_hook = void (*)(const char* line);

// Formats a line and hands it to the hook, if one is set.
void net_debug(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Null removes the hook. Returns the previous one.
net_debug_hook net_debug_set_hook(net_debug_hook hook);
