"""Debian's nginx serving a feed directory on 127.0.0.1:443 with the test
feed's certificate, in the foreground, under a configuration the caller
gives: for the measurements that need a real static server."""

import os
import resource
import signal
import socket
import subprocess
import time
from pathlib import Path


def wait_for_port():
    deadline = time.monotonic() + 30
    while True:
        try:
            socket.create_connection(("127.0.0.1", 443), timeout=1).close()
            return
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.1)


def process_cpu_seconds(pid: int, with_ended_children: bool = False) -> float:
    """User and system time of a process so far, and if asked of its
    children that have ended and been waited for."""
    fields = Path(f"/proc/{pid}/stat").read_text().rpartition(")")[2].split()
    ticks = sum(int(field) for field in fields[11:15 if with_ended_children else 13])
    return ticks / os.sysconf("SC_CLK_TCK")


def anonymous_memory_bytes(pid: int) -> int:
    """The process's resident memory that no file backs: its heap, where
    nginx keeps its connections; the shared libraries' pages are left out."""
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("RssAnon:"):
            return int(line.split()[1]) * 1024
    raise RuntimeError(f"no RssAnon for process {pid}")


def use_all_descriptors():
    """Lets this process, a load generator in it and the nginx it starts
    open as many files as the system allows them: one per connection on
    each side."""
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))


def readable_by_workers(*paths: Path):
    """nginx's workers run as an ordinary user and must read the feed."""
    for path in paths:
        path.chmod(0o755 if path.is_dir() else 0o644)


FEED_CONFIGURATION = """\
worker_processes 1;
pid {directory}/nginx.pid;
error_log {directory}/error.log;
events {{ worker_connections 64; }}
http {{
  {logging}
  default_type application/octet-stream;
  server {{
    listen 127.0.0.1:443 ssl;
    server_name localhost;
    ssl_certificate {certificates}/localhost.pem;
    ssl_certificate_key {certificates}/localhost.key;
{server}    location /updates/native/ {{
{location}      alias {feed}/;
    }}
  }}
}}
"""


def feed_configuration(directory: Path, feed: Path, certificates: Path, logging: str = "access_log off;",
                       server: str = "", location: str = "") -> str:
    """One worker serving the feed directory at /updates/native/ with the
    test feed's certificate from the certificates directory, its pid file
    and logs in directory; logging, and directives of the server and of the
    feed's location, one a line, as the caller needs them."""
    def lines(text, indent):
        return "".join(f"{indent}{line}\n" for line in text.splitlines())
    return FEED_CONFIGURATION.format(directory=directory, feed=feed, certificates=certificates,
                                     logging=logging.replace("\n", "\n  "), server=lines(server, "    "),
                                     location=lines(location, "      "))


class Nginx:
    """nginx with its configuration, pid file and logs in a directory of its
    own; started again with the same directory, it appends to the same logs."""

    def __init__(self, directory: Path, configuration: str):
        self.directory = directory
        (directory / "nginx.conf").write_text(configuration)

    def __enter__(self):
        use_all_descriptors()
        self.process = subprocess.Popen(["nginx", "-e", str(self.directory / "error.log"), "-p", str(self.directory),
                                         "-c", str(self.directory / "nginx.conf"), "-g", "daemon off;"])
        wait_for_port()
        return self

    def __exit__(self, *_):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait()

    def workers(self) -> list:
        return [int(worker) for worker in
                Path(f"/proc/{self.process.pid}/task/{self.process.pid}/children").read_text().split()]

    def cpu_seconds(self) -> float:
        """Of all of nginx's processes, the workers a reload has ended too."""
        return process_cpu_seconds(self.process.pid, with_ended_children=True) + \
            sum(process_cpu_seconds(worker) for worker in self.workers())

    def anonymous_memory_bytes(self) -> int:
        return sum(anonymous_memory_bytes(worker) for worker in self.workers())

    def reload(self):
        """As an operator's "nginx -s reload": new workers take over, and the
        old ones close their idle connections and end."""
        self.process.send_signal(signal.SIGHUP)

    def kill(self):
        """The server's death: every process killed, the master first so that
        it starts no worker in place of one; the kernel still delivers what
        the workers had written, then closes their connections."""
        workers = self.workers()
        for pid in [self.process.pid, *workers]:
            os.kill(pid, signal.SIGKILL)
        self.process.wait()
        for pid in workers:
            while not dead(pid):
                time.sleep(0.01)


def dead(pid: int) -> bool:
    """Ended, whether or not its parent has reaped it yet."""
    try:
        return Path(f"/proc/{pid}/stat").read_text().rpartition(")")[2].split()[0] == "Z"
    except OSError:
        return True
