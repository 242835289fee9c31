#pragma once
// The developer editor's table writers: the live tables of the running level
// (navpoints, script characters and their entries, doors, clicks, ambient
// sounds, level items) written back as the text tables the readers of the
// script runner take at the next load, in the same grammar, so that a table
// read and written back reads to the same data.
//
// A file is never rewritten in place: the new text goes to a "%d.int" file
// in the same directory, is flushed to disk and renamed over the old one,
// and the previous version is kept beside it as "<name>.bak". A save that
// fails part way leaves the old table whole.
#include <cstddef>
#include <cstdio>
#include <string>

struct Navpoint;
struct ScriptAction;
struct ScriptCharacter;
class living_entity;

// What a save answers.
enum EditorSaveCode {
  EDITOR_SAVED = 0,
  EDITOR_SCRIPT_READ_ONLY = 1,
  EDITOR_LEVEL_TABLE_READ_ONLY = 2,
  EDITOR_LEVEL_ITEMS_READ_ONLY = 3,
  EDITOR_SCRIPT_WRITE_FAILED = 4,
  EDITOR_LEVEL_TABLE_WRITE_FAILED = 5,
  EDITOR_LEVEL_ITEMS_WRITE_FAILED = 6,
  // The script table made from the live tables would not read back (its
  // line and what was expected there are in the request): nothing written.
  EDITOR_SCRIPT_UNREADABLE = 7,
};

// --- the texts ---------------------------------------------------------------------------
// The whole script table of the level's set (level mode) or of the cutscene
// set. Lines end in CRLF, as the game's text files do.
std::string editor_script_table_text(bool level_mode);
// One navpoint's block; empty for a removed slot (empty name).
std::string editor_navpoint_block(const Navpoint& n);
// One creature's block in "#Objects"; false (and nothing added) when the
// creature has no place there.
bool editor_character_block(std::string& out, const living_entity* e, bool level_mode);
// An entry's action name and its parameter text (empty when it takes none).
void editor_entry_format(std::string* action, std::string* params, const ScriptAction& a);
// Whether a script has a "move through" that no "walk to" or "run to" ends
// before another action: the creature would run through its last point.
bool editor_script_runs_through(const ScriptCharacter& c);
// The level data table with its "#Ambient Sounds" section made from the
// live ambient sounds and every other byte as it was. False, and *out left
// alone, when the table has no "#Triggers" line after the section (the rest
// of the table could not be found again).
bool editor_level_table_ambients_text(const std::string& old_text, std::string* out);
// level_items.tbl with the current level's section holding the current
// script's live records; other levels' sections and other scripts'
// records are kept. Throws ParseFailure for a table its reader refuses.
std::string editor_level_items_text(const std::string& old_text);

// The warning a save shows and goes on after (the run-through check): the
// editor's dialog fills it; null shows nothing.
extern void (*Editor_warning)(const char* title, const char* text);

// --- the files -----------------------------------------------------------------------------
// Loose files in one directory: the script table by its file name, the
// level data table "demo_<level>.tbl" and level_items.tbl beside it.
struct EditorSaveRequest {
  std::string dir;
  std::string script_file;  // "<name>_demoscript.tbl" or "<name>_cscript.tbl"
  bool level_mode = true;
  bool ambients_dirty = false;
  bool items_dirty = false;
  // Where the level data table and level_items.tbl are, when not in `dir`
  // (the game finds each table in any of its folders).
  std::string level_table_path, items_path;
  // Where the script table made would stop its own reader
  // (EDITOR_SCRIPT_UNREADABLE).
  int unreadable_line = 0;
  std::string unreadable_expected;
};
// The whole save: read-only targets are found before anything is written,
// and so is a script table its own reader would refuse;
// the script table first, then (level mode) the level data table and
// level_items.tbl when changed. Clears a dirty flag once its file is
// written.
int editor_save(EditorSaveRequest& request);
// The level data table's name of the current level: "demo_<level>.tbl".
std::string editor_level_table_name();
// A file whose own attributes forbid writing (missing files are not).
bool editor_file_read_only(const std::string& path);
// Replaces the file with the text through a temporary file beside it,
// keeping the old one as ".bak" when asked; 0, or -1 with nothing changed
// but possibly the backup.
int editor_replace_file(const std::string& path, const std::string& text, bool keep_backup);
// Removes the "<n>.int" temporaries a save killed before its rename left in
// the directory (every save starts with this); how many went.
int editor_remove_stale_temporaries(const std::string& dir);
// The writes of the replacement go through this (tests make one fail).
extern size_t (*Editor_file_write)(const void* data, size_t size, FILE* file);

// The data the writers write, as text, for comparing two readings of a
// table: navpoints, creatures with their placements and scripts, and in
// level mode doors, clicks and ambient sounds. Without floats, every float
// is left out (a written table keeps them only to its printed precision).
std::string editor_tables_snapshot(bool level_mode, bool with_floats);
