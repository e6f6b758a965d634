#include "service/stop_progress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "fake_os/fake_machine.h"
#include "os/stop_event.h"

namespace ostrel {
namespace {

using fake::Machine;

// The stop arrives and the cycle ends at moments of the machine's clock,
// which moves on only in the host's waits for the cycle: half a minute of
// winding down takes no real time.
TEST(StopProgressTest, ReportsTheStopPendingOnceASecondUntilTheWaitHintIsPassed) {
  const struct {
    const char* description;
    std::optional<std::uint64_t> stopAfter;  // milliseconds into the wait; none: never
    std::uint64_t cycleEndsAfter;
    int reports;
  } cases[] = {
      {"never stopped", std::nullopt, 60'000, 0},
      {"stopped, ending within the hint", 0, 5'500, 5},
      {"stopped, ending as the hint passes", 0, 30'000, 29},
      {"stopped, ending long after the hint", 0, 90'000, 29},
      {"stopped later, the hint counted from the stop", 10'000, 90'000, 29},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.description);
    fake::ResetMachine();
    ASSERT_EQ(os::CreateStopEvent(), std::nullopt);
    const std::uint64_t start = Machine().tickCount;
    int reports = 0;
    AwaitCycleEnd(
        [&](std::chrono::milliseconds most) {
          fake::PassTime(static_cast<std::uint64_t>(most.count()));
          const std::uint64_t waited = Machine().tickCount - start;
          if (row.stopAfter && waited >= *row.stopAfter) {
            EXPECT_EQ(os::SetStopEvent(), std::nullopt);
          }
          return waited >= row.cycleEndsAfter;
        },
        [&] { ++reports; });
    EXPECT_EQ(reports, row.reports);
  }
}

}  // namespace
}  // namespace ostrel
