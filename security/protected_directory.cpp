#include "security/protected_directory.h"

#include <cstdint>

#include "foundation/failure.h"
#include "os/file_system.h"
#include "security/object_acl.h"
#include "security/updater_descriptor.h"

namespace ostrel {
namespace {

void CreateProtectedDirectory(std::u16string_view path) {
  const os::Failure creation = os::CreateDirectory(path, BuildUpdaterDescriptor(ProtectedDirectorySddl));
  // Another process may have created it since the attributes were read; that
  // directory is validated like any existing one.
  Require(!creation || creation == os::ErrorAlreadyExists, "Cannot create protected updater directory");
}

}  // namespace

void EnsureProtectedDirectory(std::u16string_view path) {
  std::uint32_t attributes = 0;
  if (os::GetFileAttributes(path, attributes)) CreateProtectedDirectory(path);
  ValidateObjectAcl(path);
  // A directory removed since it was validated is not a directory either.
  bool readable = !os::GetFileAttributes(path, attributes);
  Require(readable && (attributes & os::FileAttributeDirectory) != 0, "Updater path is not a directory");
}

}  // namespace ostrel
