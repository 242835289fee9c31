/*
 * Implements EntityModel over character instances: a base character shared by the entities of a
 * type, and an instance per entity for its pose, weights, tint and alpha. make_model finds or
 * loads the base, and the entity code then drives the model through the interface until draw
 * renders it. Move and stat-screen loaders add animations to the same shared base, so a slot they
 * return is valid for the other entities using it. entity_model_use_characters installs the maker
 * and the hooks. Level_context has to be set before a weapon class is loaded, since that load
 * reads it.
 */
#include "Engine/Objects/entity_model_ca.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/characterinfo/charmodels.h"
#include "quarn/ca/base_character.h"
#include "quarn/ca/character_instance.h"
#include "quarn/gr/gr_mesh.h"
#include "quarn/os/memory.h"
#include "quarn/os/timer.h"
#include "quarn/vfile/vfile.h"

namespace {

// Declared ahead of its body because load_anim_file in the class below needs it.
bool file_exists(const char* name);

// Whatever goes through base_ (animations, skin variant, layer textures) is seen by the other
// models sharing that base; whatever goes through inst_ belongs to this entity alone.
class CharacterModel : public EntityModel {
 public:
  explicit CharacterModel(BaseCharacter* base) : base_(base), inst_(base) {}
  const void* shared() const override { return base_; }
  void release_shared() override { base_character_release(base_); }
  void get_bounds(vector* centre, float* radius) const override { inst_.get_bounds(centre, radius); }
  void reset_anims() override { inst_.reset_anim_frames(1); }
  void start_anim(int anim, float weight, float rate, bool make_current) override {
    if (valid(anim)) inst_.start_anim(anim, weight, make_current ? 1 : 0, rate);
  }
  void set_anim_weight(int anim, float weight) override {
    if (valid(anim)) inst_.set_anim_weight(anim, weight);
  }
  // An empty or out-of-range slot reads as weight 0, as does an instance that has no weights
  // array.
  float anim_weight(int anim) const override { return valid(anim) && inst_.weights ? inst_.weights[anim] : 0.0f; }
  float anim_length(int anim) const override { return valid(anim) ? inst_.get_anim_length(anim) : 0.0f; }
  float anim_root_speed(int anim) const override { return valid(anim) ? inst_.get_anim_speed(anim) : 0.0f; }
  int load_anim_file(const char* file_name) override {
    // A file already among the base's animations gives back its slot, compared without regard to
    // case, so repeated requests do not use up slots.
    if (!file_name || !file_name[0]) return -1;
    for (int i = 0; i < base_->anim_count; ++i)
      if (base_->anims[i] && strcasecmp(base_->anims[i]->file_name, file_name) == 0) return i;
    // A missing file or a full set of slots is fatal to the loader: here it
    // is only an animation the script cannot play.
    if (base_->anim_count >= MAX_CHARACTER_ANIMS || !file_exists(file_name)) return -1;
    return base_character_add_skeleton(base_, file_name, file_name, 0, 0, 1, 0);
  }
  // The phase keeps just the fractional part, within 0 to 1: 2.75 becomes 0.75, and -0.25 also
  // becomes 0.75.
  void set_time(float seconds) override { inst_.phase = seconds - std::floor(seconds); }
  void process(float seconds) override {
    // The clocks advance first and the root motion is blended from them afterwards; the other way
    // round, the motion would belong to the previous step.
    inst_.process(seconds, 0, 0);
    inst_.blend_anim_motion();
    last_step_ = seconds;
  }
  vector motion_step(float seconds) const override {
    vector v;
    const_cast<character_instance&>(inst_).get_motion_step(&v, seconds);
    return v;
  }
  float motion_speed() const override {
    vector v;
    inst_.get_anim_velocity(&v);
    return v.length();
  }
  bool event_fired(const char* name) override { return inst_.event_fired(name); }
  int find_bone(const char* name) const override { return character_find_bone(base_, name); }
  vector bone_position(int bone) const override {
    vector p(0, 0, 0);
    // A bone of -1, as from a failed find_bone, gives the model's origin instead of reaching the
    // skeleton.
    if (bone >= 0) const_cast<character_instance&>(inst_).get_bone_transform(&p, nullptr, bone);
    return p;
  }
  int bone_count() const override { return inst_.bone_count(); }
  matrix bone_orientation(int bone) const override {
    vector p(0, 0, 0);
    matrix m = identity_matrix;
    if (bone >= 0) const_cast<character_instance&>(inst_).get_bone_transform(&p, &m, bone);
    return m;
  }
  void set_tint(uint8_t r, uint8_t g, uint8_t b) override { inst_.set_tint(r, g, b); }
  void reset_tint() override { inst_.set_tint(255, 255, 255); }
  uint8_t alpha() const override { return inst_.alpha; }
  void set_alpha(uint8_t a) override { inst_.alpha = a; }
  void set_skin(int variant) override {
    // The skin is remembered here as well as selected on the shared base, because another entity
    // of the type may select a different variant before this one is drawn.
    skin_ = variant;
    character_select_variant(base_, variant);
  }
  int skin() const override { return skin_; }
  void set_layer_texture(int layer, const char* file_name) override { character_set_bitmap(base_, layer, file_name); }
  void set_skin_glow(int bitmap, float strength) override {
    // A strength of 0 or less stores bitmap -1, which draw takes as no glow. Laying a new glow
    // restarts the fade from the current frame clock.
    glow_bitmap_ = strength > 0.0f ? bitmap : -1;
    glow_strength_ = strength;
    glow_from_ = frame_clock;
  }

  // Points into this model, so it must not be kept after the model is deleted.
  character_instance* character() { return &inst_; }

  // Returns false, with nothing drawn, while the base has no current mesh. The mesh and the
  // character are set as renderer state before the render call and the character is cleared after
  // it.
  bool draw(const vector& pos, const matrix& orient, int alpha) {
    if (!base_->current || !base_->current->mesh) return false;
    // The base is shared: its variant follows this entity's skin.
    character_select_variant(base_, skin_);
    inst_.setup_matrices();
    gr_mesh_set_current(base_->current->mesh);
    gr_mesh_set_character(base_, &inst_);
    MeshDrawRecord rec;
    rec.alpha = alpha;
    rec.r = inst_.colour[0];
    rec.g = inst_.colour[1];
    rec.b = inst_.colour[2];
    // A glow laid on the skin goes over it as a second, additive pass.
    const int glow = glow_bitmap_ >= 0
                         ? entity_skin_glow_level(glow_strength_, static_cast<float>(frame_clock - glow_from_))
                         : 0;
    if (glow > 0) {
      // While a glow shows, its grey level takes the place of the entity's tint in the record.
      rec.r = rec.g = rec.b = static_cast<uint8_t>(glow);
      gr_mesh_set_overlay(glow_bitmap_, 255, true);
    } else {
      // A glow that has faded to 0 is forgotten, so later draws skip the level calculation.
      glow_bitmap_ = -1;
    }
    gr_mesh_render(pos, orient, rec);
    // The overlay is renderer state too; left set, it would carry over to the next mesh drawn.
    if (glow > 0) gr_mesh_set_overlay(-1, 255);
    gr_mesh_set_character(nullptr, nullptr);
    return true;
  }

 private:
  // A slot below the count can still be null, so both the range and the pointer are checked.
  bool valid(int anim) const { return anim >= 0 && anim < base_->anim_count && base_->anims[anim]; }
  BaseCharacter* base_;
  character_instance inst_;
  int skin_ = 0;
  float last_step_ = 0.0f;
  int glow_bitmap_ = -1;
  float glow_strength_ = 0.0f;
  double glow_from_ = 0.0;
};

bool file_exists(const char* name) {
  FileHandle fh;
  if (fh.open(name, VF_READ, VFILE_ANY_TYPE) != VF_OK) return false;
  fh.close();
  return true;
}

// The level's animation context, copied in by entity_model_set_level and read when a weapon class
// is loaded.
LevelAnimContext Level_context;

// One move's animation into its type's base character; a missing file
// leaves the move without one.
int load_move(Character_info* ci, Move_info* m) {
  // A type with a parent has no base of its own here: its animations go into the parent's. The
  // base must already be loaded, as character_find does not load it and a null result gives -1.
  const Character_info* owner = ci->parent ? ci->parent : ci;
  BaseCharacter* bc = owner->name ? character_find(owner->name) : nullptr;
  if (!bc || !m->animation) return -1;
  if (!file_exists(m->animation)) {
    std::printf("No animation %s for %s\n", m->animation, owner->name);
    return -1;
  }
  // Moves of the movement list loop; those of other lists are loaded to play once through.
  const bool cycle = m->list == MOVE_MOVEMENT;
  return base_character_add_skeleton(bc, m->animation, m->action ? m->action : m->animation, cycle ? 1 : 0, 0, 1, 0);
}

// The stat-screen pose's arena: it holds one pose at a time, so dropping
// the pose empties it.
alignas(16) uint8_t Statscreen_memory[STATSCREEN_POOL_SIZE];
// Backed by the fixed buffer above, which is given to it at each load.
MemArena Statscreen_arena;

BaseCharacter* base_of(const Character_info* ci) {
  const Character_info* owner = ci->parent ? ci->parent : ci;
  return owner->name ? character_find(owner->name) : nullptr;
}

int load_statscreen(Character_info* ci, Move_info* m) {
  BaseCharacter* bc = base_of(ci);
  if (!bc || !m || !m->animation) return -1;
  if (!file_exists(m->animation)) {
    std::printf("No animation %s for %s\n", m->animation, bc->name);
    return -1;
  }
  // A full set of slots would be fatal to the loader: the pose is only
  // something to look at, so it is left out instead.
  if (bc->anim_count >= MAX_CHARACTER_ANIMS) return -1;
  // The arena starts over on the same buffer, so an earlier pose has to be unloaded before another
  // is loaded, or its slot would point at overwritten data.
  Statscreen_arena.init(Statscreen_memory, sizeof Statscreen_memory, "statscreen");
  MemArena* was = mem_get_arena();
  // The loader allocates from the current arena, so the pose's arena is made current around the
  // call and the former one put back whatever the outcome.
  mem_set_arena(&Statscreen_arena);
  // A cycle, so the pose keeps playing while the screen shows it.
  const int slot = base_character_add_skeleton(bc, m->animation, m->action ? m->action : m->animation, 1, 0, 0, 0);
  mem_set_arena(was);
  if (slot < 0) std::printf("The stat screen pose %s does not fit its %d bytes\n", m->animation, STATSCREEN_POOL_SIZE);
  return slot;
}

void unload_statscreen(Character_info* ci, int slot) {
  BaseCharacter* bc = base_of(ci);
  // The skeleton leaves the base before the arena is emptied, since its data lies there.
  if (bc && slot >= 0) base_character_remove_skeleton(bc, slot);
  Statscreen_arena.used = 0;
}

// Loads a type's moves for a weapon class, then lets every entity of the
// type find its movement animations again.
void set_weapon_class(Character_info* ci, int weapon_class) {
  // A result of 0 leaves the entities as they are. Otherwise corpses are refreshed along with the
  // living, as they too hold animation slots of the type.
  if (charinfo_set_weapon_class(Level_context, ci, weapon_class, load_move) == 0) return;
  for (living_entity* list : {entity_live_list(), entity_dead_list()}) {
    for (living_entity* e = entity_first(list); e; e = entity_next(list, e)) {
      if (e->character == ci) e->setup_standard_anims();
    }
  }
}

// Returns a new model that the caller owns, or null when the type has no name or its base does not
// load. The first entity of a type loads the base; later ones find it by name.
EntityModel* make_model(Character_info* ci, bool) {
  const Character_info* owner = ci->parent ? ci->parent : ci;
  if (!owner->name) return nullptr;
  BaseCharacter* bc = character_find(owner->name);
  if (!bc) {
    // The second variant is the heavy-armour model of a hero.
    char alt[64];
    std::snprintf(alt, sizeof alt, "%s_alt", owner->name);
    const char* names[2] = {owner->name, alt};
    // The second name counts only when its file is there: a type named "knight" gets two variants
    // if "knight_alt.vim" opens, else one.
    bc = base_character_load(names, file_exists((std::string(alt) + ".vim").c_str()) ? 2 : 1, nullptr, nullptr);
  }
  if (!bc) return nullptr;
  return new CharacterModel(bc);
}

}  // namespace

void entity_model_use_characters() {
  entity_model_set_maker(make_model);
  // Copied, changed and set again, so game hooks installed by others survive.
  EntityGameHooks g = entity_game();
  g.set_weapon_class = set_weapon_class;
  g.load_statscreen_anim = load_statscreen;
  g.unload_statscreen_anim = unload_statscreen;
  entity_set_game_hooks(g);
}

int entity_model_load_statscreen(Character_info* type, Move_info* move) { return load_statscreen(type, move); }
void entity_model_unload_statscreen(Character_info* type, int slot) { unload_statscreen(type, slot); }
const MemArena& entity_model_statscreen_arena() { return Statscreen_arena; }

void entity_model_set_level(const LevelAnimContext& ctx) { Level_context = ctx; }

// Null for a null model or one from another maker, such as a test fake, because the cast fails for
// both.
character_instance* entity_model_character(EntityModel* model) {
  CharacterModel* m = dynamic_cast<CharacterModel*>(model);
  return m ? m->character() : nullptr;
}

// Gives false for a model that is not a CharacterModel, just as for one without a mesh.
bool entity_model_draw(EntityModel* model, const vector& pos, const matrix& orient, int alpha) {
  CharacterModel* m = dynamic_cast<CharacterModel*>(model);
  return m && m->draw(pos, orient, alpha);
}
