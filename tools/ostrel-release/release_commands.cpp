/*
 * Signs a release in one step on the machine that holds the installer, and checks a local feed
 * directory. SignRelease runs the same chain as the offline steps without files between them:
 * prepare, sign, verify with the derived public key, then publish, so a release that fails
 * verification is never published.
 */
#include "tools/ostrel-release/release_commands.h"

#include "tools/ostrel-release/key_files.h"
#include "tools/ostrel-release/local_file.h"
#include "tools/ostrel-release/release_document.h"
#include "tools/ostrel-release/release_signing.h"

namespace ostrel {

SignedRelease SignRelease(const SignRequest& request, const FileWriter& writer) {
  // Preparing first lets a bad version, name or installer fail before the private key file is
  // read.
  PreparedRelease prepared = PrepareRelease(request.installer, request.version, request.allowNameWithoutVersion);
  std::string privateKeyPem = ReadPrivateKeyFile(request.privateKey);
  Ed25519PublicKey publicKey = PublicKeyOf(privateKeyPem);
  std::string signature = SignReleaseMetadata(privateKeyPem, prepared.document);
  ReleaseMetadata release = VerifyReleaseMetadata(prepared.document, signature, publicKey);
  SignedRelease signedRelease{prepared.document, signature, release, request.installer};
  PublishSignedRelease(signedRelease, publicKey, request.directory, request.allowOlder, writer);
  return signedRelease;
}

ReleaseMetadata VerifyFeedDirectory(const Ed25519PublicKey& key, const std::filesystem::path& directory) {
  std::string metadata = ReadLocalFile(directory / "release.json", ReleaseMetadataLimit);
  std::string signature = ReadLocalFile(directory / "release.sig", ReleaseSignatureLimit);
  ReleaseMetadata release = VerifyReleaseMetadata(metadata, signature, key);
  // The installer path comes from the verified file field, so only a signed name is looked up in
  // the directory.
  VerifyLocalInstaller(directory / release.file, release);
  return release;
}

}  // namespace ostrel
