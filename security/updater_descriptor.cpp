/*
 * Converts SDDL text to a security descriptor with the system's revision-1 conversion, raising
 * with the system's code on failure.
 */
#include "security/updater_descriptor.h"

#include "foundation/failure.h"

namespace ostrel {

os::SecurityDescriptor BuildUpdaterDescriptor(std::u16string_view sddl) {
  os::SecurityDescriptor descriptor;
  if (const os::Failure failure =
          os::ConvertStringSecurityDescriptorToSecurityDescriptor(sddl, os::SddlRevision1, descriptor)) {
    RaiseLastError("Build updater ACL", *failure);
  }
  return descriptor;
}

}  // namespace ostrel
