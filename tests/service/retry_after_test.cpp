#include "service/retry_after.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ostrel {
namespace {

// 2026-12-11 12:00:00 UTC.
constexpr std::int64_t Noon = 1'796'990'400;

TEST(RetryAfterTest, TakesSecondsOrAnHttpDateAndWaitsAtMostAnHour) {
  const struct {
    std::u16string_view value;
    std::optional<std::uint64_t> milliseconds;
  } cases[] = {
      {u"120", 120'000},
      {u"0", 0},
      {u"3600", 3'600'000},
      {u"3601", 3'600'000},
      {u"86400", 3'600'000},
      {u"18446744073709551615", 3'600'000},
      {u"Fri, 11 Dec 2026 12:10:00 GMT", 600'000},
      {u"Fri, 11 Dec 2026 12:00:01 GMT", 1'000},
      {u"Fri, 11 Dec 2026 12:00:00 GMT", 0},      // now
      {u"Fri, 11 Dec 2026 11:00:00 GMT", 0},      // past
      {u"Sat, 12 Dec 2026 12:00:00 GMT", 3'600'000},
      {u"Fri, 01 Jan 2027 00:00:00 GMT", 3'600'000},
      {u"Tue, 29 Feb 2028 11:59:59 GMT", 3'600'000},     // a leap day
      {u"Mon, 29 Feb 2027 12:00:00 GMT", std::nullopt},  // none in 2027
      {u"Fri, 31 Nov 2026 12:00:00 GMT", std::nullopt},
      {u"Fri, 11 Dec 2026 24:00:00 GMT", std::nullopt},
      {u"Fri, 11 Dec 2026 12:60:00 GMT", std::nullopt},
      {u"Fri, 11 Dec 2026 12:10:00 UTC", std::nullopt},
      {u"Fri, 11 Dec 2026 12:10:00 GMT ", std::nullopt},
      {u"Friday, 11-Dec-26 12:10:00 GMT", std::nullopt},
      {u"Fri, 1 Dec 2026 12:10:00 GMT", std::nullopt},
      {u"", std::nullopt},
      {u"-1", std::nullopt},
      {u"1.5", std::nullopt},
      {u" 120", std::nullopt},
      {u"120 ", std::nullopt},
      {u"soon", std::nullopt},
      {u"18446744073709551616", std::nullopt},  // beyond 64 bits
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(std::string(row.value.begin(), row.value.end()));
    EXPECT_EQ(RetryAfterMilliseconds(row.value, Noon), row.milliseconds);
  }
}

// The calendar's irregular days and the leap second counted right, and the
// days it does not have refused. Each refused date's moment is ten seconds
// before the day a lenient reading would take it for, so that reading shows.
TEST(RetryAfterTest, CountsTheCalendarsIrregularDaysAndRefusesDaysItHasNot) {
  const struct {
    std::u16string_view value;
    std::int64_t nowUnixSeconds;
    std::optional<std::uint64_t> milliseconds;
  } cases[] = {
      {u"Tue, 29 Feb 2000 12:00:10 GMT", 951'825'600, 10'000},    // every fourth century leaps
      {u"Thu, 29 Feb 2024 12:00:10 GMT", 1'709'208'000, 10'000},  // every fourth year leaps
      {u"Tue, 29 Feb 2028 12:00:10 GMT", 1'835'438'400, 10'000},
      {u"Wed, 01 Mar 2000 00:01:00 GMT", 951'868'800, 60'000},
      {u"Thu, 31 Dec 2026 23:59:60 GMT", 1'798'761'590, 10'000},  // a leap second
      {u"Mon, 29 Feb 2100 12:00:00 GMT", 4'107'585'590, std::nullopt},  // a century does not leap
      {u"Mon, 00 Dec 2026 12:00:00 GMT", 1'796'039'990, std::nullopt},  // no day 00
      {u"Fri, 11 Dec 2026 12:00:61 GMT", 1'796'990'451, std::nullopt},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(std::string(row.value.begin(), row.value.end()));
    EXPECT_EQ(RetryAfterMilliseconds(row.value, row.nowUnixSeconds), row.milliseconds);
  }
}

}  // namespace
}  // namespace ostrel
