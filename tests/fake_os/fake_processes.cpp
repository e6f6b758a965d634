/*
 * Keeps the fake machine's process table in two vectors, running and ended, and moves each process
 * from the first to the second when it ends. Add creates a running process under the next id. Run
 * gives that process a program's end time, exit code and children. EndDue moves every process that
 * is due, keeping the order of both lists. Find looks in running and then in ended, so ids of
 * exited processes still resolve.
 */
#include "fake_os/fake_processes.h"

#include <algorithm>

#include "fake_os/fake_machine.h"

namespace ostrel::fake {

namespace {

// Linear search by id; the pointer returned points into the vector, so an insert or erase on that
// vector can invalidate it.
FakeProcess* FindIn(std::vector<FakeProcess>& processes, std::uint32_t processId) {
  auto found = std::find_if(processes.begin(), processes.end(),
                            [processId](const FakeProcess& process) { return process.id == processId; });
  return found == processes.end() ? nullptr : &*found;
}

}  // namespace

FakeProcess* FakeProcesses::FindRunning(std::uint32_t processId) { return FindIn(running, processId); }

FakeProcess* FakeProcesses::Find(std::uint32_t processId) {
  FakeProcess* process = FindIn(running, processId);
  return process != nullptr ? process : FindIn(ended, processId);
}

std::uint32_t FakeProcesses::Add(std::u16string_view imagePath, std::uint32_t job) {
  // exeFile is what follows the last slash or backslash, so "C:\app\b.exe" gives "b.exe". With
  // neither separator, npos + 1 wraps to 0 and the whole path is kept.
  FakeProcess process{nextProcessId, std::u16string(imagePath.substr(imagePath.find_last_of(u"\\/") + 1)),
                      std::u16string(imagePath)};
  process.job = job;
  process.createdAt = SystemFileTime();
  // Ids step by 4, so 7000 is followed by 7004.
  nextProcessId += 4;
  running.push_back(process);
  return process.id;
}

void FakeProcesses::Run(std::uint32_t processId, const FakeProgram& program, std::uint64_t now) {
  // The process must be running, because the result is dereferenced directly.
  FakeProcess& process = *FindRunning(processId);
  if (program.runsFor) process.endsAt = now + *program.runsFor;
  process.exitCode = program.exitCode;
  // job is copied first because Add appends to running, which may reallocate the vector and leave
  // the reference process dangling inside the loop.
  const std::uint32_t job = process.job;
  for (const FakeChildProcess& child : program.children) {
    const std::uint32_t started = Add(child.imagePath, job);
    // Each child gets its own end time measured from the same now, and it exits with 0.
    if (child.runsFor) FindRunning(started)->endsAt = now + *child.runsFor;
  }
  EndDue(now);  // a program that runs for no time has ended already
}

void FakeProcesses::End(std::uint32_t processId, std::uint32_t exitCode) {
  FakeProcess* process = FindRunning(processId);
  process->exitCode = exitCode;
  // An ended process is no longer suspended, so it never runs a pending program.
  process->suspended.reset();
  ended.push_back(*process);
  // The index comes from the pointer's offset into running, and the copy is made before the erase
  // invalidates the pointer.
  running.erase(running.begin() + (process - running.data()));
}

void FakeProcesses::EndDue(std::uint64_t now) {
  // stable_partition keeps the processes that are still running at the front, in order, and moves
  // the due ones, also in order, to the tail that is appended to ended. endsAt equal to now counts
  // as due.
  auto due = std::stable_partition(running.begin(), running.end(), [now](const FakeProcess& process) {
    return !process.endsAt || *process.endsAt > now;
  });
  ended.insert(ended.end(), due, running.end());
  running.erase(due, running.end());
}

// Ended processes are never listed, even when they were in the job.
std::vector<std::uint32_t> FakeProcesses::ActiveIn(std::uint32_t job) const {
  std::vector<std::uint32_t> active;
  for (const FakeProcess& process : running) {
    if (process.job == job) active.push_back(process.id);
  }
  return active;
}

}  // namespace ostrel::fake
