/*
 * Wraps the Win32 token calls that open a process's primary token, read the SID of its user and
 * test whether the caller belongs to a group. Each returns the system's last error as a Failure,
 * or nullopt on success, and writes its out-parameter only on success. GetTokenUser first asks for
 * the size it needs and then reads into a buffer of that size.
 */
#include "os/access_token.h"

#include <vector>

#include "os/win32/sid_buffer.h"
#include "os/win32/windows_api.h"

namespace ostrel::os {

namespace {

Failure OpenTokenOf(HANDLE process, std::uint32_t desiredAccess, Handle& token) {
  HANDLE opened = nullptr;
  if (!::OpenProcessToken(process, desiredAccess, &opened)) return ::GetLastError();
  // Reached only on success, so on failure token keeps whatever it held before.
  token = Handle(reinterpret_cast<std::uintptr_t>(opened));
  return std::nullopt;
}

}  // namespace

Failure OpenProcessToken(std::uint32_t desiredAccess, Handle& token) {
  return OpenTokenOf(::GetCurrentProcess(), desiredAccess, token);
}

Failure OpenProcessToken(const Handle& process, std::uint32_t desiredAccess, Handle& token) {
  return OpenTokenOf(reinterpret_cast<HANDLE>(process.value()), desiredAccess, token);
}

Failure GetTokenUser(const Handle& token, Sid& user) {
  HANDLE tokenHandle = reinterpret_cast<HANDLE>(token.value());
  // The first call, with no buffer, only reports the size it needs; its result is ignored.
  DWORD size = 0;
  ::GetTokenInformation(tokenHandle, TokenUser, nullptr, 0, &size);
  // A reported size of 0 leaves no buffer, and the second call fails.
  std::vector<std::uint8_t> buffer(size);
  if (!::GetTokenInformation(tokenHandle, TokenUser, buffer.empty() ? nullptr : buffer.data(), size, &size)) {
    return ::GetLastError();
  }
  // User.Sid points into buffer itself, which lives only until the function returns.
  user = win32::ReportedSid(reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid);
  return std::nullopt;
}

Failure CheckTokenMembership(const Sid& group, bool& isMember) {
  BOOL member = FALSE;
  // A null token makes the system test the calling thread's effective token: its impersonation
  // token if it has one, otherwise the process's primary token.
  if (!::CheckTokenMembership(nullptr, win32::SidPointer(group), &member)) return ::GetLastError();
  isMember = member != FALSE;
  return std::nullopt;
}

}  // namespace ostrel::os
