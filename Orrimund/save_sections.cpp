#include "Orrimund/save_sections.h"

#include <algorithm>
#include <cmath>

#include "Engine/Objects/containers.h"
#include "Engine/Objects/items.h"
#include "Engine/Objects/objects.h"
#include "Engine/s3d/s3d.h"
#include "quarn/math/matrix.h"

#include "Engine/characterinfo/spells.h"
#include "Engine/camera/game_camera.h"
#include "Orrimund/screens/hud.h"
#include "levelscripts/savegame.h"
#include "levelscripts/script_world.h"

namespace {

bool Camera_pending = false;
CameraSavedView Camera_loaded{};

// A skill's number is an index of the hero's skill list, which has room
// for no more than this.
constexpr uint32_t MAX_HOT_SKILL = 255;

}  // namespace

bool camera_save_part(SaveWriter& w) {
  CameraSavedView v;
  game_camera.save(&v);
  w.put_tag("CMRA");
  w.put_u32(v.flags);
  for (float f : {v.distance, v.heading, v.zoom, v.elevation, v.field_of_view, v.target_height}) w.put_float(f);
  w.put_i32(v.mode);
  w.put_i32(v.previous_mode);
  return w.ok();
}

bool camera_load_part(SaveReader& r) {
  Camera_pending = false;
  if (!r.tag_is("CMRA")) return false;
  CameraSavedView v;
  v.flags = r.get_u32();
  float* floats[] = {&v.distance, &v.heading, &v.zoom, &v.elevation, &v.field_of_view, &v.target_height};
  for (float* f : floats) *f = r.get_float();
  v.mode = r.get_i32();
  v.previous_mode = r.get_i32();
  if (!r.ok()) return false;
  // A save written before the camera was kept holds nine zero words: the
  // level's own view then stands.
  if (v.flags == 0 && v.distance == 0.0f && v.zoom == 0.0f && v.field_of_view == 0.0f && v.mode == 0 &&
      v.previous_mode == 0)
    return true;
  for (float* f : floats)
    if (!std::isfinite(*f)) return false;
  if (v.distance < 0.0f || v.zoom <= 0.0f || v.field_of_view <= 0.0f || v.field_of_view >= 180.0f) return false;
  for (int32_t m : {v.mode, v.previous_mode})
    if (m < -1 || m > CAM_MODE_TRANSITION) return false;
  Camera_loaded = v;
  Camera_pending = true;
  return true;
}

void camera_apply_loaded() {
  if (!Camera_pending) return;
  Camera_pending = false;
  // How the camera hangs on the level now (attached, on a track, scripted)
  // is the level start's; the view itself is the saved one.
  constexpr uint32_t LIVE = CAM_ATTACHED | CAM_ORBIT | CAM_TRACK | CAM_FREE | CAM_SCRIPT_VIEW | CAM_DEFAULTS_STORED;
  const uint32_t live = game_camera.flags & LIVE;
  game_camera.load(Camera_loaded);
  game_camera.flags = (game_camera.flags & ~LIVE) | live;
  if (game_camera.mode == CAM_MODE_TRANSITION || game_camera.mode == CAM_MODE_RETURN)
    game_camera.mode = CAM_MODE_EXPLORE;
  game_camera.reset_view(true, true);
  game_camera.update(0.0f);
}

void hot_buttons_store() {
  for (int c = 0; c < SAVE_HOT_CHARACTERS; c++) {
    for (int s = 0; s < SAVE_HOT_SLOTS && s < HUD_NUM_HOT; s++) {
      const HudHotButton& h = Hud_hot[c][s];
      if (h.in_use && h.value >= 0) hotbutton_set(c, s, h.is_skill ? 1 : 0, static_cast<uint32_t>(h.value));
      else hotbutton_clear(c, s);
    }
  }
}

void hot_buttons_apply() {
  for (int c = 0; c < SAVE_HOT_CHARACTERS; c++) {
    for (int s = 0; s < SAVE_HOT_SLOTS && s < HUD_NUM_HOT; s++) {
      uint8_t kind = 0;
      uint32_t value = 0;
      HudHotButton h{};
      if (hotbutton_get(&kind, &value, c, s) && kind <= 1 &&
          value < static_cast<uint32_t>(kind ? MAX_HOT_SKILL : MAX_SPELLS))
        h = HudHotButton{1, kind, static_cast<int32_t>(value)};
      Hud_hot[c][s] = h;
    }
  }
}

bool level_holds_point(const vector& pos) {
  if (!std::isfinite(pos.x) || !std::isfinite(pos.y) || !std::isfinite(pos.z)) return false;
  if (Level.instance_count <= 0 || !Level.instances) return true;
  vector lo = Level.instances[0].bound_min, hi = Level.instances[0].bound_max;
  for (int i = 1; i < Level.instance_count; i++) {
    const LevelMeshInstance& m = Level.instances[i];
    lo = {std::min(lo.x, m.bound_min.x), std::min(lo.y, m.bound_min.y), std::min(lo.z, m.bound_min.z)};
    hi = {std::max(hi.x, m.bound_max.x), std::max(hi.y, m.bound_max.y), std::max(hi.z, m.bound_max.z)};
  }
  // Room to each side for what stands or flies beyond the outermost wall.
  constexpr float ROOM = 100.0f;
  return pos.x >= lo.x - ROOM && pos.x <= hi.x + ROOM && pos.y >= lo.y - ROOM && pos.y <= hi.y + ROOM &&
         pos.z >= lo.z - ROOM && pos.z <= hi.z + ROOM;
}

namespace {

constexpr uint32_t MAX_LOOSE_GOLD = 32;
// Far more than any pile or stack the game makes, and within an int.
constexpr uint32_t MAX_GROUND_QUANTITY = 100000000;

// A bag the level makes again at its start holds its level items (tag 0 or
// more); the others are the party's and the dead's.
bool kept_bag(const container_object& c) {
  if (c.type != OBJ_CONTAINER || !(c.flags & OF_ACTIVE) || (c.flags & OF_DELETE) || c.count <= 0) return false;
  for (int i = 0; i < c.count && i < CONTAINER_ITEMS; i++)
    if (!c.items[i] || !c.items[i]->item || !c.items[i]->item->info || c.items[i]->tag >= 0) return false;
  return true;
}

bool kept_gold(const ground_item& g) {
  return g.type == OBJ_GROUND_ITEM && (g.flags & OF_ACTIVE) && !(g.flags & OF_DELETE) && !g.container &&
         g.tag < 0 && g.item && g.item->info && g.is_gold() && g.quantity > 0;
}

void put_point(SaveWriter& w, const vector& p) {
  w.put_float(p.x);
  w.put_float(p.y);
  w.put_float(p.z);
}
vector get_point(SaveReader& r) {
  vector p;
  p.x = r.get_float();
  p.y = r.get_float();
  p.z = r.get_float();
  return p;
}

}  // namespace

bool containers_save_part(SaveWriter& w) {
  w.put_tag("CONT");
  uint32_t bags = 0;
  for (const container_object& c : Containers) bags += kept_bag(c) ? 1 : 0;
  w.put_u32(bags);
  for (const container_object& c : Containers) {
    if (!kept_bag(c)) continue;
    put_point(w, c.pos);
    w.put_u32(static_cast<uint32_t>(c.count));
    w.put_u8(100);  // bags are drawn at their own size
    for (int i = 0; i < c.count; i++) {
      const ground_item* g = c.items[i];
      w.put_u32(static_cast<uint32_t>(g->item->info - Item_infos));
      w.put_u32(static_cast<uint32_t>(g->quantity > 0 ? g->quantity : 1));
    }
  }
  uint32_t loose = 0;
  for (int i = 0; i < MAX_GROUND_ITEMS; i++)
    if (kept_gold(*ground_item_at(i)) && loose < MAX_LOOSE_GOLD) loose++;
  w.put_u32(loose);
  uint32_t written = 0;
  for (int i = 0; i < MAX_GROUND_ITEMS && written < loose; i++) {
    const ground_item& g = *ground_item_at(i);
    if (!kept_gold(g)) continue;
    put_point(w, g.pos);
    w.put_u32(static_cast<uint32_t>(g.quantity));
    written++;
  }
  return w.ok();
}

bool containers_load_part(SaveReader& r) {
  if (!r.tag_is("CONT")) return false;
  const uint32_t bags = r.get_u32();
  if (!r.ok() || bags > MAX_CONTAINERS) return false;
  for (uint32_t b = 0; b < bags; b++) {
    const vector at = get_point(r);
    const uint32_t count = r.get_u32();
    r.get_u8();  // the scale: bags are drawn at their own size
    if (!r.ok() || count == 0 || count > CONTAINER_ITEMS || !level_holds_point(at)) return false;
    container_object* c = container_create(at, 0.0f);
    if (!c) return false;
    for (uint32_t i = 0; i < count; i++) {
      const uint32_t type = r.get_u32();
      const uint32_t quantity = r.get_u32();
      if (!r.ok() || type >= static_cast<uint32_t>(Num_item_infos) || quantity == 0 ||
          quantity > MAX_GROUND_QUANTITY)
        return false;
      item_instance* item = item_create(static_cast<int>(type));
      ground_item* g = item ? ground_item_drop(item, at, identity_matrix, static_cast<int>(quantity), -1, -1) : nullptr;
      if (!g) {
        if (item) item_free(item);
        return false;
      }
      // Gold joins a gold item already in the bag and is then gone.
      if (!c->add_item(g)) g->deinit();
    }
  }
  const uint32_t loose = r.get_u32();
  if (!r.ok() || loose > MAX_LOOSE_GOLD) return false;
  for (uint32_t i = 0; i < loose; i++) {
    const vector at = get_point(r);
    const uint32_t amount = r.get_u32();
    if (!r.ok() || amount == 0 || amount > MAX_GROUND_QUANTITY || !level_holds_point(at)) return false;
    item_instance* gold = item_create_by_name("Gold");
    if (!gold || !ground_item_drop(gold, at, identity_matrix, static_cast<int>(amount), -1, -1)) {
      if (gold) item_free(gold);
      return false;
    }
  }
  return true;
}

void save_sections_install() {
  ScriptWorld& w = Script_world;
  w.save_camera = camera_save_part;
  w.load_camera = camera_load_part;
  w.store_hot_buttons = hot_buttons_store;
  w.apply_hot_buttons = hot_buttons_apply;
  // A new image holds no hot buttons: the last game's must not show in it.
  w.reset_hot_buttons = [] {
    for (auto& hero : Hud_hot)
      for (HudHotButton& h : hero) h = HudHotButton{};
  };
  w.save_item_objects = containers_save_part;
  w.load_item_objects = containers_load_part;
}
