"""A release day rehearsed end to end: the release prepared where it is
built, signed apart with nothing but its release.json, assembled into the
feed directory, served by Debian's nginx, checked as served with verify
--url, and installed by one client under Wine."""

import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import whole_update
from whole_update import UpdateFixture, program, stand_in_installer, wait_for_status

sys.path.insert(0, str(whole_update.REPOSITORY / "bench" / "feed"))
from feed_server import certificate_directory  # noqa: E402
from nginx import Nginx, feed_configuration, readable_by_workers  # noqa: E402

TEST_PUBLIC_KEY = whole_update.REPOSITORY / "tests" / "data" / "release_test_key.pub"


class ReleaseDayTest(UpdateFixture, unittest.TestCase):
    def publisher(self, *arguments) -> str:
        done = subprocess.run([str(program("OSTREL_RELEASE_TOOL")), *map(str, arguments)], capture_output=True,
                              text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    def test_a_release_signed_offline_and_verified_as_served_is_installed(self):
        self.arrange()
        build = Path(self.enterContext(tempfile.TemporaryDirectory()))
        signing = Path(self.enterContext(tempfile.TemporaryDirectory()))
        installer = stand_in_installer(build, "1.1.0")
        self.publisher("prepare", "--installer", installer, "--version", "1.1.0", "--out", build / "release.json")

        # The signing machine holds the key and receives release.json alone.
        key = signing / whole_update.TEST_KEY.name
        key.write_bytes(whole_update.TEST_KEY.read_bytes())
        key.chmod(0o600)
        shutil.copyfile(build / "release.json", signing / "release.json")
        self.publisher("sign-metadata", "--key", key, "--metadata", signing / "release.json", "--out",
                       signing / "release.sig")
        shutil.copyfile(signing / "release.sig", build / "release.sig")

        assemble = ["assemble", "--installer", installer, "--metadata", build / "release.json", "--signature",
                    build / "release.sig", "--public", TEST_PUBLIC_KEY, "--out", self.feed]
        self.assertIn("Dry run: nothing was written", self.publisher(*assemble, "--dry-run"))
        self.assertEqual(list(self.feed.iterdir()), [])
        self.publisher(*assemble)

        self.feed.chmod(0o755)
        readable_by_workers(*self.feed.iterdir())
        server = Path(self.enterContext(tempfile.TemporaryDirectory()))
        self.enterContext(Nginx(server, feed_configuration(server, self.feed, certificate_directory())))
        self.assertIn("Verified release 1.1.0: Ostrel-Setup-1.1.0.exe",
                      self.publisher("verify", "--public", TEST_PUBLIC_KEY, "--url", "https://localhost/updates/native/",
                                     self.feed))

        browser = self.start_browser()
        self.assertEqual(self.check_until(("ready", "error"))["state"], "ready")
        browser.close()
        self.assertEqual(wait_for_status(self.machine, ("up_to_date", "error")),
                         {"ok": True, "state": "up_to_date", "installedVersion": "1.1.0"})
        self.assertEqual(self.installer_record(), "argument=/S\nargument=/NATIVEUPDATE\nversion=1.1.0\n"
                         f"sha512={whole_update.signed_sha512(self.feed)}\n")


if __name__ == "__main__":
    unittest.main()
