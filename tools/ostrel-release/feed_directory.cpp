/*
 * Writes the release tool's files in two ways. FileWriter creates single new files, or in a dry
 * run prints their size and SHA-512. FeedDirectoryWrite stages several files under hidden
 * ".NAME.partial" names beside their targets and renames them together in Commit. Both consult the
 * same FileWriter's dry-run mode at every step and run RequireCanCreate before writing. Staging
 * must come before Commit, and anything still staged when FeedDirectoryWrite is destroyed is
 * removed in a real run.
 */
#include "tools/ostrel-release/feed_directory.h"

#include <fcntl.h>
#include <unistd.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "foundation/hex_text.h"
#include "tools/ostrel-release/local_file.h"

namespace ostrel {
namespace {

void WriteAll(int descriptor, std::string_view content, const std::filesystem::path& path) {
  while (!content.empty()) {
    ssize_t written = ::write(descriptor, content.data(), content.size());
    // A short write only shrinks the view and loops again. EINTR retries without losing the bytes
    // already written.
    if (written < 0) {
      if (errno == EINTR) continue;
      throw std::filesystem::filesystem_error("cannot write", path, std::error_code(errno, std::generic_category()));
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
}

void WriteNewFileNow(const std::filesystem::path& path, std::string_view content, std::filesystem::perms permissions) {
  // O_EXCL makes creation fail if anything already sits at path, even a dangling symlink, so no
  // existing file is ever overwritten.
  int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(permissions));
  if (descriptor < 0) {
    throw std::filesystem::filesystem_error("cannot create", path, std::error_code(errno, std::generic_category()));
  }
  // A failed write or close unlinks the file this call created, so no partial file stays behind.
  try {
    WriteAll(descriptor, content, path);
  } catch (...) {
    ::close(descriptor);
    ::unlink(path.c_str());
    throw;
  }
  if (::close(descriptor) != 0) {
    std::error_code error(errno, std::generic_category());
    ::unlink(path.c_str());
    throw std::filesystem::filesystem_error("cannot write", path, error);
  }
}

Sha512Digest DigestOf(std::string_view content) {
  Sha512Hash hash;
  hash.Update(content.data(), content.size());
  return hash.Finish();
}

}  // namespace

void FileWriter::WriteNew(const std::filesystem::path& path, std::string_view content,
                          std::filesystem::perms permissions) const {
  // symlink_status does not follow links, so a dangling symlink at path also counts as existing.
  if (std::filesystem::exists(std::filesystem::symlink_status(path))) {
    throw std::runtime_error(path.string() + " exists already");
  }
  RequireCanCreate(path);
  if (DryRun()) {
    Describe(path, content.size(), DigestOf(content));
  } else {
    WriteNewFileNow(path, content, permissions);
  }
}

void FileWriter::Describe(const std::filesystem::path& path, std::uint64_t size, const Sha512Digest& sha512) const {
  *report_ << "Would write " << path.string() << ": " << size << " bytes, SHA-512 " << HexText(sha512) << "\n";
}

void RequireCanCreate(const std::filesystem::path& path) {
  // absolute() comes first so that a bare name such as "key" still has parents to walk. For
  // example, with /srv/feed/new/release.json where only /srv/feed exists, the loop stops at
  // /srv/feed and checks that directory.
  std::filesystem::path ancestor = std::filesystem::absolute(path).parent_path();
  while (!std::filesystem::exists(ancestor)) ancestor = ancestor.parent_path();
  if (!std::filesystem::is_directory(ancestor)) throw std::runtime_error(ancestor.string() + " is not a directory");
  if (::access(ancestor.c_str(), W_OK | X_OK) != 0) throw std::runtime_error("Cannot write in " + ancestor.string());
}

FeedDirectoryWrite::FeedDirectoryWrite(std::filesystem::path directory, const FileWriter& writer)
    : directory_(std::move(directory)), writer_(writer) {
  // Checked before create_directories, so a dry run refuses the same places a real run would, and
  // a real run fails before making any directory.
  RequireCanCreate(directory_ / "release.json");
  if (!writer_.DryRun()) std::filesystem::create_directories(directory_);
}

FeedDirectoryWrite::~FeedDirectoryWrite() {
  // In a dry run a copy's temporary path is its source file, so removing staged paths here would
  // delete the installer.
  if (writer_.DryRun()) return;
  for (const Staged& file : staged_) {
    std::error_code ignored;
    std::filesystem::remove(file.temporary, ignored);
  }
}

std::filesystem::path FeedDirectoryWrite::StagingPath(std::string_view name) {
  // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) of
  // the same name built with operator+.
  std::string hidden = ".";
  hidden.append(name).append(".partial");
  std::filesystem::path temporary = directory_ / hidden;
  // Removed up front because WriteNewFileNow refuses an existing file and copy_file fails on one
  // by default.
  if (!writer_.DryRun()) std::filesystem::remove(temporary);  // a leftover of an interrupted run
  return temporary;
}

void FeedDirectoryWrite::Stage(std::string_view name, std::string_view content) {
  std::filesystem::path temporary = StagingPath(name);
  if (!writer_.DryRun()) WriteNewFileNow(temporary, content, std::filesystem::perms(0644));
  staged_.push_back({temporary, directory_ / name, content.size(), DigestOf(content)});
}

std::filesystem::path FeedDirectoryWrite::StageCopy(std::string_view name, const std::filesystem::path& source) {
  std::filesystem::path temporary = StagingPath(name);
  if (writer_.DryRun()) {
    FileDigest digest = DigestLocalInstaller(source);
    // A dry run copies nothing, so Describe's size and digest are computed from the source.
    staged_.push_back({source, directory_ / name, digest.size, digest.sha512});
    return source;
  }
  std::filesystem::copy_file(source, temporary);
  // Size and digest stay zero here, because only Describe reads them and only in a dry run.
  staged_.push_back({temporary, directory_ / name});
  return temporary;
}

void FeedDirectoryWrite::Commit() {
  for (const Staged& file : staged_) {
    if (writer_.DryRun()) {
      writer_.Describe(file.final, file.size, file.sha512);
    } else {
      // rename replaces any older file of that name. If a rename throws, the files already renamed
      // stay in place and the rest stay staged for the destructor to remove.
      std::filesystem::rename(file.temporary, file.final);
    }
  }
  staged_.clear();
}

}  // namespace ostrel
