/*
 * Keeps one manual-reset stop event for the whole process, together with the waits that test it.
 * Until CreateStopEvent runs, stopEvent is nullptr; WaitForEventOrStop, WaitForStopEvent and
 * IsStopEventSet then act as if no stop ever comes. Once set, the event stays set, so every later
 * wait and test sees the stop.
 */
#include "os/stop_event.h"

#include <span>
#include <vector>

#include "os/win32/stop_event_handle.h"
#include "os/win32/windows_api.h"

namespace ostrel::os {
namespace {

// Lives as long as the process: the control handler may set it until the
// process ends, so it is never closed.
HANDLE stopEvent = nullptr;

}  // namespace

HANDLE win32::StopEventHandle() { return stopEvent; }

Failure win32::WaitForEventOrStop(HANDLE event, bool& stopped) {
  const HANDLE both[] = {stopEvent, event};
  // Without a stop event only the last element, the caller's event, is waited on.
  const std::span<const HANDLE> events = stopEvent == nullptr ? std::span(both).last(1) : std::span(both);
  // With bWaitAll FALSE the wait reports the lowest index among the signaled handles, so the stop
  // at index 0 wins when both are set.
  const DWORD waited = ::WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE, INFINITE);
  if (waited == WAIT_FAILED) return ::GetLastError();
  // An event cannot be abandoned as a mutex can, so an infinite wait returns only WAIT_OBJECT_0
  // plus an index, or WAIT_FAILED.
  stopped = events[waited - WAIT_OBJECT_0] == stopEvent;
  return std::nullopt;
}

Failure CreateStopEvent() {
  // TRUE makes it manual-reset, and it starts unset.
  stopEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return win32::FailureUnless(stopEvent != nullptr);
}

Failure SetStopEvent() { return win32::FailureUnless(::SetEvent(stopEvent)); }

bool WaitForStopEvent(std::uint32_t milliseconds) {
  if (stopEvent == nullptr) {
    ::Sleep(milliseconds);
    return false;
  }
  return ::WaitForSingleObject(stopEvent, milliseconds) == WAIT_OBJECT_0;
}

bool IsStopEventSet() { return stopEvent != nullptr && ::WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0; }

Failure WaitForStopEventOrProcessEnd(std::span<const Handle> processes, std::uint32_t milliseconds,
                                     StopOrProcessEnd& result) {
  // The stop event takes index 0 and the processes follow it; a process handle is signaled once
  // that process ends. More than 63 processes exceed MAXIMUM_WAIT_OBJECTS (64), and the wait
  // fails.
  std::vector<HANDLE> objects{stopEvent};
  for (const Handle& process : processes) objects.push_back(reinterpret_cast<HANDLE>(process.value()));
  const DWORD waited =
      ::WaitForMultipleObjects(static_cast<DWORD>(objects.size()), objects.data(), FALSE, milliseconds);
  if (waited == WAIT_FAILED) return ::GetLastError();
  // Any index past 0 counts as a process end; which process ended is not reported. A stop outranks
  // process ends that are signaled at the same time.
  result = waited == WAIT_TIMEOUT        ? StopOrProcessEnd::TimedOut
           : waited == WAIT_OBJECT_0     ? StopOrProcessEnd::Stopped
                                         : StopOrProcessEnd::ProcessEnded;
  return std::nullopt;
}

}  // namespace ostrel::os
