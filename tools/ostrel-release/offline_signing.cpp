/*
 * Carries out signing on a machine apart from the build as steps that pass only files between
 * them. PrepareReleaseFile writes the document PrepareRelease makes, ReadReleaseToSign reads such
 * a file back and parses it as the updater does, and WriteReleaseSignature signs exactly those
 * bytes. AssembleFeed then joins document, signature and installer into the feed directory once
 * all three check out.
 */
#include "tools/ostrel-release/offline_signing.h"

#include "tools/ostrel-release/key_files.h"
#include "tools/ostrel-release/local_file.h"
#include "tools/ostrel-release/release_signing.h"

namespace ostrel {

PreparedRelease PrepareReleaseFile(const std::filesystem::path& installer, const std::string& version,
                                   bool allowNameWithoutVersion, const std::filesystem::path& out,
                                   const FileWriter& writer) {
  PreparedRelease prepared = PrepareRelease(installer, version, allowNameWithoutVersion);
  writer.WriteNew(out, prepared.document, std::filesystem::perms(0644));
  return prepared;
}

PreparedRelease ReadReleaseToSign(const std::filesystem::path& metadata) {
  // Reading within ReleaseMetadataLimit refuses a file longer than the updater would read before
  // anything is signed.
  std::string document = ReadLocalFile(metadata, ReleaseMetadataLimit);
  return {document, ReadReleaseMetadata(document)};
}

void WriteReleaseSignature(const PreparedRelease& prepared, const std::filesystem::path& privateKey,
                           const std::filesystem::path& out, const FileWriter& writer) {
  std::string privateKeyPem = ReadPrivateKeyFile(privateKey);
  std::string signature = SignReleaseMetadata(privateKeyPem, prepared.document);
  // The public key derived from the same private key lets a signature the updater would refuse
  // fail before release.sig is written; the returned metadata is not needed here.
  VerifyReleaseMetadata(prepared.document, signature, PublicKeyOf(privateKeyPem));
  writer.WriteNew(out, signature, std::filesystem::perms(0644));
}

SignedRelease AssembleFeed(const AssembleRequest& request, const FileWriter& writer) {
  Ed25519PublicKey publicKey = ReadPublicKeyFile(request.publicKey);
  std::string document = ReadLocalFile(request.metadata, ReleaseMetadataLimit);
  std::string signature = ReadLocalFile(request.signature, ReleaseSignatureLimit);
  // The release kept is the one verification returns, so the installer check below runs against
  // the signed description.
  SignedRelease signedRelease{document, signature, VerifyReleaseMetadata(document, signature, publicKey),
                              request.installer};
  // Checking the installer before PublishSignedRelease means a mismatched installer fails with
  // nothing written to the directory.
  VerifyLocalInstaller(request.installer, signedRelease.release);
  PublishSignedRelease(signedRelease, publicKey, request.directory, request.allowOlder, writer);
  return signedRelease;
}

}  // namespace ostrel
