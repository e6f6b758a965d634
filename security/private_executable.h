// Executables that only the updater's principals may open: no one else can
// run one, map it, read it or hold it open, so no one else can start a
// process of it or keep it from being replaced.
#pragma once

#include <string_view>

namespace ostrel {

// Owner and group Administrators; a protected DACL (nothing inherited from
// the protected directory, which lets Users read and execute) giving
// LocalSystem and Administrators full control, and nobody else anything.
inline constexpr std::u16string_view PrivateExecutableSddl = u"O:BAG:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)";

// Copies the executable at source to path, whose directory must pass
// ValidateObjectAcl, so that the file at path has had PrivateExecutableSddl
// from its first moment: whatever is at path (an earlier copy, which may
// grant more) is deleted, a new empty file is created with the descriptor,
// and the copy overwrites it in place, which keeps it. Someone holding the
// earlier file for a moment (a reader, a process of it just ended) is waited
// for (RetryWhileInUse). Fails with failureMessage and the code of the step
// that failed.
void CopyPrivateExecutable(std::u16string_view source, std::u16string_view path, const char* failureMessage);

}  // namespace ostrel
