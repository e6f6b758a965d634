// release.json as the publisher makes it from an installer on the build
// machine: the version, the installer's name, size and SHA-512, and the
// runtime. The signature covers its exact bytes, so the document is made
// once and then carried, never made again.
#pragma once

#include <filesystem>
#include <string>

#include "release/release_metadata.h"

namespace ostrel {

struct PreparedRelease {
  std::string document;     // the bytes of release.json
  ReleaseMetadata release;  // what the updater reads in them
};

// Describes the installer as release version. The version and the
// installer's file name are checked before anything is read: the name must
// end in the version and ".exe" (unless allowNameWithoutVersion), and the
// installer must be a regular file. The document must pass the updater's
// reading of release.json, so what it would refuse fails here with its
// message.
PreparedRelease PrepareRelease(const std::filesystem::path& installer, const std::string& version,
                               bool allowNameWithoutVersion);

}  // namespace ostrel
