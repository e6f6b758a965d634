/*
 * Implements the file-system calls (attribute query, directory creation, move, rename by handle,
 * copy, directory removal and deletion) against the fake machine's in-memory table of objects
 * keyed by path. The calls that change the table first look up the path, then check the machine
 * identity's rights and the sharing of existing opens. Only then do they consult ChangeFails, so
 * an injected failure always leaves the table as it was. MoveFileEx and SetFileRenameInformation
 * share MoveObject, which rekeys an object and everything below it through Rename. Hooks such as
 * beforeCreateDirectory and afterMove let a test act at fixed points in these calls.
 */
#include "os/file_system.h"

#include <vector>

#include "fake_os/fake_machine.h"
#include "os/file.h"
#include "os/handle.h"

namespace ostrel::os {
namespace {

using fake::FakeFile;
using fake::FakeFileSystem;
using fake::Machine;


// Asks the fake security model whether the machine's current identity holds the requested rights
// on the object.
bool Grants(const FakeFile& object, std::uint32_t access) {
  return fake::AccessGranted(object.security, Machine().identity, access);
}

// Removing a name takes DELETE on the object or FILE_DELETE_CHILD on its
// directory.
bool MayRemoveName(FakeFileSystem& fileSystem, const std::u16string& key) {
  // Either right is enough. Both the key and its parent are dereferenced without a check, so the
  // key must name an existing entry whose parent can be found.
  return Grants(*fileSystem.files.at(key), Delete) ||
         Grants(*fileSystem.Find(FakeFileSystem::ParentKey(key)), FileDeleteChild);
}

// Whether an open of the object for DELETE, sharing everything, may join
// the opens already made: what a rename or a delete needs.
bool SharedForDeleting(const FakeFileSystem& fileSystem, const FakeFile& file) {
  // An existing open that does not share deleting with every other open makes this false.
  return fileSystem.SharingAllows(file, Delete, FileShareRead | FileShareWrite | FileShareDelete);
}

// Matches by object address, so an open made through any name of the object counts. A scan finding
// no open gives false.
bool IsOpen(const FakeFileSystem& fileSystem, const FakeFile& file) {
  for (const auto& [handle, open] : fileSystem.openFiles) {
    if (open.file.get() == &file) return true;
  }
  return false;
}

// Gives the object at the key, and every object below it, the new key.
void Rename(FakeFileSystem& fileSystem, const std::u16string& from, const std::u16string& to) {
  // Keys are collected first and moved afterwards, because extracting entries while iterating the
  // table would break the iteration. The backslash in the match keeps siblings out: moving D:\a to
  // D:\b turns D:\a\x.txt into D:\b\x.txt but leaves D:\ab alone.
  std::vector<std::u16string> keys;
  for (const auto& [key, file] : fileSystem.files) {
    if (key == from || key.starts_with(from + u"\\")) keys.push_back(key);
  }
  for (const std::u16string& key : keys) {
    // The extracted node keeps its mapped value, so the object that opens point at moves with its
    // new key rather than being recreated.
    auto node = fileSystem.files.extract(key);
    node.key() = to + key.substr(from.size());
    fileSystem.files.insert(std::move(node));
  }
}

// Moves the object found at the source to the new path, as MoveFileExW and a
// rename by handle do; the name's removal is checked here only for a move by
// path.
Failure MoveObject(FakeFileSystem& fileSystem, const FakeFileSystem::Lookup& source, std::u16string_view newPath,
                   bool replaceExisting, bool byPath) {
  // The checks run in a fixed order: target lookup, moving under itself, rights, sharing, an
  // existing target, then the injected failure. A test that trips several of them sees the first
  // one's error.
  FakeFileSystem::Lookup target = fileSystem.Look(newPath);
  // Moving an object onto itself succeeds without any change.
  if (target.file == source.file) return std::nullopt;
  // A target that is missing for any reason other than not being found ends the move with the
  // lookup's error.
  if (target.file == nullptr && target.missing != ErrorFileNotFound) return target.missing;
  // A target inside the source is refused; for example, D:\a cannot move to D:\a\b.
  if (target.key.starts_with(source.key + u"\\")) return ErrorInvalidParameter;
  const FakeFile& targetDirectory = *fileSystem.Find(FakeFileSystem::ParentKey(target.key));
  bool container = (source.file->attributes & FileAttributeDirectory) != 0;
  // A directory needs the right to add a subdirectory to the target directory, and a file needs
  // the right to add a file.
  if ((byPath && !MayRemoveName(fileSystem, source.key)) ||
      !Grants(targetDirectory, container ? fake::DirectoryAddSubdirectory : fake::DirectoryAddFile)) {
    return ErrorAccessDenied;
  }
  // Only a move by path checks sharing here, because a rename by handle passed that check when its
  // handle was opened.
  if (byPath && !SharedForDeleting(fileSystem, *source.file)) return ErrorSharingViolation;
  if (target.file != nullptr) {
    if (!replaceExisting) return ErrorAlreadyExists;
    // A directory is never replaced, and neither is a file that is open.
    if ((target.file->attributes & FileAttributeDirectory) || IsOpen(fileSystem, *target.file) ||
        !MayRemoveName(fileSystem, target.key)) {
      return ErrorAccessDenied;
    }
  }
  // All checks have passed; the injected failure comes before the first change.
  if (fileSystem.ChangeFails()) return fileSystem.changeFailure;
  // The replaced target is dropped first so that the rekeyed source can take its key.
  if (target.file != nullptr) fileSystem.files.erase(target.key);
  Rename(fileSystem, source.key, target.key);
  // The hook sees the new key, after the table has changed.
  if (fileSystem.afterMove) fileSystem.afterMove(target.key);
  return std::nullopt;
}

}  // namespace

// Every queried path is recorded, including ones that fail. An object's attributesError is
// returned in place of its attributes.
Failure GetFileAttributes(std::u16string_view path, std::uint32_t& attributes) {
  FakeFileSystem& fileSystem = Machine().fileSystem;
  fileSystem.attributeQueries.emplace_back(path);
  FakeFileSystem::Lookup lookup = fileSystem.Look(path);
  if (lookup.file == nullptr) return lookup.missing;
  if (lookup.file->attributesError) return lookup.file->attributesError;
  attributes = lookup.file->attributes;
  return std::nullopt;
}

Failure CreateDirectory(std::u16string_view path, const SecurityDescriptor& descriptor) {
  FakeFileSystem& fileSystem = Machine().fileSystem;
  // The hook runs before the lookup, so a test can create the path there and make this call fail
  // with ErrorAlreadyExists.
  if (fileSystem.beforeCreateDirectory) fileSystem.beforeCreateDirectory(path);
  FakeFileSystem::Lookup lookup = fileSystem.Look(path);
  if (lookup.file != nullptr) return ErrorAlreadyExists;
  if (lookup.missing != ErrorFileNotFound) return lookup.missing;
  const FakeFile& parent = *fileSystem.Find(FakeFileSystem::ParentKey(lookup.key));
  if (!Grants(parent, fake::DirectoryAddSubdirectory)) return ErrorAccessDenied;
  if (fileSystem.ChangeFails()) return fileSystem.changeFailure;
  // The new directory's security comes from the registered descriptor, combined with the parent's
  // security and the caller's identity. The descriptor's value must be registered in descriptors.
  fake::FakeSecurity security =
      fake::DescribedSecurity(fileSystem.descriptors.at(descriptor.value()), parent.security, true, Machine().identity);
  fileSystem.AddDirectory(lookup.key).security = std::move(security);
  return std::nullopt;
}

Failure MoveFileEx(std::u16string_view existingPath, std::u16string_view newPath, std::uint32_t flags) {
  FakeFileSystem& fileSystem = Machine().fileSystem;
  FakeFileSystem::Lookup source = fileSystem.Look(existingPath);
  if (source.file == nullptr) return source.missing;
  // A move by path also checks removal of the old name and the sharing of the source.
  return MoveObject(fileSystem, source, newPath, (flags & MovefileReplaceExisting) != 0, true);
}

// Renaming by handle lives beside MoveFileExW, whose rules it shares: the
// handle's open already checked DELETE and the sharing of the object.
Failure SetFileRenameInformation(const Handle& file, std::u16string_view newPath, bool replaceIfExists) {
  FakeFileSystem& fileSystem = Machine().fileSystem;
  auto open = fileSystem.openFiles.find(file.value());
  if (open == fileSystem.openFiles.end()) return ErrorInvalidHandle;
  // The handle itself must carry DELETE; the object's current rights are not rechecked.
  if (!(open->second.access & Delete)) return ErrorAccessDenied;
  // The object's current key is found by scanning for the handle's object. An object whose name
  // was deleted while it stayed open has no key, so its rename fails with ErrorFileNotFound.
  for (const auto& [key, object] : fileSystem.files) {
    if (object != open->second.file) continue;
    FakeFileSystem::Lookup source{key, object.get(), ErrorSuccess};
    return MoveObject(fileSystem, source, newPath, replaceIfExists, false);
  }
  return ErrorFileNotFound;
}

Failure CopyFile(std::u16string_view existingPath, std::u16string_view newPath, bool failIfExists) {
  FakeFileSystem& fileSystem = Machine().fileSystem;
  // Both ends follow links, unlike the other calls here, which act on the link itself.
  FakeFileSystem::Lookup source = fileSystem.LookThroughLink(existingPath);
  if (source.file == nullptr) return source.missing;
  if (source.file->attributes & FileAttributeDirectory) return ErrorAccessDenied;
  if (!Grants(*source.file, GenericRead)) return ErrorAccessDenied;
  // The copy opens the source for reading and shares read and delete but not write.
  if (!fileSystem.SharingAllows(*source.file, GenericRead, FileShareRead | FileShareDelete)) {
    return ErrorSharingViolation;
  }
  FakeFileSystem::Lookup target = fileSystem.LookThroughLink(newPath);
  FakeFile* copy = target.file;
  if (copy != nullptr) {
    if (failIfExists) return ErrorFileExists;
    if (copy->attributes & FileAttributeDirectory || !Grants(*copy, GenericWrite)) return ErrorAccessDenied;
    // The existing target is opened for writing with no sharing at all.
    if (!fileSystem.SharingAllows(*copy, GenericWrite, 0)) return ErrorSharingViolation;
    if (fileSystem.ChangeFails()) return fileSystem.changeFailure;
  } else {
    if (target.missing != ErrorFileNotFound) return target.missing;
    const FakeFile& parent = *fileSystem.Find(FakeFileSystem::ParentKey(target.key));
    if (!Grants(parent, fake::DirectoryAddFile)) return ErrorAccessDenied;
    if (fileSystem.ChangeFails()) return fileSystem.changeFailure;
    copy = &fileSystem.AddFile(target.key);
    // A new file inherits its security from its parent. An overwritten file keeps its own security
    // and gets only the source's attributes and contents below.
    copy->security = fake::InheritedSecurity(parent.security, false, Machine().identity);
  }
  copy->attributes = source.file->attributes;
  copy->contents = source.file->contents;
  return std::nullopt;
}

// A junction goes by itself: what lies at its target is not below it.
Failure RemoveDirectory(std::u16string_view path) {
  FakeFileSystem& fileSystem = Machine().fileSystem;
  FakeFileSystem::Lookup lookup = fileSystem.Look(path);
  if (lookup.file == nullptr) return lookup.missing;
  if (!(lookup.file->attributes & FileAttributeDirectory)) return ErrorDirectory;
  // A junction's own key has nothing below it in the sense of this check, so a junction may be
  // removed even when keys appear under its path.
  const bool junction = (lookup.file->attributes & FileAttributeReparsePoint) != 0;
  for (const auto& [key, file] : fileSystem.files) {
    // Any key strictly below a plain directory means it is not empty. The separator keeps D:\ab
    // from blocking the removal of D:\a.
    if (!junction && key.starts_with(lookup.key + u"\\")) return ErrorDirNotEmpty;
  }
  if (!MayRemoveName(fileSystem, lookup.key)) return ErrorAccessDenied;
  if (!SharedForDeleting(fileSystem, *lookup.file)) return ErrorSharingViolation;
  if (fileSystem.ChangeFails()) return fileSystem.changeFailure;
  fileSystem.files.erase(lookup.key);
  return std::nullopt;
}

Failure DeleteFile(std::u16string_view path) {
  FakeFileSystem& fileSystem = Machine().fileSystem;
  FakeFileSystem::Lookup lookup = fileSystem.Look(path);
  if (lookup.file == nullptr) return lookup.missing;
  // Directories are refused with ErrorAccessDenied rather than a directory error.
  if ((lookup.file->attributes & FileAttributeDirectory) || !MayRemoveName(fileSystem, lookup.key)) {
    return ErrorAccessDenied;
  }
  if (!SharedForDeleting(fileSystem, *lookup.file)) return ErrorSharingViolation;
  if (fileSystem.ChangeFails()) return fileSystem.changeFailure;
  // Opens that share deleting keep the object; only the name goes.
  fileSystem.files.erase(lookup.key);
  return std::nullopt;
}

}  // namespace ostrel::os
