"""ostrel-release verify --url against Debian's nginx serving a feed on
https://localhost/updates/native/ with the test feed's certificate, which the
system's trust store trusts (scripts/make-feed-certificates).

Run by CTest in a network namespace of its own, as it serves port 443, with
OSTREL_RELEASE_TOOL set to the built ostrel-release.
"""
import shutil
import subprocess
import sys
import unittest
from pathlib import Path

REPOSITORY = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPOSITORY / "tests" / "tools"))
sys.path.insert(0, str(REPOSITORY / "tests" / "feed"))
sys.path.insert(0, str(REPOSITORY / "bench" / "feed"))
from feed_server import certificate_directory  # noqa: E402
from nginx import Nginx, feed_configuration, readable_by_workers  # noqa: E402
from ostrel_release_test import ToolTestCase, run  # noqa: E402

URL = "https://localhost/updates/native/"

# While the file "redirect" is in nginx's directory, every request for the
# feed is sent elsewhere, as a misconfigured CDN or a moved bucket does.
REDIRECT_WHILE_MARKED = "if (-f {directory}/redirect) {{ return 302 https://localhost/moved/; }}"


def setUpModule():
    # A network namespace of its own starts with its loopback down.
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)


class ServedFeedTest(ToolTestCase):
    """The publisher's feed directory, a copy of it served by nginx, and
    what verify --url says of each thing that can go wrong with the copy."""

    def setUp(self):
        super().setUp()
        self.directory.chmod(0o755)
        self.keygen()
        self.installer_name = "Ostrel-Setup-1.2.3.exe"
        self.assertSigned(self.sign(self.installer("Ostrel-Setup-1.2.2.exe", b"installer 1.2.2"), "1.2.2"))
        self.previous_signature = (self.feed / "release.sig").read_bytes()
        self.assertSigned(self.sign(self.installer(content=bytes(range(256)) * 400)))
        self.served = self.directory / "served"
        self.upload()
        self.server_directory = self.directory / "nginx"
        self.server_directory.mkdir()
        configuration = feed_configuration(self.server_directory, self.served, certificate_directory(),
                                           location=REDIRECT_WHILE_MARKED.format(directory=self.server_directory))
        self.server = self.enterContext(Nginx(self.server_directory, configuration))

    def upload(self, feed=None):
        """The feed directory's three files served, as an upload leaves them."""
        shutil.rmtree(self.served, ignore_errors=True)
        self.served.mkdir()
        for name in ("release.json", "release.sig", self.installer_name):
            shutil.copyfile((feed or self.feed) / name, self.served / name)
        readable_by_workers(self.served, *self.served.iterdir())

    def verify_url(self, *directory, public=None):
        return run("verify", "--public", public or self.public, "--url", URL, *directory, timeout=60)

    def test_a_feed_served_as_signed_verifies_with_and_without_its_directory(self):
        fingerprint = f"Public key fingerprint (SHA-256): {self.fingerprint()}\n"
        release = "Verified release 1.2.3: Ostrel-Setup-1.2.3.exe, 102400 bytes\n"
        for directory, served in (((self.feed,), f"Served at {URL} as in {self.feed}\n"), ((), f"Served at {URL}\n")):
            with self.subTest(directory=directory):
                result = self.verify_url(*directory)
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                self.assertEqual(result.stdout, release + served + fingerprint)

    def test_each_fault_of_the_served_feed_has_its_message_and_exit_status(self):
        other_public = self.directory / "other.pub"
        self.keygen(self.directory / "other.pem", other_public)
        installer = self.served / self.installer_name
        cases = [
            ("a stale release.sig", lambda: (self.served / "release.sig").write_bytes(self.previous_signature),
             (self.feed,), None, 6,
             f"The served release.sig is stale: release.json is the one in {self.feed}, release.sig is not; "
             "upload it again, or invalidate it in the CDN's cache"),
            ("a stale release.sig, without the directory",
             lambda: (self.served / "release.sig").write_bytes(self.previous_signature), (), None, 5,
             "The served release.sig does not verify the served release.json with the key with fingerprint "
             f"{self.fingerprint()}: the feed is signed with another key, or its release.sig is stale "
             "(give the feed directory to tell which)"),
            ("release.json other than the directory's",
             lambda: (self.served / "release.json").write_bytes((self.feed / "release.json").read_bytes() + b" "),
             (self.feed,), None, 7,
             f"The served release.json is not the one in {self.feed}: upload it again, or invalidate it in the "
             "CDN's cache"),
            ("a release.json longer than the updater reads",
             lambda: (self.served / "release.json").write_bytes(b" " * 65537), (), None, 1,
             "The served release.json is longer than the 65536 bytes the updater reads"),
            ("a truncated installer", lambda: installer.write_bytes(installer.read_bytes()[:70000]), (self.feed,),
             None, 8, "The served Ostrel-Setup-1.2.3.exe is short: it ended after 70000 of the 102400 bytes "
                      "release.json signs"),
            ("an installer of other bytes", lambda: installer.write_bytes(bytes(102400)), (self.feed,), None, 8,
             "The served Ostrel-Setup-1.2.3.exe is not the installer release.json signs: Installer SHA-512 mismatch"),
            ("a missing installer", lambda: installer.unlink(), (self.feed,), None, 4,
             f"{URL}{self.installer_name} answers HTTP 404: the updater accepts nothing but 200"),
            ("a 302 redirect", lambda: (self.server_directory / "redirect").touch(), (self.feed,), None, 4,
             f"{URL}release.json answers 302 with a redirect to https://localhost/moved/: the updater follows no "
             "redirect, so no client gets the release"),
            ("a feed signed with another key", lambda: None, (self.feed,), other_public, 5,
             "The feed is signed with another key: its release.sig, served and in the feed directory, does not "
             f"verify its release.json with the key with fingerprint {self.fingerprint(other_public)}"),
            ("a server that is down", self.server.__exit__, (self.feed,), None, 3,
             f"Cannot fetch {URL}release.json: Failed to connect to localhost port 443 after"),
        ]
        for name, fault, directory, public, status, message in cases:
            with self.subTest(name):
                fault()
                result = self.verify_url(*directory, public=public)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertTrue(result.stderr.startswith(f"ostrel-release: {message}"), result.stderr)
                self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
                self.assertEqual(result.stdout, "")
                (self.server_directory / "redirect").unlink(missing_ok=True)
                self.upload()


if __name__ == "__main__":
    unittest.main()
