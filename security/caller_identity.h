// Who runs the updater: the checks each role makes before anything else,
// and who runs another process. They read the system's security state and
// change nothing.
#pragma once

#include "os/handle.h"

namespace ostrel {

// Whether the user of the process's primary token is LocalSystem. Only the
// user counts: a token that merely holds a powerful group is not LocalSystem,
// and a thread's impersonation is ignored.
bool IsLocalSystem();

// Whether the user of the primary token of the process, opened with at least
// the limited query right, is LocalSystem. One whose token cannot be read is
// not.
bool IsProcessLocalSystem(const os::Handle& process);

// Returns when the calling thread's effective token holds Administrators as
// an enabled group (an elevated administrator); raises the caller's denial
// message, without a code, otherwise.
void RequireAdministrator(const char* denialMessage);

}  // namespace ostrel
