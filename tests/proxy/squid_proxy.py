"""Debian's squid as the proxy between a Wine machine and the local feed,
and a proxy script served over plain HTTP, for the tests and measurements
that run in a network namespace of their own (scripts/in-own-network), where
nothing else listens on the proxy's port.

The proxy listens on 127.0.0.1:3128 and opens tunnels (CONNECT) to port 443
of the local feed. Its rules are one of:

  open        every tunnel from this machine
  basic-auth  a tunnel only for a user who gives Basic credentials, which the
              updater never does: every CONNECT is answered 407
  no-connect  no tunnel at all: every CONNECT is answered 403
"""

import contextlib
import http.server
import os
import pwd
import shutil
import socket
import subprocess
import tempfile
import threading
import time
from pathlib import Path

ADDRESS = ("127.0.0.1", 3128)
PROXY = f"{ADDRESS[0]}:{ADDRESS[1]}"
PAC_ADDRESS = ("127.0.0.1", 8080)
PAC_URL = f"http://{PAC_ADDRESS[0]}:{PAC_ADDRESS[1]}/proxy.pac"
# The proxy script: the feed's host through the proxy, anything else direct.
PAC_SCRIPT = f"""function FindProxyForURL(url, host) {{
  if (host == "localhost") return "PROXY {PROXY}";
  return "DIRECT";
}}
""".encode()
RULES = {
    "open": ["http_access allow localhost CONNECT SSL_ports"],
    "basic-auth": ["auth_param basic program /usr/lib/squid/basic_ncsa_auth {directory}/passwords",
                   "acl authenticated proxy_auth REQUIRED",
                   "http_access allow localhost CONNECT SSL_ports authenticated"],
    "no-connect": ["http_access deny CONNECT"],
}
# Squid drops root's rights for this account, which must be able to write
# its logs.
SQUID_USER = "proxy"


def wait_for_port(address: tuple, seconds: float = 30):
    deadline = time.monotonic() + seconds
    while True:
        try:
            socket.create_connection(address, timeout=1).close()
            return
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)


class SquidProxy:
    """Squid with the rules named, until the context ends; its access log
    tells every request it answered."""

    def __init__(self, rules: str = "open"):
        self.rules = rules
        self.directory = Path(tempfile.mkdtemp(prefix="ostrel-squid-"))
        self.process = None

    def configuration(self) -> str:
        lines = [f"http_port {PROXY}",
                 f"pid_filename {self.directory}/squid.pid",
                 f"access_log stdio:{self.access_log}",
                 f"cache_log {self.directory}/cache.log",
                 f"cache_effective_user {SQUID_USER}",
                 "cache deny all",
                 "shutdown_lifetime 0 seconds",
                 "acl SSL_ports port 443",
                 "acl CONNECT method CONNECT",
                 *(rule.format(directory=self.directory) for rule in RULES[self.rules]),
                 "http_access deny all"]
        return "\n".join(lines) + "\n"

    @property
    def access_log(self) -> Path:
        return self.directory / "access.log"

    def __enter__(self):
        # A password nobody knows: the rules need a file, the tests never log in.
        (self.directory / "passwords").write_text("someone:$apr1$salt$nothing\n")
        (self.directory / "squid.conf").write_text(self.configuration())
        account = pwd.getpwnam(SQUID_USER)
        os.chown(self.directory, account.pw_uid, account.pw_gid)
        with open(self.directory / "squid.out", "wb") as output:
            self.process = subprocess.Popen(["squid", "-N", "-f", str(self.directory / "squid.conf")],
                                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=output)
        try:
            wait_for_port(ADDRESS)
        except OSError:
            self.__exit__()
            raise AssertionError("squid did not start: " + (self.directory / "squid.out").read_text(errors="replace"))
        return self

    def __exit__(self, *_):
        self.process.terminate()
        self.process.wait(timeout=30)
        shutil.rmtree(self.directory, ignore_errors=True)

    def requests(self) -> list:
        """The access log's requests as (result code, bytes, method, URL)."""
        if not self.access_log.exists():
            return []
        entries = []
        for line in self.access_log.read_text().splitlines():
            fields = line.split()
            entries.append((fields[3], int(fields[4]), fields[5], fields[6]))
        return entries

    def tunnels(self) -> list:
        """The CONNECTs answered, as (result code, bytes relayed)."""
        return [(result, size) for result, size, method, _ in self.requests() if method == "CONNECT"]


@contextlib.contextmanager
def served_proxy_script():
    """PAC_SCRIPT served at PAC_URL until the context ends."""

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "application/x-ns-proxy-autoconfig")
            self.send_header("Content-Length", str(len(PAC_SCRIPT)))
            self.end_headers()
            self.wfile.write(PAC_SCRIPT)

        def log_message(self, *_):
            pass

    server = http.server.ThreadingHTTPServer(PAC_ADDRESS, Handler)
    thread = threading.Thread(target=server.serve_forever)
    thread.start()
    try:
        yield
    finally:
        server.shutdown()
        thread.join()
        server.server_close()
