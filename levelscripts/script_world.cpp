/*
 * Holds the one hook table level scripting calls through; resetting it assigns a fresh, all-null
 * one.
 */
#include "levelscripts/script_world.h"

#include "quarn/os/console.h"
#include "quarn/os/hook_tables.h"

ScriptWorld Script_world;
HOOK_TABLE(ScriptWorld, Script_world);

void script_world_reset() { Script_world = ScriptWorld(); }

void script_hud_message(const char* text) {
  if (Script_world.hud_message) Script_world.hud_message(text);
  else console_printf("%s\n", text);
}
