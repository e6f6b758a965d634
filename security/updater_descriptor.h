// The explicit security descriptors the updater gives what it creates for
// its principals alone, written as SDDL.
#pragma once

#include <string_view>

#include "os/security_descriptor.h"

namespace ostrel {

// The descriptor the SDDL text describes. Raises "Build updater ACL" with
// the code when the system cannot convert it.
os::SecurityDescriptor BuildUpdaterDescriptor(std::u16string_view sddl);

}  // namespace ostrel
