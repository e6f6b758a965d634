// How ostrel-release puts its files on disk. A real run writes each file of
// a feed directory under a temporary name and renames it into place only
// once all of them are complete, so a failure leaves no partial file behind.
// A dry run makes every check a real run makes and, where the real run
// would write, says what it would write instead: the path, the size and the
// SHA-512 of each file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string_view>
#include <vector>

#include "release/sha512_hash.h"

namespace ostrel {

class FileWriter {
 public:
  // Writes for real.
  FileWriter() = default;
  // Writes nothing and says on report what it would write.
  explicit FileWriter(std::ostream& report) : report_(&report) {}

  bool DryRun() const { return report_ != nullptr; }

  // Writes a new file with the given permissions. Both runs refuse one that
  // exists and a place that cannot hold it.
  void WriteNew(const std::filesystem::path& path, std::string_view content, std::filesystem::perms permissions) const;

  // In a dry run, the line that says a file of that size and digest would be written.
  void Describe(const std::filesystem::path& path, std::uint64_t size, const Sha512Digest& sha512) const;

 private:
  std::ostream* report_ = nullptr;
};

// Fails unless a file can be made at path: the nearest of its ancestors that
// exists must be a directory this process may write in.
void RequireCanCreate(const std::filesystem::path& path);

class FeedDirectoryWrite {
 public:
  // Makes the directory, if it is missing, in a real run only.
  FeedDirectoryWrite(std::filesystem::path directory, const FileWriter& writer);
  // Removes whatever was staged and not committed.
  ~FeedDirectoryWrite();
  FeedDirectoryWrite(const FeedDirectoryWrite&) = delete;
  FeedDirectoryWrite& operator=(const FeedDirectoryWrite&) = delete;

  // Stages a file of the given content, or a copy of an existing file; the
  // copy is returned as the path to read it back from: the temporary path
  // it is staged under, or in a dry run its source.
  void Stage(std::string_view name, std::string_view content);
  std::filesystem::path StageCopy(std::string_view name, const std::filesystem::path& source);
  // Renames every staged file to its name, in the order staged, replacing an
  // older one; in a dry run, describes each in that order.
  void Commit();

 private:
  struct Staged {
    std::filesystem::path temporary;
    std::filesystem::path final;
    std::uint64_t size = 0;
    Sha512Digest sha512{};
  };
  std::filesystem::path StagingPath(std::string_view name);

  std::filesystem::path directory_;
  const FileWriter& writer_;
  std::vector<Staged> staged_;
};

}  // namespace ostrel
