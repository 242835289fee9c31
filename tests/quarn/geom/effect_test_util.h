#pragma once
// Effect images for the tests: built by the effect-file writer and viewed as
// the effect memory would hold them.
#include <cstdint>
#include <vector>

#include "quarn/bmpman/bmpman.h"
#include "quarn/geom/effect_emitter.h"
#include "quarn/geom/effect_image.h"
#include "quarn/geom/effect_instance.h"
#include "quarn/geom/effect_mem.h"
#include "quarn/geom/lights.h"
#include "tests/quarn/bmpman/bm_test_util.h"
#include "tools/writers/effect_writer.h"

struct Image {
  std::vector<uint8_t> bytes;  // the whole file
  EffectImage view;
  uint32_t def(int i) const { return effect_image_def_offset(view, i); }
};

inline Image make_image(const std::vector<EffectDefSpec>& defs) {
  Image img;
  img.bytes = effect_file_build(defs);
  img.view = effect_file_view(img.bytes);
  return img;
}

// Definitions used straight from an image carry the pool class the loader
// would have written.
inline EffectDefSpec spell_def(const char* name) {
  EffectDefSpec d;
  d.name = name;
  d.pool_class = EFFECT_POOL_SPELL;
  return d;
}

// The frame the named effect has reached when it stops running, or is run
// until it passes `frame`, at 15 frames a second; -1 when the name is not
// found. What strikes at a frame of its effect never lands if the effect
// ends before.
inline float effect_frame_reached(const char* name, float frame) {
  EffectInstance* inst = effect_create_by_name(name, 0);
  if (!inst) return -1.0f;
  effect_instance_start(inst, false, false);
  for (int f = 0; f <= static_cast<int>(frame) && effect_instance_update(inst, 1.0f / 15.0f, nullptr, 0); f++) {
  }
  const float reached = inst->frame;
  effect_instance_release(inst);
  return reached;
}

// Every light, emitter and instance back in its pool, as a level starts.
inline void effect_pools_fresh() {
  lights_reset();
  effect_emitter_pool_reset();
  effect_instances_reset();
}

// A scratch root with the bitmap manager up, for elements that load their
// bitmaps by name.
class BitmapRootTest : public TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    bm_init();
  }
  void TearDown() override {
    bm_close();
    TempRootTest::TearDown();
  }
};
