// ostrel-release: makes the signing key of the update feed, signs a release
// into a feed directory, where it is built or on a machine apart, and
// verifies a feed directory, or the feed a server serves, with the updater's
// own checks. Every failure is one line on standard error and a non-zero exit.
#include <algorithm>
#include <exception>
#include <iostream>
#include <optional>
#include <span>
#include <string>

#include "foundation/failure.h"
#include "foundation/hex_text.h"
#include "tools/ostrel-release/command_line.h"
#include "tools/ostrel-release/feed_file_request.h"
#include "tools/ostrel-release/key_files.h"
#include "tools/ostrel-release/offline_signing.h"
#include "tools/ostrel-release/release_commands.h"
#include "tools/ostrel-release/release_signing.h"
#include "tools/ostrel-release/served_feed_check.h"
#include "tools/ostrel-release/served_feed_mismatch.h"

namespace ostrel {
namespace {

// 1 covers any failure that is neither a usage mistake nor a served-feed mismatch. Codes 3 to 8
// come from the mismatch's fault value.
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

using Arguments = std::span<char* const>;

// One command: its command line after "ostrel-release ", what it does in
// lines indented by six spaces, and how it runs.
struct Command {
  const char* name;
  // The command line after "ostrel-release ". It may span several lines and, for verify, includes
  // a second usage form.
  const char* synopsis;
  const char* description;
  // Each runner gets the arguments after the command name and reports every failure by throwing.
  void (*run)(Arguments arguments);
};

// Appended to the whole help and to each command's help. Its leading line break leaves a blank
// line after the descriptions.
constexpr const char* Footer = R"(
Options take their value as "--option VALUE" or "--option=VALUE".
--dry-run makes every check of the real run and prints what it would
write (each file's path, size and SHA-512, and release.json) instead.
Exit codes: 0 success, 1 refused or failed (one line on standard error),
2 a mistake in the command line, 3 to 8 what verify --url finds wrong.
)";

// Declared early because Help uses them, while they read the Commands table that is defined after
// Help.
const Command& FindCommand(const std::string& name);
std::string ToolHelp();

std::string CommandHelp(const Command& command) {
  // The synopsis gets the "  ostrel-release " prefix once, so a second usage form, as in verify's,
  // carries its own prefix in the synopsis text.
  return std::string("Usage:\n  ostrel-release ") + command.synopsis + "\n" + command.description + Footer;
}

void PrintFingerprint(const Ed25519PublicKey& publicKey) {
  std::cout << "Public key fingerprint (SHA-256): " << PublicKeyFingerprint(publicKey) << "\n";
}

void PrintRelease(const char* verb, const ReleaseMetadata& release) {
  std::cout << verb << " release " << release.version << ": " << release.file << ", " << release.size << " bytes\n";
}

// What the signer compares with the build machine's own account of the
// installer, such as sha512sum's.
void PrintFields(const ReleaseMetadata& release) {
  PrintRelease("release.json describes", release);
  std::cout << "Installer SHA-512: " << HexText(release.sha512) << "\n";
}

// A dry run shows the document it would write, as people review it.
void PrintDocument(const FileWriter& writer, const std::string& document) {
  if (writer.DryRun()) std::cout << "release.json:\n" << document;
}

void PrintDryRunEnd(const FileWriter& writer) {
  // Printed last, so a dry run's output ends by saying nothing was changed.
  if (writer.DryRun()) std::cout << "Dry run: nothing was written\n";
}

// The writer that --dry-run asks for.
FileWriter WriterFor(const CommandLine& line) { return line.Flag("--dry-run") ? FileWriter(std::cout) : FileWriter(); }

void Keygen(Arguments arguments) {
  // Option throws a UsageError for a missing path before GenerateKeyFiles runs, because both
  // arguments are evaluated before the call.
  CommandLine line("keygen", arguments, {"--private", "--public"}, {"--dry-run"});
  line.NoPositional();
  FileWriter writer = WriterFor(line);
  std::optional<Ed25519PublicKey> publicKey = GenerateKeyFiles(line.Option("--private"), line.Option("--public"), writer);
  // Reading the paths again cannot fail now, since Option already succeeded for both.
  std::cout << (writer.DryRun() ? "Would write" : "Wrote") << " the private key " << line.Option("--private")
            << " and the public key " << line.Option("--public") << "\n";
  // Only a real run has a key to fingerprint; a dry run gets nothing back.
  if (publicKey) PrintFingerprint(*publicKey);
  PrintDryRunEnd(writer);
}

void Sign(Arguments arguments) {
  // Every option is required, since each is read with Option, while every flag is optional.
  CommandLine line("sign", arguments, {"--key", "--installer", "--version", "--out"},
                   {"--allow-older", "--allow-name-without-version", "--dry-run"});
  line.NoPositional();
  FileWriter writer = WriterFor(line);
  // A braced list is evaluated left to right, so when several options are missing the one reported
  // is --key.
  SignedRelease signedRelease =
      SignRelease({line.Option("--key"), line.Option("--installer"), line.Option("--version"), line.Option("--out"),
                   line.Flag("--allow-older"), line.Flag("--allow-name-without-version")},
                  writer);
  // Printed before the summary, so a dry run shows the document it would sign; a real run prints
  // nothing here.
  PrintDocument(writer, signedRelease.document);
  PrintRelease(writer.DryRun() ? "Would sign" : "Signed", signedRelease.release);
  PrintDryRunEnd(writer);
}

void Prepare(Arguments arguments) {
  CommandLine line("prepare", arguments, {"--installer", "--version", "--out"},
                   {"--allow-name-without-version", "--dry-run"});
  line.NoPositional();
  FileWriter writer = WriterFor(line);
  PreparedRelease prepared = PrepareReleaseFile(line.Option("--installer"), line.Option("--version"),
                                                line.Flag("--allow-name-without-version"), line.Option("--out"), writer);
  PrintDocument(writer, prepared.document);
  PrintFields(prepared.release);
  PrintDryRunEnd(writer);
}

void SignMetadata(Arguments arguments) {
  CommandLine line("sign-metadata", arguments, {"--key", "--metadata", "--out"}, {"--dry-run"});
  line.NoPositional();
  FileWriter writer = WriterFor(line);
  // The document is read and checked before the key is used, and the same PreparedRelease then
  // feeds both the signing and the printing.
  PreparedRelease prepared = ReadReleaseToSign(line.Option("--metadata"));
  WriteReleaseSignature(prepared, line.Option("--key"), line.Option("--out"), writer);
  PrintFields(prepared.release);
  // A dry run omits this line and ends with PrintDryRunEnd's line instead.
  if (!writer.DryRun()) std::cout << "Signed " << line.Option("--metadata") << " into " << line.Option("--out") << "\n";
  PrintDryRunEnd(writer);
}

void Assemble(Arguments arguments) {
  // Like sign, assemble takes --allow-older but not --allow-name-without-version.
  CommandLine line("assemble", arguments, {"--installer", "--metadata", "--signature", "--public", "--out"},
                   {"--allow-older", "--dry-run"});
  line.NoPositional();
  FileWriter writer = WriterFor(line);
  SignedRelease assembled =
      AssembleFeed({line.Option("--installer"), line.Option("--metadata"), line.Option("--signature"),
                    line.Option("--public"), line.Option("--out"), line.Flag("--allow-older")},
                   writer);
  PrintDocument(writer, assembled.document);
  PrintRelease(writer.DryRun() ? "Would assemble" : "Assembled", assembled.release);
  PrintDryRunEnd(writer);
}

void Verify(Arguments arguments) {
  // verify takes no --dry-run and writes nothing. In both branches its key is read only after the
  // positional arguments are checked.
  CommandLine line("verify", arguments, {"--public", "--url"});
  std::optional<std::string> url = line.OptionIfGiven("--url");
  if (!url) {
    // Without --url exactly one directory is required, so "verify --public PUB" alone fails with a
    // UsageError about "directory".
    std::string directory = line.OnlyPositional("directory");
    Ed25519PublicKey publicKey = ReadPublicKeyFile(line.Option("--public"));
    PrintRelease("Verified", VerifyFeedDirectory(publicKey, directory));
    PrintFingerprint(publicKey);
    return;
  }
  // With --url the directory is optional and is passed to VerifyServedFeed only when given.
  std::optional<std::string> directory = line.OptionalPositional("directory");
  // The URL is checked before the key file is read, so a wrong URL exits with 2 without opening
  // the key.
  std::string feedAddress = FeedAddress(*url);
  Ed25519PublicKey publicKey = ReadPublicKeyFile(line.Option("--public"));
  ReleaseMetadata release = VerifyServedFeed(publicKey, feedAddress, directory);
  PrintRelease("Verified", release);
  // The directory's name is printed only when one was given.
  std::cout << "Served at " << feedAddress << (directory ? " as in " + *directory : std::string()) << "\n";
  PrintFingerprint(publicKey);
}

void Help(Arguments arguments) {
  // These are the arguments after "help": none prints the tool's help, and one names a command, so
  // "help sign" prints sign's help alone.
  if (arguments.size() > 1) throw UsageError("help takes at most one command");
  std::cout << (arguments.empty() ? ToolHelp() : CommandHelp(FindCommand(arguments.front())));
}

// The table's order is the order of the tool's help. Names should differ, since FindCommand
// returns the first match.
constexpr Command Commands[] = {
    {"keygen", "keygen --private KEY --public PUB [--dry-run]",
     R"(      Writes a new Ed25519 key pair: KEY (PEM, keep it secret) and PUB (64 hex
      digits, for the updater's OSTREL_RELEASE_PUBLIC_KEY), and prints the
      public key's fingerprint: the SHA-256 of its 32 bytes, in hex. Refuses
      to replace either file.
)",
     Keygen},
    {"sign",
     "sign --key KEY --installer FILE --version VERSION --out DIR\n"
     "                      [--allow-name-without-version] [--allow-older] [--dry-run]",
     R"(      Makes DIR a complete feed directory: release.json describing FILE,
      release.sig and a copy of FILE, and adds FILE's SHA-512 and name to
      DIR/published-installers.sha512. Refuses what the updater would refuse:
      FILE must be a regular file named "Ostrel-Setup-", 1 to 100 of A-Z a-z
      0-9 . -, then ".exe"; VERSION a semantic version without build
      metadata. KEY must be readable by its owner only. Refuses a FILE name
      that DIR has published with other bytes: caches keep an installer for
      ever under its name. Refuses as well, unless told otherwise:
        --allow-name-without-version  a FILE name that does not end in
                                      VERSION and ".exe", as
                                      Ostrel-Setup-1.2.3.exe does for 1.2.3
        --allow-older                 a VERSION not newer than the release
                                      already in DIR
      A refused release leaves DIR as it was. sign is prepare, sign-metadata
      and assemble in one, for a key kept where the release is built.
)",
     Sign},
    {"prepare",
     "prepare --installer FILE --version VERSION --out JSON\n"
     "                      [--allow-name-without-version] [--dry-run]",
     R"(      On the build machine: writes JSON, the unsigned release.json describing
      FILE (version, name, size, SHA-512), with sign's checks of FILE and
      VERSION, and prints its fields. Refuses to replace JSON.
)",
     Prepare},
    {"sign-metadata", "sign-metadata --key KEY --metadata JSON --out SIG [--dry-run]",
     R"(      On the signing machine: prints the fields of JSON, refuses a document
      the updater would refuse, and writes SIG, the release.sig over JSON's
      exact bytes. Needs neither the installer nor the network. Refuses to
      replace SIG.
)",
     SignMetadata},
    {"assemble",
     "assemble --installer FILE --metadata JSON --signature SIG --public PUB\n"
     "                      --out DIR [--allow-older] [--dry-run]",
     R"(      Puts FILE, JSON and SIG into the feed directory DIR, as sign does, once
      SIG verifies JSON with PUB and FILE is the installer JSON describes,
      and with sign's refusals of a FILE name published with other bytes and
      of a version not newer than DIR's.
)",
     Assemble},
    {"verify", "verify --public PUB DIR\n  ostrel-release verify --public PUB --url https://HOST/updates/native/ [DIR]",
     R"(      Verifies the feed directory DIR as the updater does, with the key PUB,
      and prints the release and PUB's fingerprint. With --url, fetches
      release.json, release.sig and the installer from the served feed as
      the updater does (HTTPS with the system's trust store, no redirect
      followed), verifies them with PUB and compares them with DIR when it
      is given. What it finds wrong is one line and its own exit code:
        3  no answer: the server is down, or TLS or the connection failed
        4  an answer other than 200: a redirect, 404, 500
        5  release.sig does not verify release.json with PUB: another key
           (or, without DIR, a stale release.sig)
        6  a stale release.sig: release.json is DIR's, release.sig is not
        7  release.json is not DIR's
        8  the installer is short, longer, or other bytes than signed
)",
     Verify},
    {"help", "help [COMMAND]",
     R"(      Prints this help, or COMMAND's alone, as "COMMAND --help" does.
)",
     Help},
};

const Command& FindCommand(const std::string& name) {
  auto command = std::find_if(std::begin(Commands), std::end(Commands),
                              [&name](const Command& candidate) { return name == candidate.name; });
  // An unknown command name is a usage mistake, so it exits with 2.
  if (command == std::end(Commands)) throw UsageError("unknown command " + name);
  return *command;
}

std::string ToolHelp() {
  std::string text = "Usage:\n";
  // Each description already ends in a line break, so entries are simply joined.
  for (const Command& command : Commands) text += std::string("  ostrel-release ") + command.synopsis + "\n" + command.description;
  // --version is handled in Run rather than in the table, so its help line is added here.
  return text + "  ostrel-release --version\n      Prints the tool's version.\n" + Footer;
}

int Run(Arguments arguments) {
  // No arguments at all is a usage mistake, not a request for help.
  if (arguments.empty()) throw UsageError("no command given");
  std::string name = arguments.front();
  Arguments rest = arguments.subspan(1);
  // Only the first argument is checked for tool help or the version, and anything after it is
  // ignored, so "--version sign" prints the version.
  if (name == "--help" || name == "-h") {
    std::cout << ToolHelp();
  } else if (name == "--version") {
    std::cout << "ostrel-release " << OSTREL_RELEASE_TOOL_VERSION << "\n";
  } else if (const Command& command = FindCommand(name); AsksForHelp(rest)) {
    std::cout << CommandHelp(command);
  } else {
    command.run(rest);
  }
  // Reached only on success; every failure leaves Run as an exception that main handles.
  return 0;
}

}  // namespace
}  // namespace ostrel

int main(int argc, char** argv) {
  try {
    // argv[0], the program's name, is skipped.
    return ostrel::Run(ostrel::Arguments(argv + 1, static_cast<std::size_t>(argc - 1)));
  } catch (const ostrel::UsageError& failure) {
    std::cerr << "ostrel-release: " << failure.what() << " (see ostrel-release --help)\n";
    return ostrel::ExitUsage;
  } catch (const ostrel::ServedFeedMismatch& mismatch) {
    std::cerr << "ostrel-release: " << mismatch.what() << "\n";
    // The fault's numeric value is the exit code, 3 to 8 as the help text lists them.
    return static_cast<int>(mismatch.fault);
  } catch (const std::exception& failure) {
    // Falls through to the shared ExitFailure return below, as do the two handlers after it.
    std::cerr << "ostrel-release: " << failure.what() << "\n";
  } catch (const ostrel::hresult_error&) {
    std::cerr << "ostrel-release: release.json is not a JSON object with the members the updater needs\n";
  } catch (...) {
    std::cerr << "ostrel-release: unexpected failure\n";
  }
  return ostrel::ExitFailure;
}
