/*
 * Sets up the file layer at start-up: the root comes first, then a table of folders relative to
 * it, each with the file extensions it takes. The number returned for a folder is kept in a global
 * where code needs to name that folder, and dropped elsewhere.
 */
#include "Orrimund/fs_paths.h"

#include "quarn/vfile/vfile.h"

void fs_register_path_types() {
  // The order fixes the type numbers, which the game keeps.
  Root_path_type = vfile_add_path_type("", ".cfg .vpp .vcs .brw .arr .ico .sys .pre");
  Data_path_type = vfile_add_path_type("data", ".cfg");
  // A call whose result is dropped still takes its place in the order, so removing it would shift
  // the number of every type after it.
  vfile_add_path_type("data\\ca", ".mvf");
  vfile_add_path_type("data\\fonts", ".vf .tga .vbm");
  vfile_add_path_type("data\\pack\\svfs", ".svf");
  Interface_path_type = vfile_add_path_type("data\\interface\\pc", ".vbm .tga .m2v .vaf ");
  vfile_add_path_type("data\\sounds\\pc", ".wav");
  vfile_add_path_type("data\\sounds\\pc\\cutscenes", ".wav");
  vfile_add_path_type("data\\sounds\\pc\\music", ".wav");
  Maps_path_type = vfile_add_path_type("data\\maps\\characters", ".vbm .tga .m2v");
  vfile_add_path_type("data\\maps\\effects", ".vbm .tga .m2v");
  vfile_add_path_type("data\\maps\\items", ".vbm .tga .m2v");
  vfile_add_path_type("data\\maps\\levels", ".vbm .tga .m2v");
  vfile_add_path_type("data\\maps\\cutscenes", ".vbm .tga .m2v");
  vfile_add_path_type("data\\tables\\ui\\worldmap", ".ui");
  vfile_add_path_type("data\\effects\\characters", ".tga .m2v .vfx .vbm");
  vfile_add_path_type("data\\effects\\cutscenes", ".tga .m2v .vfx .vbm");
  vfile_add_path_type("data\\effects\\items", ".tga .m2v .vfx .vbm");
  vfile_add_path_type("data\\effects\\levels", ".tga .m2v .vfx .vbm");
  vfile_add_path_type("data\\effects\\spells", ".tga .m2v .vfx .vbm");
  vfile_add_path_type("data\\effects", ".vfx .rfx");
  // Five folders in this table list .tbl, so the extension alone does not single one out; each of
  // the five keeps its number.
  Boss_tables_path_type = vfile_add_path_type("data\\tables\\boss", ".tbl");
  Tables_path_type = vfile_add_path_type("data\\tables", ".tbl");
  vfile_add_path_type("data\\v3d", ".v3d .s3d .vfx");
  Models_path_type = vfile_add_path_type("data\\models\\levels", ".v3d .s3d .vfx .vlm");
  vfile_add_path_type("data\\models\\characters", ".v3d .vfx .vim");
  vfile_add_path_type("data\\models\\items", ".v3d .vfx .vim");
  Scripts_path_type = vfile_add_path_type("data\\scripts", ".scr .tbl");
  Characterinfo_path_type = vfile_add_path_type("data\\tables\\characterinfo", ".tbl");
  Internal_path_type = vfile_add_path_type("data\\internal", ".pfg .mlo .vis .vex .bsp .lkf");
  Player_path_type = vfile_add_path_type("players", ".plr");
  Savegame_path_type = vfile_add_path_type("savegame", ".sav");
  // Moving this up beside the other tables would renumber the nine types registered in between.
  Level_tables_path_type = vfile_add_path_type("data\\tables\\levels", ".tbl");
  Movie_path_type = vfile_add_path_type("data\\movies", "*.bik");
  Multicache_path_type = vfile_add_path_type("multicache", ".cfg .pcx");
}

void fs_init() {
  // The folders registered next are relative paths, so the root they hang from is set first.
  vfile_set_root(nullptr, true);
  fs_register_path_types();
}
