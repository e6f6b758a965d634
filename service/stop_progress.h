// What a stopping service tells the service control manager while its
// update cycle winds down: that it still makes progress, once a second, for
// as long as the wait hint of its stop promised. A cycle stuck beyond that
// is left to the manager's judgement.
#pragma once

#include <chrono>
#include <functional>

namespace ostrel {

// How long a report of the stop pending asks the manager to wait.
inline constexpr std::chrono::milliseconds StopWaitHint{30000};

// Returns once the update cycle has ended, waiting for it through
// waitForCycle, which waits at most the time it is given and tells whether
// the cycle has ended. Each second of waiting that ends with the stop event
// set counts towards the stop, and calls reportStopPending while the seconds
// so counted stay within StopWaitHint.
void AwaitCycleEnd(const std::function<bool(std::chrono::milliseconds)>& waitForCycle,
                   const std::function<void()>& reportStopPending);

}  // namespace ostrel
