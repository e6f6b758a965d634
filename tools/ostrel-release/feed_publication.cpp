#include "tools/ostrel-release/feed_publication.h"

#include <stdexcept>

#include "release/release_version.h"
#include "tools/ostrel-release/local_file.h"
#include "tools/ostrel-release/published_installers.h"

namespace ostrel {
namespace {

// Publishing a release no newer than the feed's would offer clients nothing,
// or take back a release they may have installed; only an explicit request
// does it.
void RequireNewerThanFeed(const std::string& version, const std::filesystem::path& directory,
                          const Ed25519PublicKey& publicKey) {
  if (!std::filesystem::exists(directory / "release.json")) return;
  ReleaseMetadata published;
  try {
    published = VerifyReleaseMetadata(ReadLocalFile(directory / "release.json", ReleaseMetadataLimit),
                                      ReadLocalFile(directory / "release.sig", ReleaseSignatureLimit), publicKey);
  } catch (const std::exception& failure) {
    throw std::runtime_error(std::string("The feed's current release does not verify: ") + failure.what());
  }
  if (CompareReleaseVersions(version, published.version) <= 0) {
    throw std::runtime_error("Version " + version + " is not newer than the feed's " + published.version +
                             " (--allow-older publishes it anyway)");
  }
}

}  // namespace

void PublishSignedRelease(const SignedRelease& signedRelease, const Ed25519PublicKey& publicKey,
                          const std::filesystem::path& directory, bool allowOlder, const FileWriter& writer) {
  const ReleaseMetadata& release = signedRelease.release;
  if (!allowOlder) RequireNewerThanFeed(release.version, directory, publicKey);
  PublishedInstallers published(directory);
  published.RequireNoOtherBytes(release.file, release.sha512);

  FeedDirectoryWrite feed(directory, writer);
  feed.Stage(PublishedInstallersFile, published.ContentWith(release.file, release.sha512));
  // The copy is what the updater will download: verify it, not the source.
  VerifyLocalInstaller(feed.StageCopy(release.file, signedRelease.installer), release);
  feed.Stage("release.json", signedRelease.document);
  feed.Stage("release.sig", signedRelease.signature);
  feed.Commit();
}

}  // namespace ostrel
