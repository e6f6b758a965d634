// Signing on a machine apart from the build: the build machine prepares the
// unsigned release.json from the installer, the signing machine signs those
// exact bytes and carries back only release.sig, and the feed directory,
// with its ledger of published installers, is assembled from the three
// files. The installer never has to reach the machine that holds the key.
#pragma once

#include <filesystem>
#include <string>

#include "tools/ostrel-release/feed_directory.h"
#include "tools/ostrel-release/feed_publication.h"
#include "tools/ostrel-release/release_document.h"

namespace ostrel {

// Writes the installer's release.json (PrepareRelease) to a new file.
PreparedRelease PrepareReleaseFile(const std::filesystem::path& installer, const std::string& version,
                                   bool allowNameWithoutVersion, const std::filesystem::path& out,
                                   const FileWriter& writer);

// A release.json to be signed, read as the updater reads it once its
// signature has verified, so that a document it would refuse is refused
// before it is signed, with its message.
PreparedRelease ReadReleaseToSign(const std::filesystem::path& metadata);

// Signs the document's exact bytes with a key file private to its owner,
// verifies the signature as the updater will, and writes release.sig to a
// new file.
void WriteReleaseSignature(const PreparedRelease& prepared, const std::filesystem::path& privateKey,
                           const std::filesystem::path& out, const FileWriter& writer);

struct AssembleRequest {
  std::filesystem::path installer;
  std::filesystem::path metadata;
  std::filesystem::path signature;
  std::filesystem::path publicKey;
  std::filesystem::path directory;
  bool allowOlder = false;  // publish even a version not newer than the feed's
};

// Verifies the signature over release.json with the public key and the
// installer against it, as the updater does, then publishes the three into
// the directory (PublishSignedRelease).
SignedRelease AssembleFeed(const AssembleRequest& request, const FileWriter& writer);

}  // namespace ostrel
