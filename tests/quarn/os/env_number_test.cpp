/*
 * Checks that text counts as a number only when the whole string is one and lies within the given
 * limits. The first test hands strings straight to the parser; the second goes through a real
 * environment variable and watches the fallback and the refused flag. That variable belongs to the
 * whole process, so the second test clears it before the first check and again at the end.
 */
#include "quarn/os/env_number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

TEST(EnvNumber, OnlyAWholeNumberInItsRangeIsTaken) {
  const struct {
    const char* text;
    bool hex;
    bool taken;
    long long value;
  } cases[] = {
      {"16", false, true, 16},
      {"-3", false, true, -3},
      {"0x400000", true, true, 0x400000},
      {"0X10", true, true, 16},
      {"0x400000", false, false, 0},  // decimal only
      {"12abc", false, false, 0},
      {" 12", false, false, 0},
      {"12 ", false, false, 0},
      {"+12", false, false, 0},
      {"", false, false, 0},
      {"0x", true, false, 0},
      {"0x-5", true, false, 0},
      {"0x0x10", true, false, 0},  // a library reader takes the second "0x"
      {"4294967295", true, true, 4294967295ll},
      // Past the range, and past 64 bits: never some other number.
      {"4294967296", true, false, 0},
      {"0x100001000", true, false, 0},
      {"99999999999999999999", false, false, 0},
  };
  for (const auto& c : cases) {
    // The marker -777 lies below the lower limit of -10, so no accepted text could produce it;
    // finding it afterwards shows that a refusal leaves the output alone.
    long long v = -777;
    EXPECT_EQ(whole_number_text(c.text, -10, UINT32_MAX, c.hex, &v), c.taken) << c.text;
    EXPECT_EQ(v, c.taken ? c.value : -777) << c.text;
  }
  long long v;
  EXPECT_FALSE(whole_number_text("-11", -10, 10, false, &v));
  EXPECT_FALSE(whole_number_text("11", -10, 10, false, &v));
  EXPECT_TRUE(whole_number_text("10", -10, 10, false, &v));
}

TEST(EnvNumber, TheEnvironmentsValueOrTheFallback) {
  // Starts as true so that the check below proves the call clears the flag: an absent variable
  // gives the fallback without counting as refused.
  bool refused = true;
  unsetenv("ORRIMUND_TEST_NUMBER");
  EXPECT_EQ(whole_number_from_env("ORRIMUND_TEST_NUMBER", 0, 1000, false, 7, &refused), 7);
  EXPECT_FALSE(refused);
  setenv("ORRIMUND_TEST_NUMBER", "250", 1);
  EXPECT_EQ(whole_number_from_env("ORRIMUND_TEST_NUMBER", 0, 1000, false, 7, &refused), 250);
  EXPECT_FALSE(refused);
  // atoi would have read 4294967546 as 250 and "5000ms" as 5000, then clamped.
  for (const char* bad : {"4294967546", "5000ms", "1001"}) {
    setenv("ORRIMUND_TEST_NUMBER", bad, 1);
    EXPECT_EQ(whole_number_from_env("ORRIMUND_TEST_NUMBER", 0, 1000, false, 7, &refused), 7) << bad;
    EXPECT_TRUE(refused) << bad;
  }
  unsetenv("ORRIMUND_TEST_NUMBER");
}
