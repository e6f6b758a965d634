/*
 * Waits for the update cycle in one-second steps; each step that ends with the stop event set
 * counts, and reports stop pending while the count stays below StopWaitHint.
 */
#include "service/stop_progress.h"

#include "os/stop_event.h"

namespace ostrel {
namespace {

constexpr std::chrono::milliseconds StopProgressInterval{1000};

}  // namespace

void AwaitCycleEnd(const std::function<bool(std::chrono::milliseconds)>& waitForCycle,
                   const std::function<void()>& reportStopPending) {
  std::chrono::milliseconds stopping{0};
  while (!waitForCycle(StopProgressInterval)) {
    // Seconds waited before a stop count for nothing.
    if (!os::IsStopEventSet()) continue;
    stopping += StopProgressInterval;
    // With the 30000 ms hint, reports go out at 1000 through 29000 ms, 29 in all.
    if (stopping < StopWaitHint) reportStopPending();
  }
}

}  // namespace ostrel
