/*
 * Fakes the token calls on top of the fake machine. A token opened through a process handle is
 * recorded in the processes' tokenUsers under its new handle value, and the handle's close action
 * erases that entry. GetTokenUser therefore reports that process's user while the handle is open,
 * and the identity's processUser for any other open handle. Scripted failures on the identity or
 * on the owning process are returned before anything is opened or recorded.
 */
#include "os/access_token.h"

#include <algorithm>

#include "fake_os/fake_machine.h"
#include "os/process.h"

namespace ostrel::os {

using fake::Machine;

// Nothing goes into tokenUsers here, so GetTokenUser falls back to identity.processUser for this
// token.
Failure OpenProcessToken(std::uint32_t, Handle& token) {
  if (const Failure result = Machine().identity.openProcessTokenResult) return result;
  token = Handle(Machine().handles.Open());
  return std::nullopt;
}

// The handle must be one to a process that grants the limited query right.
Failure OpenProcessToken(const Handle& process, std::uint32_t, Handle& token) {
  fake::FakeProcesses& processes = Machine().processes;
  auto opened = processes.openHandles.find(process.value());
  // A thread handle, or a value that is not open, is not a process handle, and both fail as
  // ErrorInvalidHandle.
  if (opened == processes.openHandles.end() || opened->second.thread) return ErrorInvalidHandle;
  if (!(opened->second.access & ProcessQueryLimitedInformation)) return ErrorAccessDenied;
  // Find also searches ended processes, so a handle to a process that has exited still yields that
  // process's token.
  const fake::FakeProcess& owner = *processes.Find(opened->second.processId);
  if (owner.tokenFailure) return owner.tokenFailure;
  const std::uintptr_t handle = Machine().handles.Open();
  // The entry in tokenUsers lasts exactly as long as the handle does.
  Machine().handles.open[handle] = [handle] { Machine().processes.tokenUsers.erase(handle); };
  processes.tokenUsers[handle] = owner.user;
  token = Handle(handle);
  return std::nullopt;
}

Failure GetTokenUser(const Handle& token, Sid& user) {
  if (!Machine().handles.open.contains(token.value())) return ErrorInvalidHandle;
  if (const Failure result = Machine().identity.getTokenUserResult) return result;
  auto other = Machine().processes.tokenUsers.find(token.value());
  user = other != Machine().processes.tokenUsers.end() ? other->second : Machine().identity.processUser;
  return std::nullopt;
}

// Only enabledGroups is compared; the token's user itself never makes the caller a member.
Failure CheckTokenMembership(const Sid& group, bool& isMember) {
  if (const Failure result = Machine().identity.checkTokenMembershipResult) return result;
  const std::vector<Sid>& groups = Machine().identity.enabledGroups;
  isMember = std::any_of(groups.begin(), groups.end(), [&](const Sid& enabled) { return EqualSid(enabled, group); });
  return std::nullopt;
}

}  // namespace ostrel::os
