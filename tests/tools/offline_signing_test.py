"""Signing apart from the build, and the dry run of every command that writes.

Run by CTest with OSTREL_RELEASE_TOOL set to the built ostrel-release.
"""
import hashlib
import json
import re
import subprocess
import unittest
from pathlib import Path

from ostrel_release_test import LEDGER, ToolTestCase, run, sha512


def tree(directory):
    """Everything under the directory: each file with its bytes and
    permissions, each directory with its permissions."""
    return {str(p.relative_to(directory)): (p.read_bytes() if p.is_file() else None, p.stat().st_mode)
            for p in sorted(directory.rglob("*"))}


class OfflineTestCase(ToolTestCase):
    """A build machine that holds the installer, a signing machine that holds
    the key, and the feed directory with its ledger on the build machine."""

    def setUp(self):
        super().setUp()
        self.signing = self.directory / "signing"
        self.signing.mkdir()
        self.key = self.signing / "release-private-key.pem"
        self.public = self.signing / "release-public-key.pub"
        self.keygen()
        self.build = self.directory / "build"
        self.build.mkdir()
        self.metadata = self.build / "release.json"
        self.signature = self.build / "release.sig"

    def built(self, version="1.2.3", content=b"installer 1.2.3"):
        path = self.build / f"Ostrel-Setup-{version}.exe"
        path.write_bytes(content)
        return path

    def prepare(self, installer, version="1.2.3", *options):
        return run("prepare", "--installer", installer, "--version", version, "--out", self.metadata, *options)

    def sign_metadata(self, *options, metadata=None, key=None):
        return run("sign-metadata", "--key", key or self.key, "--metadata", metadata or self.metadata,
                   "--out", self.signature, *options)

    def assemble(self, installer, *options, public=None):
        return run("assemble", "--installer", installer, "--metadata", self.metadata, "--signature", self.signature,
                   "--public", public or self.public, "--out", self.feed, *options)

    def publish_offline(self, installer, version="1.2.3"):
        for result in (self.prepare(installer, version), self.sign_metadata(), self.assemble(installer)):
            self.assertEqual(result.returncode, 0, result.stderr)
        self.metadata.unlink()
        self.signature.unlink()

    def assertRefusedWithoutWriting(self, command, message):
        before = tree(self.directory)
        self.assertFailsWith(command(), message)
        self.assertEqual(tree(self.directory), before)


class OfflineSigningTest(OfflineTestCase):
    def test_prepared_signed_and_assembled_the_feed_is_the_one_sign_makes(self):
        installer = self.built()
        prepared = self.prepare(installer)
        digest = hashlib.sha512(b"installer 1.2.3").hexdigest()
        self.assertEqual(prepared.stdout, "release.json describes release 1.2.3: Ostrel-Setup-1.2.3.exe, 15 bytes\n"
                                          f"Installer SHA-512: {digest}\n")
        # The signing machine gets release.json alone.
        carried = self.signing / "release.json"
        carried.write_bytes(self.metadata.read_bytes())
        signed = run("sign-metadata", "--key", self.key, "--metadata", carried, "--out", self.signing / "release.sig")
        self.assertEqual(signed.returncode, 0, signed.stderr)
        self.assertEqual(signed.stdout, prepared.stdout + f"Signed {carried} into {self.signing / 'release.sig'}\n")
        self.signature.write_bytes((self.signing / "release.sig").read_bytes())
        assembled = self.assemble(installer)
        self.assertEqual((assembled.returncode, assembled.stdout),
                         (0, "Assembled release 1.2.3: Ostrel-Setup-1.2.3.exe, 15 bytes\n"), assembled.stderr)
        self.assertEqual(self.verify().returncode, 0)

        offline = tree(self.feed)
        self.feed = self.directory / "signed-here"
        self.assertSigned(self.sign(installer))
        self.assertEqual(tree(self.feed), offline)

    def test_sign_metadata_refuses_a_document_the_updater_refuses(self):
        digest = "A" * 86 + "=="
        valid = {"version": "1.2.3", "file": "Ostrel-Setup-1.2.3.exe", "size": 15, "sha512": digest,
                 "runtime": "chromium-native"}
        cases = [
            ("an invalid version", {**valid, "version": "v1.2.3"}, "Invalid release version"),
            ("an installer name the updater refuses", {**valid, "file": "setup.exe"}, "Invalid installer filename"),
            ("an empty installer", {**valid, "size": 0}, "Invalid installer size"),
            ("a digest in hex", {**valid, "sha512": "ab" * 64}, "Invalid Base64 value"),
            ("another runtime", {key: value for key, value in valid.items() if key != "runtime"},
             "Release belongs to a different runtime"),
            ("no version", {key: value for key, value in valid.items() if key != "version"},
             "release.json is not a JSON object with the members the updater needs"),
        ]
        for name, document, message in cases:
            with self.subTest(name):
                self.metadata.write_text(json.dumps(document))
                self.assertRefusedWithoutWriting(self.sign_metadata, message)
        for name, content in (("an empty document", b""), ("a document over 64 KiB", b" " * 65537)):
            with self.subTest(name):
                self.metadata.write_bytes(content)
                self.assertRefusedWithoutWriting(self.sign_metadata, "Invalid metadata size")
        self.metadata.write_text(json.dumps(valid))
        self.key.chmod(0o640)
        self.assertRefusedWithoutWriting(self.sign_metadata, "Private key file is accessible to group or others")

    def test_assemble_refuses_what_does_not_belong_together(self):
        installer = self.built()
        self.assertEqual(self.prepare(installer).returncode, 0)
        self.assertEqual(self.sign_metadata().returncode, 0)
        other_public = self.directory / "other.pub"
        self.keygen(self.directory / "other.pem", other_public)
        rebuilt = self.build / "rebuilt" / installer.name
        rebuilt.parent.mkdir()
        rebuilt.write_bytes(b"installer 1.2.X")
        longer = self.build / "longer" / installer.name
        longer.parent.mkdir()
        longer.write_bytes(b"a longer installer 1.2.3")
        cases = [
            ("a signature by another key", lambda: self.assemble(installer, public=other_public),
             "Release signature mismatch"),
            ("an installer of other bytes", lambda: self.assemble(rebuilt), "Installer SHA-512 mismatch"),
            ("an installer of another size", lambda: self.assemble(longer),
             "Installer size mismatch"),
        ]
        for name, command, message in cases:
            with self.subTest(name):
                self.assertRefusedWithoutWriting(command, message)
        with self.subTest("a document changed after signing"):
            document = self.metadata.read_bytes()
            self.metadata.write_bytes(document.replace(b"1.2.3", b"1.2.4"))
            self.assertRefusedWithoutWriting(lambda: self.assemble(installer), "Release signature mismatch")
            self.metadata.write_bytes(document)

    def test_assemble_checks_the_feeds_ledger_and_version(self):
        self.publish_offline(self.built("1.2.4", b"installer 1.2.4"), "1.2.4")
        cases = [
            ("an older version", "1.2.3", b"installer 1.2.3", [],
             "Version 1.2.3 is not newer than the feed's 1.2.4 (--allow-older publishes it anyway)"),
            ("a published name with other bytes", "1.2.4", b"rebuilt 1.2.4", ["--allow-older"],
             "Ostrel-Setup-1.2.4.exe was published before with other bytes (their SHA-512 is in "
             f"{LEDGER}): caches may keep serving them under this name, so give this installer a new name"),
        ]
        for name, version, content, options, message in cases:
            with self.subTest(name):
                installer = self.built(version, content)
                self.assertEqual(self.prepare(installer, version).returncode, 0)
                self.assertEqual(self.sign_metadata().returncode, 0)
                self.assertRefusedWithoutWriting(lambda: self.assemble(installer, *options), message)
                self.metadata.unlink()
                self.signature.unlink()
        self.publish_offline(self.built("1.2.5", b"installer 1.2.5"), "1.2.5")
        self.assertEqual((self.feed / LEDGER).read_text(),
                         f"{sha512(b'installer 1.2.4')}  Ostrel-Setup-1.2.4.exe\n"
                         f"{sha512(b'installer 1.2.5')}  Ostrel-Setup-1.2.5.exe\n")

    def test_prepare_and_sign_metadata_never_replace_a_file(self):
        installer = self.built()
        self.metadata.write_text("the previous release's")
        self.assertRefusedWithoutWriting(lambda: self.prepare(installer), f"{self.metadata} exists already")
        self.metadata.unlink()
        self.assertEqual(self.prepare(installer).returncode, 0)
        self.signature.write_text("a stale signature")
        self.assertRefusedWithoutWriting(self.sign_metadata, f"{self.signature} exists already")

    def test_prepare_checks_the_installer_as_sign_does(self):
        cases = [
            (self.built("1.2.3"), "1.2.4", "Installer name Ostrel-Setup-1.2.3.exe does not carry version 1.2.4: "
                                           "name it Ostrel-Setup-1.2.4.exe (--allow-name-without-version publishes it anyway)"),
            (self.built("1.2.3"), "1.2.3-01", "Invalid numeric prerelease identifier"),
            (self.built("1.2.3", b""), "1.2.3", "Invalid installer size"),
            (self.build / "Ostrel-Setup-9.9.9.exe", "9.9.9", "Installer does not exist"),
        ]
        for installer, version, message in cases:
            with self.subTest(installer=installer.name, version=version):
                self.assertRefusedWithoutWriting(lambda: self.prepare(installer, version), message)


WOULD_WRITE = re.compile(r"^Would write (.+): ([0-9]+) bytes, SHA-512 ([0-9a-f]{128})$", re.M)


class DryRunTest(OfflineTestCase):
    """A dry run writes nothing, says what the real run then writes, and refuses what it refuses."""

    def commands(self, signed_feed=None):
        installer = self.built("1.2.4", b"installer 1.2.4")
        return [
            ("keygen", ["keygen", "--private", self.signing / "new.pem", "--public", self.signing / "new.pub"]),
            ("sign", ["sign", "--key", self.key, "--installer", installer, "--version", "1.2.4", "--out",
                      signed_feed or self.directory / "signed-here"]),
            ("prepare", ["prepare", "--installer", installer, "--version", "1.2.4", "--out", self.metadata]),
            ("sign-metadata", ["sign-metadata", "--key", self.key, "--metadata", self.metadata, "--out", self.signature]),
            ("assemble", ["assemble", "--installer", installer, "--metadata", self.metadata, "--signature",
                          self.signature, "--public", self.public, "--out", self.feed]),
        ]

    def test_a_dry_run_writes_nothing_and_says_what_the_real_run_writes(self):
        self.publish_offline(self.built(), "1.2.3")
        for name, arguments in self.commands():
            with self.subTest(name):
                before = tree(self.directory)
                rehearsed = run(*arguments, "--dry-run")
                self.assertEqual(rehearsed.returncode, 0, rehearsed.stderr)
                self.assertEqual(tree(self.directory), before)
                self.assertTrue(rehearsed.stdout.endswith("Dry run: nothing was written\n"), rehearsed.stdout)
                described = {path: (int(size), digest) for path, size, digest in WOULD_WRITE.findall(rehearsed.stdout)}
                done = run(*arguments)
                self.assertEqual(done.returncode, 0, done.stderr)
                written = {str(self.directory / path): content for path, (content, _) in tree(self.directory).items()
                           if content is not None and before.get(path, (None,))[0] != content}
                if name == "keygen":  # a fresh key each run
                    self.assertEqual(set(written), {str(arguments[2]), str(arguments[4])})
                    self.assertIn(f"Would write the private key {arguments[2]} and the public key {arguments[4]}\n",
                                  rehearsed.stdout)
                    continue
                self.assertEqual(described, {path: (len(content), hashlib.sha512(content).hexdigest())
                                             for path, content in written.items()})
                if name in ("sign", "prepare", "assemble"):
                    document = Path(arguments[-1]) / "release.json" if name != "prepare" else self.metadata
                    self.assertIn(f"release.json:\n{document.read_text()}", rehearsed.stdout)

    def test_a_dry_run_refuses_what_the_real_run_refuses(self):
        self.publish_offline(self.built("1.2.5", b"installer 1.2.5"), "1.2.5")
        self.metadata.write_text("in the way")
        self.signature.write_text("in the way")
        (self.signing / "new.pub").write_text("in the way")
        self.feed_file = self.directory / "a-file"
        self.feed_file.write_text("not a directory")
        for name, arguments in self.commands(signed_feed=self.feed):
            for dry_run in ([], ["--dry-run"]):
                with self.subTest(name, dry_run=dry_run):
                    before = tree(self.directory)
                    result = run(*arguments, *dry_run)
                    self.assertEqual(result.returncode, 1, result.stdout)
                    self.assertEqual(tree(self.directory), before)
                    if dry_run:
                        self.assertEqual(result.stderr, real.stderr)
                    real = result
        for dry_run in ([], ["--dry-run"]):
            with self.subTest("a feed directory under a file", dry_run=dry_run):
                self.assertFailsWith(run("sign", "--key", self.key, "--installer", self.built("1.2.6"), "--version",
                                         "1.2.6", "--out", self.feed_file / "feed", *dry_run),
                                     f"{self.feed_file} is not a directory")


if __name__ == "__main__":
    unittest.main()
