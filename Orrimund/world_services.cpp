#include "Orrimund/world_services.h"

#include <algorithm>
#include <cstring>

#include "Engine/Objects/entity_world.h"
#include "Engine/gamesound/gamesnd.h"
#include "Engine/gamesound/sound.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/party_controller.h"
#include "Engine/ai/path_geometry.h"
#include "Engine/ai/path_graph.h"
#include "Engine/s3d/collide.h"
#include "Orrimund/gameplay.h"
#include "levelscripts/level_scripts.h"
#include "levelscripts/script_runner.h"
#include "quarn/gr/gr3d.h"
#include "quarn/gr/gr_font.h"

namespace {

// Entities' sounds play in the world through the game's 3-D sound; a
// channel is the sound module's signature.
void install_sounds() {
  EntitySoundHooks s;
  s.play_3d = [](int sound, const vector& pos) { return gamesound_play_3d(sound, &pos); };
  // A footstep's pitch varies by a factor of the sound's own rate.
  s.set_rate = [](int channel, float factor) {
    int hz = 0;
    if (snd_get_frequency(channel, &hz) == 0 && hz > 0) snd_set_frequency(channel, static_cast<int>(hz * factor));
  };
  s.fade_out = snd_fade_out;
  s.playing = snd_is_playing;
  entity_set_sound_hooks(s);
}

// What the player sees is updated every frame; the AI of a creature out of
// view runs on its own slower timer, and the group plan counts only the
// enemies in view.
bool on_screen(const living_entity* e) {
  const float half = e->get_height() * 0.5f;
  return !gr_3d_sphere_culled(e->pos + vector(0.0f, half, 0.0f), std::max(e->get_radius(), half), false);
}

void install_view() {
  AiDriverHooks ai = ai_driver_hooks();
  ai.on_screen = on_screen;
  ai.point_visible = [](const vector& point) { return !gr_3d_sphere_culled(point, 0.0f, false); };
  ai_set_driver_hooks(ai);
  PartyControllerHooks pc = party_controller_hooks();
  pc.on_screen = on_screen;
  party_controller_set_hooks(pc);
}

}  // namespace

void world_services_install() {
  install_sounds();
  install_view();
}

void world_services_use_level() {
  EntityWorldHooks w = entity_world();
  // The level scripts own the navpoints; a level without one so named
  // answers none.
  w.navpoint = [](const char* name, vector* pos, float* heading, int* layer) {
    const Navpoint* n = navpoint_find(name);
    if (!n) return false;
    *pos = n->pos;
    *heading = n->heading;
    *layer = n->plane;
    return true;
  };
  // Which level plays: Masad's scout drops his katana only there, statuses
  // wait for a level and never run on the world map, and a town's idle
  // crowds animate one frame in five.
  w.level_index = [] { return Level_script_current; };
  w.is_town_level = [] { return Level_is_town; };
  // A sight line or a sweep through the level's own collision: the meshes
  // carrying all of `flags` (none: every mesh) that the sphere meets.
  w.obstacle_query = [](const vector& start, const vector& end, float radius, uint32_t flags, int) {
    CollisionQuery q{};
    q.start = start;
    q.delta = end - start;
    q.radius = radius;
    q.include = flags;
    CollisionResult r{};
    collide_level(&q, &r);
    return r.count > 0 ? r.count : 0;
  };
  // A point one may stand on lies in a sector of the level's pathfinding
  // graph; a level played without a graph has no say.
  w.point_walkable = [](const vector& p, int) {
    if (!Path_graph.loaded) return true;
    const int sector = path_sector_at(0, p.x, p.z);
    return sector >= 0 && path_point_in_sector(p, 0, sector);
  };
  // The view of the frame drawn last: entities beyond its far distance or
  // outside its frustum are not animated.
  w.far_distance = [] {
    Gr3dFrame f;
    gr_3d_get_frame(f);
    return f.far_clipping ? f.far_distance : 0.0f;
  };
  w.camera_position = [] {
    Gr3dFrame f;
    gr_3d_get_frame(f);
    return f.cam_pos;
  };
  w.sphere_outside_view = [](const vector& centre, float radius) { return gr_3d_sphere_culled(centre, radius, false); };
  // Speech over heads is laid out in the font it is drawn in.
  w.text_width = [](const char* text) {
    if (!gr_font_get(gr_font_get_current())) return static_cast<int>(std::strlen(text)) * 8;
    int width = 0, height = 0;
    gr_get_string_size(&width, &height, text);
    return width;
  };
  entity_set_world_hooks(w);
}
