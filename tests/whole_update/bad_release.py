"""A bad release while the browser runs: the feed serves other bytes under
the signed installer's name, as a cache still holding an older file of that
name would, of the signed size or longer. Shared by the whole-flow tests and
the measurements of what it costs the feed."""

import dataclasses
import time
from pathlib import Path

from whole_update import (FeedServer, WineMachine, ask, publish, published_status, requested_files, stand_in_installer,
                          wait_for)

BAD = "1.1.0"
INSTALLER = f"Ostrel-Setup-{BAD}.exe"
SIZE = 1 << 20
# The longer installer's signed size, on which no read of a 1 MiB body ends
# (a read that ended on it would leave a partial file of exactly the signed
# size, found whole at the next pass), and what the file served has beyond it.
LONGER_SIGNED_SIZE = SIZE - 1000
LONGER_BY = 64 << 10


def publish_with_other_bytes(feed: Path):
    """Signs the bad release, then puts the stand-in installer of an older
    version under its name, padded to the same size: only the SHA-512 tells."""
    publish(feed, BAD, SIZE)
    stand_in_installer(feed, "1.0.9", SIZE, name=INSTALLER)


def publish_longer_installer(feed: Path):
    """Signs the bad release of LONGER_SIGNED_SIZE, then serves under its
    name the stand-in installer of an older version padded to 64 KiB more,
    which the feed announces in its Content-Length and ranges."""
    publish(feed, BAD, LONGER_SIGNED_SIZE)
    stand_in_installer(feed, "1.0.9", LONGER_SIGNED_SIZE + LONGER_BY, name=INSTALLER)


@dataclasses.dataclass
class BadReleaseCost:
    downloads: int  # requests for the installer
    sent: float  # its bytes the feed sent, as a multiple of the signed size
    checks: int  # requests for release.json
    status: dict  # status.json at the end
    minutes: list  # when each request for the installer came, after the first


def run_with_bad_release(machine: WineMachine, server: FeedServer, seconds: float,
                         size: int = SIZE) -> BadReleaseCost:
    """With the bad release of the signed size on the feed and the browser
    running: asks "check" and counts for seconds after its installer's first
    request."""
    ask(machine, "check")
    if not wait_for(lambda: INSTALLER in requested_files(server), 60, 0.05):
        raise AssertionError("the installer was never asked for")
    time.sleep(seconds)
    requested = requested_files(server)
    asked = [request["at"] for request in server.feed_state.recorded() if INSTALLER in request["target"]]
    return BadReleaseCost(requested.count(INSTALLER), server.feed_state.sent_bytes().get(INSTALLER, 0) / size,
                          requested.count("release.json"), published_status(machine),
                          [(at - asked[0]) / 60 for at in asked])
