/*
 * Copies an executable so that the file at the target path carries the private descriptor from its
 * creation. It deletes, creates and copies in order, and each step is retried while the file is in
 * use and raises with that step's code.
 */
#include "security/private_executable.h"

#include <functional>

#include "foundation/failure.h"
#include "foundation/path_grammar.h"
#include "os/file.h"
#include "os/file_system.h"
#include "security/file_in_use.h"
#include "security/object_acl.h"
#include "security/updater_descriptor.h"

namespace ostrel {

void CopyPrivateExecutable(std::u16string_view source, std::u16string_view path, const char* failureMessage) {
  // The directory is checked before any change is made in it.
  ValidateObjectAcl(ParentPath(path));
  const os::SecurityDescriptor descriptor = BuildUpdaterDescriptor(PrivateExecutableSddl);
  const auto step = [failureMessage](const std::function<os::Failure()>& attempt) {
    if (const os::Failure failure = RetryWhileInUse(attempt)) RaiseLastError(failureMessage, *failure);
  };
  // Only a file created here is sure never to have granted more.
  step([&]() -> os::Failure {
    const os::Failure failure = os::DeleteFile(path);
    // A file that is not there yet is no failure of the deletion.
    return failure == os::ErrorFileNotFound ? std::nullopt : failure;
  });
  step([&] {
    os::Handle created;
    // CreateNew fails if a file reappeared after the deletion, so no file made by anyone else is
    // ever taken over.
    return os::CreateFile(path, os::GenericWrite, 0, os::CreateNew, os::FileAttributeNormal, descriptor, created);
  });
  // false lets the copy overwrite the empty file just created instead of failing because it
  // exists.
  step([&] { return os::CopyFile(source, path, false); });
}

}  // namespace ostrel
