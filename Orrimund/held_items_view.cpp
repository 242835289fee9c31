#include "Orrimund/held_items_view.h"

#include <algorithm>

#include "Engine/Objects/entity_model.h"
#include "Engine/Objects/item_paging.h"
#include "Engine/Objects/items.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/gameflags.h"
#include "Engine/rendering/scene.h"
#include "Orrimund/player/party.h"
#include "quarn/ca/vim.h"
#include "quarn/gr/gr_mesh.h"
#include "quarn/os/console.h"

namespace {

constexpr int PROP_PRIMARY_HAND = 0, PROP_SECONDARY_HAND = 1, PROP_SHIELD = 15;
constexpr int SECOND_WEAPON_SLOT = 9;

// A model that cannot be read is not asked for again within the level.
bool Page_failed[MAX_ITEM_INFO];

int bone_of(const living_entity* e, int prop_slot) {
  if (prop_slot < 0 || prop_slot >= NUM_PROP_SLOTS) return -1;
  const char* tag = e->character->prop_tags[prop_slot];
  return tag && tag[0] ? e->instance->find_bone(tag) : -1;
}

bool page_in(const living_entity* e, const Item_info* info, int hand) {
  const int index = static_cast<int>(info - Item_infos);
  if (index < 0 || index >= Num_item_infos || index >= MAX_ITEM_INFO) return false;
  if (info->model) return true;
  if (Page_failed[index]) return false;
  int slots[2] = {-1, -1};
  // In a networked game a player's slots follow his place in the party.
  int party_index = 0;
  for (PlayerRecord* p = party_first(); p && member_entity(p) != e; p = party_next(p)) party_index++;
  item_paging_slot_for_player(e->character->kind, e->type == OBJ_PLAYER, party_index, &slots[0], &slots[1]);
  const int slot = slots[hand] >= 0 ? slots[hand] : ITEM_PAGING_LEVEL_SLOT;
  if (!item_page_in(index, slot)) Page_failed[index] = true;
  return info->model != nullptr;
}

// A kind-206 creature keeps its second weapon as an item index, not in its
// slot: it still holds it in its off hand.
const Item_info* carried_info(const living_entity* e) {
  if (e->character->kind != 206 || e->carried_item < 0 || e->carried_item >= Num_item_infos) return nullptr;
  return &Item_infos[e->carried_item];
}

}  // namespace

void held_items_level_start() { std::fill(std::begin(Page_failed), std::end(Page_failed), false); }

int held_models(const living_entity* e, bool cutscene, HeldModel out[3]) {
  if (!e || !e->character || !e->instance) return 0;
  const int shield_bone = bone_of(e, PROP_SHIELD);
  const struct {
    int slot, bone, hand;
  } held[3] = {
      {EQ_WEAPON, bone_of(e, e->character->default_prop_tag), 0},
      {EQ_SHIELD, cutscene && e->type == OBJ_PLAYER ? -1
                                                    : shield_bone >= 0 ? shield_bone : bone_of(e, PROP_SECONDARY_HAND),
       1},
      {SECOND_WEAPON_SLOT, bone_of(e, PROP_SECONDARY_HAND), 1},
  };
  int n = 0;
  for (const auto& h : held) {
    const item_instance* item = e->equipment[h.slot];
    const Item_info* info = item ? item->info : nullptr;
    if (!info && h.slot == SECOND_WEAPON_SLOT) info = carried_info(e);
    if (h.bone < 0 || !info) continue;
    // Armour a type wears in its off-hand slot (its own protection) is
    // not held in the hand.
    if (h.slot == EQ_SHIELD && info->type != ITEM_WEAPON && info->slot != SLOT_SHIELD) continue;
    if (!page_in(e, info, h.hand)) continue;
    vector local;
    e->instance->bone_position(h.bone).unrotated(local, e->orient);
    HeldModel& m = out[n++];
    m.equipment_slot = h.slot;
    m.info = info;
    m.pos = e->pos + local;
    e->instance->bone_orientation(h.bone).multiply(m.orient, e->orient);
  }
  return n;
}

namespace {

// An attachment names its holder and which of its held models it is.
constexpr int HELD_PER_CHARACTER = 4;

void draw_held(int handle, int alpha) {
  living_entity* e = entity_from_handle(handle / HELD_PER_CHARACTER);
  HeldModel held[3];
  const int n = held_models(e, game_flags_test(GF_CUTSCENE), held);
  const int k = handle % HELD_PER_CHARACTER;
  if (k >= n) return;
  gr_mesh_set_character(nullptr, nullptr);
  gr_mesh_set_current(static_cast<VimMesh*>(held[k].info->model));
  MeshDrawRecord rec;
  rec.alpha = alpha;
  gr_mesh_render(held[k].pos, held[k].orient, rec);
  gr_mesh_set_current(nullptr);
}

}  // namespace

int scene_held_items(int character, SceneAttachment* out, int capacity) {
  const living_entity* e = entity_from_handle(character);
  HeldModel held[3];
  const int n = held_models(e, game_flags_test(GF_CUTSCENE), held);
  int count = 0;
  for (int k = 0; k < n && count < capacity; k++) {
    const VimMesh* mesh = static_cast<const VimMesh*>(held[k].info->model);
    out[count++] = SceneAttachment{character * HELD_PER_CHARACTER + k, held[k].pos, mesh->radius, draw_held};
  }
  return count;
}

// What each character holds in view, for a developer (and a test) to check
// against the picture.
static ConsoleCommand cc_held_items("held_items", "Prints the items each living character holds in view", [] {
  if (!Console_run) return;
  int n = 0;
  for (living_entity* e = entity_first(entity_live_list()); e; e = entity_next(entity_live_list(), e)) {
    HeldModel held[3];
    const int count = held_models(e, game_flags_test(GF_CUTSCENE), held);
    for (int k = 0; k < count; k++, n++)
      console_printf("Held %s slot %d %s at %.2f %.2f %.2f\n", e->get_name(), held[k].equipment_slot,
                     held[k].info->name, held[k].pos.x, held[k].pos.y, held[k].pos.z);
  }
  console_printf("%d held items\n", n);
});
