/*
 * Runs parse_line_number over a table of arguments: a leading space or plus sign is accepted,
 * while trailing characters, lists, ranges and values above 2147483647 are refused.
 */
#include "cli.h"

#include <gtest/gtest.h>

namespace {

TEST(LineNumber, DigitsAloneWithinRange) {
  const struct {
    const char* arg;
    std::int32_t want;  // 0: refused
  } cases[] = {
      {"1", 1},          {" 7", 7},  {"+3", 3},         {"2147483647", 2147483647},
      {"2147483648", 0}, {"0", 0},   {"-2", 0},         {"2,3", 0},
      {"1-2", 0},        {"2 ", 0},  {"", 0},           {"0x2", 0},
  };
  for (const auto& c : cases) {
    std::int32_t number = 0;
    EXPECT_EQ(parse_line_number("prog", c.arg, &number), c.want != 0 ? 1 : 0)
        << c.arg;
    // The number is compared only for accepted arguments.
    if (c.want != 0) {
      EXPECT_EQ(number, c.want) << c.arg;
    }
  }
}

}  // namespace
