#pragma once
// The shell's services to level scripting, the story's host and the editor
// (the party, the game's state and UI mode, the popup and other screens),
// wired into their hooks at start-up.
void shell_install();
