#include "Engine/ai/ai_net.h"

namespace {
AiNetHooks Hooks;
}

void ai_set_net_hooks(const AiNetHooks& hooks) { Hooks = hooks; }
const AiNetHooks& ai_net_hooks() { return Hooks; }
