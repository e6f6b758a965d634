/*
 * Clears files the updater no longer needs from its working directory, and can empty a directory
 * completely. Both entry points list a directory once and hand each entry to RemoveEntry, which
 * deletes files and links by their own names and descends only into real directories.
 * RemoveOrphanedFiles first skips real directories, names on the keep list and the staged
 * installer's name. Failed removals are ignored, so an entry that cannot be deleted stays where it
 * is.
 */
#include "apply/working_directory_housekeeping.h"

#include <string>
#include <vector>

#include "apply/installer_environment.h"
#include "foundation/ascii_case.h"
#include "foundation/path_join.h"
#include "locations/updater_locations.h"
#include "os/file_listing.h"
#include "os/file_system.h"

namespace ostrel {
namespace {

constexpr std::u16string_view KeptNames[] = {
    StatusFileName,  StatusTemporaryName,    ReleaseMetadataName, ReleaseSignatureName, TransactionLockName,
    ApplyWorkerName, InstallerTemporaryName, HistoryName,         OlderHistoryName,     InstallerBackoffName};

// The entries of the directory but "." and "..", as far as they can be
// listed.
std::vector<os::FindData> ListDirectory(std::u16string_view directory) {
  std::vector<os::FindData> entries;
  os::FindHandle search;
  os::FindData entry;
  // Any failure, including the normal end of the listing, stops the loop, so a directory that
  // cannot be opened yields no entries and nothing in it is removed.
  for (os::Failure failure = os::FindFirstFileEx(JoinPath(directory, u"*"), search, entry); !failure;
       failure = os::FindNextFile(search, entry)) {
    if (entry.fileName != u"." && entry.fileName != u"..") entries.push_back(entry);
  }
  return entries;
}

bool IsLink(const os::FindData& entry) { return (entry.attributes & os::FileAttributeReparsePoint) != 0; }
bool IsDirectory(const os::FindData& entry) { return (entry.attributes & os::FileAttributeDirectory) != 0; }

// A link, of a file or a directory, goes by its own name: DeleteFile and
// RemoveDirectory remove a link itself, never what it leads to.
void RemoveEntry(std::u16string_view directory, const os::FindData& entry) {
  const std::u16string path = JoinPath(directory, entry.fileName);
  if (!IsDirectory(entry)) {
    (void)os::DeleteFile(path);
    return;
  }
  // RemoveDirectory only removes an empty directory, hence the emptying first; a directory that
  // still holds an entry that could not be removed stays.
  if (!IsLink(entry)) EmptyDirectory(path);
  (void)os::RemoveDirectory(path);
}

bool IsKept(std::u16string_view name, std::u16string_view stagedInstaller) {
  // The staged installer is matched without regard to case, so an entry "Setup-2.EXE" is kept when
  // the metadata names "setup-2.exe".
  if (EqualIgnoringAsciiCase(name, stagedInstaller)) return true;
  for (std::u16string_view kept : KeptNames) {
    if (EqualIgnoringAsciiCase(name, kept)) return true;
  }
  return false;
}

}  // namespace

void EmptyDirectory(std::u16string_view directory) {
  for (const os::FindData& entry : ListDirectory(directory)) RemoveEntry(directory, entry);
}

void RemoveOrphanedFiles(std::u16string_view stagedInstaller) {
  const std::u16string directory = UpdaterDataDirectory();
  for (const os::FindData& entry : ListDirectory(directory)) {
    // Only real directories are passed over here; a link to a directory is removed like a file
    // unless its name is kept.
    if ((IsDirectory(entry) && !IsLink(entry)) || IsKept(entry.fileName, stagedInstaller)) continue;
    RemoveEntry(directory, entry);
  }
}

}  // namespace ostrel
