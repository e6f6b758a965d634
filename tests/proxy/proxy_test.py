"""Whole updates under Wine through Debian's squid, pointed at by machine
policy, in a network namespace of the test's own (CTest runs it through
scripts/in-own-network): a fixed proxy and a proxy script carry the update through
one tunnel; a proxy that asks for credentials or refuses the tunnel fails
the check in words; a stop and a cut download hold as without a proxy."""

import re
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "whole_update"))
from whole_update import (DATA, UpdateFixture, ask, installer_runs, publish,  # noqa: E402
                          published_status, requested_files, wait_for, wait_for_status)
from feed_server import Fault  # noqa: E402
from squid_proxy import PAC_URL, PROXY, SquidProxy, served_proxy_script  # noqa: E402

POLICY_KEY = r"HKLM\SOFTWARE\Policies\Ostrel\Update"
INSTALLER = "Ostrel-Setup-1.1.0.exe"
MiB = 1 << 20
SETTLED = ("ready", "up_to_date", "error")


class ProxyTest(UpdateFixture, unittest.TestCase):
    def arrange_behind(self, rules: str, **policy: str):
        """A fresh machine whose policy names the proxy, squid with the
        rules, and 1.1.0 published and served."""
        self.arrange()
        for name, value in policy.items():
            added = self.machine.wine("reg", "add", POLICY_KEY, "/reg:64", "/v", name, "/t", "REG_SZ", "/d", value,
                                      "/f")
            self.assertEqual(added.returncode, 0, added.stderr)
        self.proxy = self.enterContext(SquidProxy(rules))
        publish(self.feed, "1.1.0", size=4 * MiB)
        return self.serve()

    def assert_installed_through_one_tunnel(self):
        browser = self.start_browser()
        self.assertEqual(self.check_until(("ready", "error")).get("state"), "ready", published_status(self.machine))
        browser.close()
        self.assertEqual(wait_for_status(self.machine, ("up_to_date",)).get("installedVersion"), "1.1.0")
        self.assertEqual([run["version"] for run in installer_runs(self.machine)], ["1.1.0"])
        # Every request of the service's run, the installer's 4 MiB among
        # them, went through the one tunnel it opened.
        tunnels = self.proxy.tunnels()
        self.assertEqual([result for result, _ in tunnels], ["TCP_TUNNEL/200"], tunnels)
        self.assertGreater(tunnels[0][1], 4 * MiB)
        self.assertEqual(requested_files(self.server)[-1], INSTALLER)

    def history(self) -> str:
        path = self.machine.host_path(DATA + r"\history.log")
        return path.read_bytes().decode() if path.exists() else ""

    def assert_check_fails_in_words(self, message: str):
        browser = self.start_browser()
        ask(self.machine, "check")
        failed = wait_for(lambda: published_status(self.machine).get("state") == "error", 60)
        self.assertTrue(failed, published_status(self.machine))
        self.assertRegex(published_status(self.machine)["message"], message)
        # The service goes on failing at each pass; the history says it once.
        time.sleep(12)
        self.assertIsNone(browser.process.poll())
        failures = re.findall(r"Check failed: (.*)\r\n", self.history())
        self.assertEqual(len(failures), 1, self.history())
        self.assertRegex(failures[0], message)
        self.assertEqual(requested_files(self.server), [], "a request reached the feed past the proxy")

    def test_fixed_servers_by_policy_carry_the_update(self):
        self.arrange_behind("open", ProxyMode="fixed_servers", ProxyServer=PROXY)
        self.assert_installed_through_one_tunnel()

    def test_a_proxy_script_by_policy_carries_the_update(self):
        self.arrange_behind("open", ProxyMode="Pac_Script", ProxyPacUrl=PAC_URL)
        with served_proxy_script():
            self.assert_installed_through_one_tunnel()

    def test_a_proxy_that_asks_for_credentials_is_named_in_the_status(self):
        self.arrange_behind("basic-auth", ProxyMode="fixed_servers", ProxyServer=PROXY)
        self.assert_check_fails_in_words(re.escape("Proxy requires credentials (407)"))
        self.assertTrue(all(result == "TCP_DENIED/407" for result, _ in self.proxy.tunnels()), self.proxy.requests())

    def test_a_proxy_that_refuses_the_tunnel_is_a_clear_failure(self):
        self.arrange_behind("no-connect", ProxyMode="fixed_servers", ProxyServer=PROXY)
        # Windows shows the proxy's own answer; Wine sends its TLS handshake
        # into the refused tunnel and fails it.
        self.assert_check_fails_in_words(r"Proxy refused the update connection \(403\)|"
                                         r"Request update through proxy \(\d+\)")
        self.assertTrue(all(result == "TCP_DENIED/403" for result, _ in self.proxy.tunnels()), self.proxy.requests())

    def test_a_stop_in_the_middle_of_a_download_through_the_proxy_ends_it_within_a_second(self):
        server = self.arrange_behind("open", ProxyMode="fixed_servers", ProxyServer=PROXY)
        server.feed_state.arm(INSTALLER, Fault("stall-body", offset=MiB, seconds=600))
        browser = self.start_browser()
        ask(self.machine, "check")
        self.assertTrue(wait_for(lambda: server.feed_state.active > 0, 60, 0.05), "the download never stalled")
        start = time.monotonic()
        self.assertEqual(ask(self.machine, "stop").get("ok"), True)
        # The host's own start under Wine is part of the second.
        settled = wait_for(lambda: published_status(self.machine).get("state") in SETTLED, 5, 0.01)
        seconds = time.monotonic() - start
        server.feed_state.release()
        self.assertTrue(settled, published_status(self.machine))
        self.assertLess(seconds, 1.0 + self.host_seconds())
        self.assertEqual(published_status(self.machine).get("message"), "Update check canceled")
        self.assertIsNone(browser.process.poll(), "the browser closed")

    def host_seconds(self) -> float:
        """How long one run of the native messaging host takes here."""
        start = time.monotonic()
        ask(self.machine, "status")
        return time.monotonic() - start

    def test_a_download_cut_through_the_proxy_is_resumed(self):
        server = self.arrange_behind("open", ProxyMode="fixed_servers", ProxyServer=PROXY)
        server.feed_state.arm(INSTALLER, Fault("reset", offset=2 * MiB))
        browser = self.start_browser()
        self.assertEqual(self.check_until(("ready",)).get("state"), "ready", published_status(self.machine))
        installer_requests = [request for request in server.feed_state.recorded()
                              if request["target"].partition("?")[0].endswith(INSTALLER)]
        self.assertEqual(len(installer_requests), 2, installer_requests)
        self.assertRegex(dict(installer_requests[1]["headers"]).get("Range", ""), r"^bytes=\d+-$")
        size = (self.feed / INSTALLER).stat().st_size
        self.assertLess(server.feed_state.sent_bytes()[INSTALLER], 1.1 * size)
        browser.close()
        self.assertEqual(wait_for_status(self.machine, ("up_to_date",)).get("installedVersion"), "1.1.0")


if __name__ == "__main__":
    unittest.main()
