"""What an administrator sees and steers under Wine: the update history of
a whole update and of a failed installer, a machine whose policy turns
updates off making no request of the feed, and a policy set while a release
is staged, which keeps it from being installed and settles the status."""

import re
import unittest

from whole_update import DATA, SERVICE, UpdateFixture, ask, publish, requested_files, wait_for, wait_for_status

INSTALLER_FAILS = r"C:\Program Files\Ostrel\Application\installer-fails"
POLICY_KEY = r"HKLM\SOFTWARE\Policies\Ostrel\Update"
LINE = re.compile(r"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z) (service|worker|install|uninstall|prepare-install) "
                  r"(\d+) (.+)")
STOPPED = 1


class OperatorTest(UpdateFixture, unittest.TestCase):
    def history(self) -> list:
        """The history's lines as (role, event), each checked against the format."""
        path = self.machine.host_path(DATA + r"\history.log")
        if not path.exists():
            return []
        text = path.read_bytes().decode()
        self.assertTrue(text.endswith("\r\n"), text)
        lines = text[:-2].split("\r\n")
        matches = [LINE.fullmatch(line) for line in lines]
        self.assertTrue(all(matches), lines)
        return [(match[2], match[4]) for match in matches]

    def assertEventsInOrder(self, role: str, expected: list):
        """The role's events hold the expected ones in that order, each a
        full match of its pattern; others may come between them."""
        events = iter(event for who, event in self.history() if who == role)
        for pattern in expected:
            self.assertTrue(any(re.fullmatch(pattern, event) for event in events),
                            f"{role} never wrote {pattern!r} in order: {self.history()}")

    def test_the_history_tells_one_whole_update(self):
        browser = self.stage()
        browser.close()
        self.assertEqual(wait_for_status(self.machine, ("up_to_date", "error"))["state"], "up_to_date")
        self.assertTrue(wait_for(self.worker_ended, 30))
        size = (self.feed / "Ostrel-Setup-1.1.0.exe").stat().st_size
        self.assertEventsInOrder("install", [r"--install 1\.0\.0 succeeded"])
        self.assertEventsInOrder("service", [
            "Service started", r"Found release 1\.1\.0", r"Download of Ostrel-Setup-1\.1\.0\.exe started",
            rf"Download of Ostrel-Setup-1\.1\.0\.exe completed with {size} bytes",
            r"Installer of release 1\.1\.0 verified", r"Handed release 1\.1\.0 to the worker", "Service ended"])
        self.assertEventsInOrder("worker", [
            "Worker started", r"Installing release 1\.1\.0", r"Installer exited with code 0 after \d+ s",
            r"Installed release 1\.1\.0", "Worker ended"])

    def test_the_history_keeps_a_failed_installers_exit_code(self):
        browser = self.stage()
        self.machine.host_path(INSTALLER_FAILS).write_bytes(b"")
        browser.close()
        self.assertTrue(wait_for(self.worker_ended, 120))
        self.assertEventsInOrder("worker", [
            "Worker started", r"Installing release 1\.1\.0", r"Installer exited with code 1603 after \d+ s",
            "Worker ended: Native installer reported a failure"])
        status = ask(self.machine, "status")
        self.assertEqual((status["state"], status["installedVersion"], status.get("message")),
                         ("ready", "1.0.0", "Native installer reported a failure"))

    def worker_ended(self) -> bool:
        return any(who == "worker" and event.startswith("Worker ended") for who, event in self.history())

    def test_updates_turned_off_by_policy_make_no_feed_request(self):
        self.arrange()
        publish(self.feed, "1.1.0")
        server = self.serve()
        self.set_policy("UpdatesEnabled", "REG_DWORD", "0")
        self.start_browser()
        self.assertEqual(ask(self.machine, "check"), {"ok": False, "error": "Updates are turned off by machine policy"})
        self.assertEqual(ask(self.machine, "status")["state"], "up_to_date")
        # Started by hand, the service checks nothing either and ends.
        self.assertEqual(self.machine.wine("sc.exe", "start", SERVICE).returncode, 0)
        self.assertTrue(wait_for(lambda: ("service", "Updates are turned off by machine policy") in self.history(),
                                 30))
        self.assertTrue(wait_for(lambda: self.machine.service_state().get("STATE") == STOPPED, 30))
        self.assertEqual(requested_files(server), [])
        self.assertIsNone(self.installer_record())

    def set_policy(self, name: str, kind: str, value: str):
        added = self.machine.wine("reg", "add", POLICY_KEY, "/v", name, "/t", kind, "/d", value, "/f")
        self.assertEqual(added.returncode, 0, added.stderr)

    def test_a_version_prefix_set_while_a_release_is_staged_keeps_it_from_the_installer(self):
        browser = self.stage()
        # Set, then the browser closed at once: no check comes between.
        self.set_policy("TargetVersionPrefix", "REG_SZ", "1.0")
        browser.close()
        self.assertTrue(wait_for(lambda: self.machine.service_state().get("STATE") == STOPPED, 30))
        self.assertEqual(ask(self.machine, "status"),
                         {"ok": True, "state": "up_to_date", "installedVersion": "1.0.0",
                          "message": "Held at version 1.0 by machine policy"})
        self.assertIn(("service", "Release 1.1.0 held back: Held at version 1.0 by machine policy"), self.history())
        self.assertNotIn("worker", [who for who, _ in self.history()])
        self.assertTrue(self.machine.host_path(DATA + r"\Ostrel-Setup-1.1.0.exe").exists(), "still staged")
        self.assert_nothing_installed()

    def test_updates_turned_off_while_a_release_is_ready_settle_the_status(self):
        browser = self.stage()
        self.set_policy("UpdatesEnabled", "REG_DWORD", "0")
        # The next pass reads the policy, says so and ends the service.
        settled = {"ok": True, "state": "up_to_date", "installedVersion": "1.0.0",
                   "message": "Updates are turned off by machine policy"}
        self.assertTrue(wait_for(lambda: ask(self.machine, "status") == settled, 15))
        self.assertTrue(wait_for(lambda: self.machine.service_state().get("STATE") == STOPPED, 30))
        browser.close()
        self.assertEqual(ask(self.machine, "check"), {"ok": False, "error": "Updates are turned off by machine policy"})
        self.assert_nothing_installed()


if __name__ == "__main__":
    unittest.main()
