/*
 * Holds the network hooks; installing a table replaces them all, clearing those left unset.
 */
#include "Engine/ai/ai_net.h"
#include "quarn/os/hook_tables.h"

namespace {
AiNetHooks Hooks;
HOOK_TABLE(AiNetHooks, Hooks);
}

void ai_set_net_hooks(const AiNetHooks& hooks) { Hooks = hooks; }
const AiNetHooks& ai_net_hooks() { return Hooks; }
