// Creature collision through the grid finds the same contact as a walk of
// every other live creature: the first in the live list that the move
// touches, pushed to the same point.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Engine/Objects/living_entity.h"
#include "tests/support/world_kit.h"

namespace {

struct Contact {
  bool hit = false;
  vector out{0, 0, 0};
};

// The contact rule written out over every pair, independent of the grid.
Contact every_pair(const living_entity* self, const vector& offset, bool relative) {
  Contact c;
  if (self->state & (ES_AI_DISABLED | ES_HELD | ES_AI_INTERRUPTED)) return c;
  const bool moved = relative && (offset.x != 0.0f || offset.z != 0.0f);
  if (self->get_speed() < 0.001f && self->desired_speed < 0.001f && !moved) return c;
  const vector& s = self->pos;
  const vector p = relative ? vector(s.x + offset.x, s.y + offset.y, s.z + offset.z) : offset;
  living_entity* list = entity_live_list();
  for (living_entity* o = entity_first(list); o; o = entity_next(list, o)) {
    if (o == self || (o->state & ES_AI_DISABLED)) continue;
    const float dx = p.x - o->pos.x, dz = p.z - o->pos.z;
    const float rs = (self->get_radius() + o->get_radius()) * (o->team == self->team ? 0.75f : 1.0f);
    if (dx * dx + dz * dz >= rs * rs) continue;
    if (relative) {
      const float hx = s.x - o->pos.x, hz = s.z - o->pos.z;
      if (dx * dx + dz * dz >= hx * hx + hz * hz) continue;
    }
    if (p.y > o->pos.y + o->get_height() || o->pos.y > p.y + self->get_height()) continue;
    c.hit = true;
    const float d = std::sqrt(dx * dx + dz * dz);
    c.out = vector(o->pos.x + (d > 0.0f ? dx / d : 1.0f) * rs, p.y, o->pos.z + (d > 0.0f ? dz / d : 0.0f) * rs);
    return c;
  }
  return c;
}

struct Rng {
  uint32_t s;
  float next(float lo, float hi) {
    s = s * 1664525u + 1013904223u;
    return lo + (hi - lo) * static_cast<float>(s >> 8) / 16777216.0f;
  }
};

class EntityGrid : public WorldTest {
 protected:
  // Every creature tries a handful of steps and places; each answer must
  // be the every-pair answer.
  int compare_all(Rng& rng, const char* what) {
    int hits = 0;
    living_entity* list = entity_live_list();
    for (living_entity* e = entity_first(list); e; e = entity_next(list, e)) {
      for (int k = 0; k < 6; k++) {
        const bool relative = k < 4;
        const vector v = relative ? vector(rng.next(-1.2f, 1.2f), 0, rng.next(-1.2f, 1.2f))
                                  : vector(e->pos.x + rng.next(-3, 3), rng.next(-0.5f, 0.5f), e->pos.z + rng.next(-3, 3));
        const Contact want = every_pair(e, v, relative);
        vector out(-7, -7, -7);
        const bool got = e->collide_with_entities(v, &out, relative);
        EXPECT_EQ(got, want.hit) << what << ": " << e->name << " at " << e->pos.x << "," << e->pos.z;
        if (got && want.hit && relative) {
          EXPECT_EQ(out.x, want.out.x) << what;
          EXPECT_EQ(out.z, want.out.z) << what;
        }
        hits += want.hit;
      }
    }
    return hits;
  }
};

// Seeded crowds, packed and spread, of both teams and of three sizes, some
// standing: every query matches, and enough of them touch to mean it.
TEST_F(EntityGrid, ContactsEqualEveryPairOverSeededLayouts) {
  const int types[3] = {kit.type("Rat"), kit.type("Ruvizo"), kit.type("Golem")};
  struct Layout {
    uint32_t seed;
    int count;
    float spread;
  } layouts[] = {{1, 10, 4.0f}, {2, 50, 12.0f}, {3, 100, 20.0f}, {4, 170, 30.0f}, {5, 170, 300.0f}, {6, 60, 2.0f}};
  int hits = 0, queries = 0;
  for (const Layout& l : layouts) {
    Rng rng{l.seed};
    std::vector<living_entity*> made;
    for (int i = 0; i < l.count; i++) {
      living_entity* e = kit.spawn(types[i % 3], {rng.next(-l.spread, l.spread), 0, rng.next(-l.spread, l.spread)});
      ASSERT_NE(e, nullptr);
      e->set_team(i % 4 == 0 ? 2 : 1);
      e->set_move_mode(i % 5 == 0 ? 0.0f : 1.5f);
      if (i % 17 == 0) e->state |= ES_AI_DISABLED;
      made.push_back(e);
    }
    hits += compare_all(rng, "fresh layout");
    // Walking for a while: moves re-file the movers within a frame.
    for (int f = 0; f < 12; f++) {
      kit.frame();
      hits += compare_all(rng, "after frames");
    }
    // Steps taken one after another within one frame of the clock: each
    // mover is re-filed before the next asks.
    for (int round = 0; round < 6; round++) {
      for (living_entity* e : made) {
        e->frame_step = 0.4f;
        e->move(nullptr, nullptr);
      }
      hits += compare_all(rng, "after steps within a frame");
    }
    // Placed elsewhere within the frame, then asked at once.
    for (int i = 0; i < static_cast<int>(made.size()); i += 7)
      made[i]->place_at_point({rng.next(-l.spread, l.spread), 0, rng.next(-l.spread, l.spread)}, 0.0f, 0);
    hits += compare_all(rng, "after placing");
    // One leaves and one comes within the frame.
    made.back()->deinit();
    made.pop_back();
    kit.spawn(types[0], {made[0]->pos.x + 0.3f, 0, made[0]->pos.z});
    hits += compare_all(rng, "after the list changed");
    queries += 6 * (21 * l.count + 2);
    for (living_entity* e : made) e->deinit();
    living_entity* list = entity_live_list();
    while (living_entity* e = entity_first(list)) e->deinit();
  }
  EXPECT_GT(hits, queries / 50) << "too few contacts to compare";
}

// A place that is not a number lies in no cell: it is answered as a walk of
// every live creature answers it, for a step and for a point, whether the
// grid was laid out this frame or not.
TEST_F(EntityGrid, PlaceNotANumberIsAskedOfEveryCreature) {
  const float nan = std::nanf("");
  const float inf = INFINITY;
  Rng rng{11};
  std::vector<living_entity*> made;
  for (int i = 0; i < 40; i++) {
    living_entity* e = kit.spawn(kit.type("Rat"), {rng.next(-5, 5), 0, rng.next(-5, 5)});
    ASSERT_NE(e, nullptr);
    e->set_team(i % 3 == 0 ? 2 : 1);
    e->set_move_mode(1.5f);
    made.push_back(e);
  }
  made[5]->state |= ES_AI_DISABLED;
  const vector asks[] = {{nan, 0, 0}, {0, 0, nan}, {inf, 0, 1}, {1, nan, -inf}};
  int hits = 0;
  for (int round = 0; round < 2; round++) {
    for (living_entity* e : made) {
      for (const vector& v : asks) {
        for (bool relative : {true, false}) {
          const Contact want = every_pair(e, v, relative);
          vector out(-7, -7, -7);
          const bool got = e->collide_with_entities(v, &out, relative);
          EXPECT_EQ(got, want.hit) << e->name << (relative ? " stepping " : " at ") << v.x << "," << v.z;
          hits += want.hit;
        }
      }
    }
    kit.frame();
  }
  EXPECT_GT(hits, 0) << "no query met anyone";
}

}  // namespace
