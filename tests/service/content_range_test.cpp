/*
 * Checks ParseContentRange against a table of Content-Range values. Each value is either accepted,
 * with an inclusive first and last byte and an optional total length, or refused. The accepted
 * rows use lowercase bytes, one space and plain decimal digits. In them, first is not past last,
 * and last is below the length, which may also be an asterisk for unknown.
 */
#include "service/content_range.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace ostrel {
namespace {

// For example, bytes 5-5/6 is a single byte, while bytes 0-100/100 is refused because byte 100
// does not fit a length of 100.
TEST(ContentRangeTest, ReadsOnlyACompleteSatisfiedRange) {
  const struct {
    std::u16string_view value;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> range;
    std::optional<std::uint64_t> length;
  } cases[] = {
      {u"bytes 0-99/100", std::pair{0, 99}, 100},
      {u"bytes 70000-199999/200000", std::pair{70000, 199999}, 200000},
      {u"bytes 5-5/6", std::pair{5, 5}, 6},
      {u"bytes 70000-199999/*", std::pair{70000, 199999}, std::nullopt},  // the length unknown
      {u"bytes 70000-199999/265536", std::pair{70000, 199999}, 265536},
      {u"bytes 0-18446744073709551614/18446744073709551615", std::pair{0, 18446744073709551614u},
       18446744073709551615u},
      {u"bytes 0-18446744073709551616/*", std::nullopt, std::nullopt},  // beyond 64 bits
      {u"bytes */200000", std::nullopt, std::nullopt},                  // unsatisfied
      {u"bytes 100-99/200", std::nullopt, std::nullopt},                // first past last
      {u"bytes 0-100/100", std::nullopt, std::nullopt},                 // last past the length
      {u"bytes 0-99/", std::nullopt, std::nullopt},
      {u"bytes 0-99", std::nullopt, std::nullopt},
      {u"bytes -99/100", std::nullopt, std::nullopt},
      {u"bytes 0-/100", std::nullopt, std::nullopt},
      {u"bytes 0-99/100 ", std::nullopt, std::nullopt},
      {u"bytes  0-99/100", std::nullopt, std::nullopt},
      {u"Bytes 0-99/100", std::nullopt, std::nullopt},
      {u"bytes=0-99/100", std::nullopt, std::nullopt},
      {u"bytes +0-99/100", std::nullopt, std::nullopt},
      {u"bytes 0x10-99/100", std::nullopt, std::nullopt},
      {u"", std::nullopt, std::nullopt},
  };
  for (const auto& row : cases) {
    // Every value is ASCII, so narrowing each unit to char keeps the trace readable.
    SCOPED_TRACE(std::string(row.value.begin(), row.value.end()));
    const std::optional<ByteRange> range = ParseContentRange(row.value);
    // An ASSERT in the test body ends the whole table at the first row that is wrongly accepted or
    // refused.
    ASSERT_EQ(range.has_value(), row.range.has_value());
    if (range) {
      EXPECT_EQ(range->first, row.range->first);
      EXPECT_EQ(range->last, row.range->second);
      EXPECT_EQ(range->length, row.length);
    }
  }
}

}  // namespace
}  // namespace ostrel
