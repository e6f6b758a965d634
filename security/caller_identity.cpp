/*
 * Checks who runs the process. It reads the primary token's user and compares it with LocalSystem,
 * and it tests the thread's effective token for the Administrators group. IsLocalSystem and
 * RequireAdministrator raise on any system failure, while IsProcessLocalSystem turns every failure
 * into false.
 */
#include "security/caller_identity.h"

#include <stdexcept>

#include "foundation/failure.h"
#include "os/access_token.h"
#include "os/handle.h"
#include "os/security_identifier.h"

namespace ostrel {

bool IsLocalSystem() {
  os::Handle token;
  // A Failure that holds a value is an error, and that value is its code.
  if (const os::Failure failure = os::OpenProcessToken(os::TokenQuery, token)) RaiseLastError("Open token", *failure);
  os::Sid user;
  if (const os::Failure failure = os::GetTokenUser(token, user)) RaiseLastError("Read token", *failure);
  return os::IsWellKnownSid(user, os::WellKnownSidType::WinLocalSystemSid);
}

bool IsProcessLocalSystem(const os::Handle& process) {
  os::Handle token;
  os::Sid user;
  // && stops at the first failure: the user is read only from a token that opened, and any failure
  // gives false.
  return !os::OpenProcessToken(process, os::TokenQuery, token) && !os::GetTokenUser(token, user) &&
         os::IsWellKnownSid(user, os::WellKnownSidType::WinLocalSystemSid);
}

void RequireAdministrator(const char* denialMessage) {
  os::Sid administrators;
  if (const os::Failure failure =
          os::CreateWellKnownSid(os::WellKnownSidType::WinBuiltinAdministratorsSid, administrators)) {
    RaiseLastError("Admin SID", *failure);
  }
  bool isMember = false;
  if (const os::Failure failure = os::CheckTokenMembership(administrators, isMember)) {
    RaiseLastError("Admin membership", *failure);
  }
  // Raises the caller's message when the effective token holds no enabled Administrators group.
  Require(isMember, denialMessage);
}

}  // namespace ostrel
