// The AI's part of a living entity's save record. A creature saved while it
// lay knocked down, stood stunned or was held, or a hero saved while
// sneaking, carries on where it was: without the time spent in the state and
// the time it was given, it stood up, or stopped sneaking, the moment the
// save was loaded.
#include "Engine/ai/ai_save.h"

#include "Engine/Objects/entity_save.h"
#include "Engine/Objects/living_entity.h"
#include "quarn/os/timer.h"

namespace {

constexpr uint32_t ES_SNEAKING = 0x400;
// No state, disabling or sneak lasts a day: a record's times are held to
// that, so that the clock arithmetic on them stays in range.
constexpr int64_t DAY_MS = 86400000;

int32_t within_a_day(int64_t ms, int64_t least) {
  return static_cast<int32_t>(ms < least ? least : ms > DAY_MS ? DAY_MS : ms);
}

void put32(uint8_t* out, uint32_t v) {
  for (int i = 0; i < 4; i++) out[i] = static_cast<uint8_t>(v >> (8 * i));
}
int32_t get32(const uint8_t* in) {
  return static_cast<int32_t>(in[0] | in[1] << 8 | in[2] << 16 | static_cast<uint32_t>(in[3]) << 24);
}

}  // namespace

int ai_save_data(const living_entity* e, uint8_t* out, int room) {
  if (room < AI_SAVE_BYTES) return -1;
  const ai_component& ai = e->ai;
  const int32_t now = timer_game_clock;
  out[0] = static_cast<uint8_t>(ai.state);
  out[1] = static_cast<uint8_t>(ai.sub_state);
  put32(out + 2, ai.flags);
  put32(out + 6, static_cast<uint32_t>(ai.behaviour));
  put32(out + 10, static_cast<uint32_t>(within_a_day(int64_t{now} - ai.state_timer, -DAY_MS)));
  put32(out + 14, static_cast<uint32_t>(ai.knock_down_ms));
  // Only a sneak under way has time left; the timer of one long over says
  // nothing.
  const bool sneaking = (e->state & ES_SNEAKING) && ai.sneak_timer >= 0;
  const int32_t sneak = sneaking ? timestamp_time_left(ai.sneak_timer, now) : SAVE_TIME_UNSET;
  put32(out + 18, static_cast<uint32_t>(sneak));
  return AI_SAVE_BYTES;
}

int ai_saved_length(const uint8_t*, int room, uint32_t layout) {
  const int length = layout <= 2 ? AI_SAVE_BYTES_LAYOUT_2 : AI_SAVE_BYTES;
  return room >= length ? length : -1;
}

void ai_load_data(living_entity* e, const uint8_t* in, int length) {
  if (length < AI_SAVE_BYTES_LAYOUT_2) return;
  ai_component& ai = e->ai;
  if (in[0] < AI_NUM_STATES) ai.state = in[0];
  ai.sub_state = in[1];
  ai.flags = static_cast<uint32_t>(get32(in + 2));
  ai.behaviour = get32(in + 6);
  if (length < AI_SAVE_BYTES) return;
  const int32_t now = timer_game_clock;
  ai.state_timer = now - within_a_day(get32(in + 10), -DAY_MS);
  ai.knock_down_ms = within_a_day(get32(in + 14), 0);
  const int32_t sneak = get32(in + 18);
  ai.sneak_timer = sneak == SAVE_TIME_UNSET ? -1 : timestamp_set(now, within_a_day(sneak, 0));
}
