/*
 * Fakes the Win32 file calls over the machine's fake file system. Create resolves the path,
 * creates the file or checks the existing one, and registers an open-file record under a new
 * machine handle whose close action erases it. The other calls find that record by handle value,
 * then read or change the file it refers to and the record's own position. Access checks run the
 * machine identity against the file's FakeSecurity. Scripted results and ChangeFails on the file
 * system let tests make single calls fail.
 */
#include "os/file.h"

#include <algorithm>

#include "fake_os/fake_machine.h"

namespace ostrel::os {
namespace {

using fake::FakeFile;
using fake::FakeFileSystem;
using fake::Machine;

// Returns nullptr for a value that is not an open file handle, which the callers report as
// ErrorInvalidHandle.
FakeFileSystem::OpenFile* OpenFileOf(const Handle& file) {
  auto open = Machine().fileSystem.openFiles.find(file.value());
  return open == Machine().fileSystem.openFiles.end() ? nullptr : &open->second;
}

bool Grants(const FakeFile& object, std::uint32_t access) {
  return fake::AccessGranted(object.security, Machine().identity, access);
}

// CreateFileW, with the descriptor of its security attributes or none.
Failure Create(std::u16string_view path, std::uint32_t desiredAccess, std::uint32_t shareMode,
               std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes,
               const SecurityDescriptor* descriptor, Handle& file) {
  FakeFileSystem& fileSystem = Machine().fileSystem;
  // Recorded before any check, so calls that fail are logged too.
  fileSystem.createFileCalls.push_back({std::u16string(path), desiredAccess, shareMode, creationDisposition,
                                        flagsAndAttributes});
  // Without FILE_FLAG_OPEN_REPARSE_POINT a link at the name is followed.
  FakeFileSystem::Lookup lookup =
      flagsAndAttributes & FileFlagOpenReparsePoint ? fileSystem.Look(path) : fileSystem.LookThroughLink(path);
  if (lookup.file == nullptr) {
    // Only a missing final name is created. OPEN_EXISTING on a missing file, and any lookup error
    // other than ErrorFileNotFound, are returned unchanged.
    if (creationDisposition == OpenExisting || lookup.missing != ErrorFileNotFound) return lookup.missing;
    const FakeFile& parent = *fileSystem.Find(FakeFileSystem::ParentKey(lookup.key));
    // Creating a file needs the parent directory to grant FILE_ADD_FILE to the identity.
    if (!Grants(parent, fake::DirectoryAddFile)) return ErrorAccessDenied;
    if (fileSystem.ChangeFails()) return fileSystem.changeFailure;
    FakeFile& created = fileSystem.AddFile(lookup.key);
    // Only the low word is kept as attributes, so FILE_FLAG_* bits such as
    // FILE_FLAG_BACKUP_SEMANTICS are not stored.
    created.attributes = flagsAndAttributes & 0xFFFF;
    // Without a descriptor the new file inherits.
    created.security = descriptor != nullptr ? fake::DescribedSecurity(fileSystem.descriptors.at(descriptor->value()),
                                                                       parent.security, false, Machine().identity)
                                             : fake::InheritedSecurity(parent.security, false, Machine().identity);
    lookup.file = &created;
  } else {
    // CREATE_NEW fails on an existing name before any access or sharing check.
    if (creationDisposition == CreateNew) return ErrorFileExists;
    bool directory = (lookup.file->attributes & FileAttributeDirectory) != 0;
    // A directory opens only with FILE_FLAG_BACKUP_SEMANTICS.
    if (directory && !(flagsAndAttributes & FileFlagBackupSemantics)) return ErrorAccessDenied;
    // DELETE is granted by the object or by FILE_DELETE_CHILD on its directory.
    std::uint32_t checked = desiredAccess;
    // For example, asking for DELETE | FILE_READ_DATA where the parent grants FILE_DELETE_CHILD
    // checks only FILE_READ_DATA against the file.
    if (Grants(*fileSystem.Find(FakeFileSystem::ParentKey(lookup.key)), FileDeleteChild)) checked &= ~Delete;
    if (!Grants(*lookup.file, checked)) return ErrorAccessDenied;
    // Sharing is checked after access, so a denied access wins over a sharing violation, and it
    // uses the full desiredAccess, DELETE included.
    if (!fileSystem.SharingAllows(*lookup.file, desiredAccess, shareMode)) return ErrorSharingViolation;
    // CREATE_ALWAYS empties an existing file but keeps its attributes and security; the other
    // dispositions keep its contents.
    if (creationDisposition == CreateAlways) {
      if (fileSystem.ChangeFails()) return fileSystem.changeFailure;
      lookup.file->contents.clear();
    }
  }
  std::uintptr_t handle = Machine().handles.Open();
  // After the close action runs, every later call on this handle gets ErrorInvalidHandle.
  Machine().handles.open[handle] = [handle] { Machine().fileSystem.openFiles.erase(handle); };
  fileSystem.openFiles[handle] =
      FakeFileSystem::OpenFile{fileSystem.files.at(lookup.key), lookup.key, desiredAccess, shareMode};
  file = Handle(handle);
  return std::nullopt;
}

}  // namespace

Failure CreateFile(std::u16string_view path, std::uint32_t desiredAccess, std::uint32_t shareMode,
                   std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes, Handle& file) {
  return Create(path, desiredAccess, shareMode, creationDisposition, flagsAndAttributes, nullptr, file);
}

Failure CreateFile(std::u16string_view path, std::uint32_t desiredAccess, std::uint32_t shareMode,
                   std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes,
                   const SecurityDescriptor& descriptor, Handle& file) {
  return Create(path, desiredAccess, shareMode, creationDisposition, flagsAndAttributes, &descriptor, file);
}

Failure GetFileInformationByHandle(const Handle& file, FileInformation& information) {
  // The scripted failure is returned even for a handle that is not open.
  if (const Failure result = Machine().fileSystem.getFileInformationResult) return result;
  FakeFileSystem::OpenFile* open = OpenFileOf(file);
  if (open == nullptr) return ErrorInvalidHandle;
  information.attributes = open->file->attributes;
  // Hard links are counted by the file system, so two names for one file report 2.
  information.numberOfLinks = Machine().fileSystem.LinkCount(*open->file);
  return std::nullopt;
}

Failure GetFileSizeEx(const Handle& file, std::uint64_t& size) {
  FakeFileSystem::OpenFile* open = OpenFileOf(file);
  if (open == nullptr) return ErrorInvalidHandle;
  size = open->file->contents.size();
  return std::nullopt;
}

Failure ReadFile(const Handle& file, std::span<char> buffer, std::uint32_t& bytesRead) {
  FakeFileSystem& fileSystem = Machine().fileSystem;
  FakeFileSystem::OpenFile* open = OpenFileOf(file);
  if (open == nullptr) return ErrorInvalidHandle;
  // The handle's access is mapped first, so a handle opened with GENERIC_READ may read.
  if (!(fake::MapGenericFileRights(open->access) & FileReadData)) return ErrorAccessDenied;
  // The hook runs before the scripted failure and may change the contents this read returns.
  if (fileSystem.beforeRead) fileSystem.beforeRead(*open->file);
  if (fileSystem.readFileResult) return fileSystem.readFileResult;
  const std::string& contents = open->file->contents;
  std::size_t start = std::min<std::size_t>(open->position, contents.size());
  // For example, with 10 bytes of contents and position 15, start is 10, count is 0, and the
  // position moves back to 10.
  std::size_t count = std::min(buffer.size(), contents.size() - start);
  std::copy_n(contents.begin() + static_cast<std::ptrdiff_t>(start), count, buffer.begin());
  open->position = start + count;
  bytesRead = static_cast<std::uint32_t>(count);
  return std::nullopt;
}

Failure WriteFile(const Handle& file, std::span<const char> bytes, std::uint32_t& bytesWritten) {
  FakeFileSystem& fileSystem = Machine().fileSystem;
  // The scripted failure comes before the handle check.
  if (fileSystem.writeFileResult) return fileSystem.writeFileResult;
  FakeFileSystem::OpenFile* open = OpenFileOf(file);
  if (open == nullptr) return ErrorInvalidHandle;
  const std::uint32_t access = fake::MapGenericFileRights(open->access);
  // Either write right is enough to write, and the append-only case is handled below.
  if (!(access & (FileWriteData | FileAppendData))) return ErrorAccessDenied;
  if (fileSystem.ChangeFails()) return fileSystem.changeFailure;
  // writeLimit makes short writes: with a limit of 3, writing 10 bytes writes 3 and reports 3.
  std::size_t count = std::min<std::size_t>(bytes.size(), fileSystem.writeLimit.value_or(UINT32_MAX));
  std::string& contents = open->file->contents;
  // A handle that may only append writes at the end as it is now, wherever
  // it stands.
  if (!(access & FileWriteData)) open->position = contents.size();
  // A position past the end leaves a gap of zero bytes. For example, with contents of 4 bytes and
  // position 8, four zeros precede the written data.
  if (contents.size() < open->position) contents.resize(open->position);
  // Existing bytes from the position on are overwritten, and the contents grow when the write runs
  // past the end.
  contents.replace(open->position, count, bytes.data(), count);
  open->position += count;
  bytesWritten = static_cast<std::uint32_t>(count);
  return std::nullopt;
}

Failure SetFilePointerEx(const Handle& file, std::uint64_t position) {
  FakeFileSystem::OpenFile* open = OpenFileOf(file);
  if (open == nullptr) return ErrorInvalidHandle;
  // Any position is accepted, including one past the end; it only takes effect on the next read,
  // write or SetEndOfFile.
  open->position = position;
  return std::nullopt;
}

Failure SetEndOfFile(const Handle& file) {
  FakeFileSystem& fileSystem = Machine().fileSystem;
  FakeFileSystem::OpenFile* open = OpenFileOf(file);
  if (open == nullptr) return ErrorInvalidHandle;
  if (!(fake::MapGenericFileRights(open->access) & FileWriteData)) return ErrorAccessDenied;
  if (fileSystem.ChangeFails()) return fileSystem.changeFailure;
  // The file ends at the position, which truncates it or extends it with zero bytes.
  open->file->contents.resize(open->position);
  return std::nullopt;
}

Failure FlushFileBuffers(const Handle& file) {
  FakeFileSystem& fileSystem = Machine().fileSystem;
  if (fileSystem.flushFileBuffersResult) return fileSystem.flushFileBuffersResult;
  if (OpenFileOf(file) == nullptr) return ErrorInvalidHandle;
  // Only successful flushes are counted.
  ++fileSystem.flushes;
  return std::nullopt;
}

}  // namespace ostrel::os
