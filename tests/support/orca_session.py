#!/usr/bin/env python3
"""Orca, GNOME's screen reader, for the tests: runs it, and reads what it said.

  orca_session.py run DIR   runs Orca until it is killed, on the X display
                            (DISPLAY) and the session bus
                            (DBUS_SESSION_BUS_ADDRESS) of the environment,
                            its settings in DIR/prefs, its debug log in
                            DIR/orca.log
  orca_session.py said LOG  prints what Orca said so far, one utterance a
                            line, each as a JSON string
  orca_session.py wait LOG FROM SECONDS PHRASE...
                            waits at most SECONDS until what Orca says after
                            its first FROM utterances holds the phrases in
                            that order (each within an utterance, several
                            may be in one); prints those utterances as said
                            does, and exits 1 if they did not come in time

Utterances and phrases are compared with their blanks and line feeds made
single spaces, none at either end (as they are printed).

Orca speaks nothing aloud here (no audio, no speech server is needed): every
utterance is in its debug log as a "SPEECH OUTPUT: '...'" line (Orca 43 and
48 alike). The log is written through a pseudo-terminal, which Python does
not buffer, so that a killed Orca loses none of it. Ending this process's
group ends Orca. Exits 2 on misuse.
"""
import json
import os
import re
import signal
import subprocess
import shutil
import sys
import time

# Where an utterance starts: Orca 43 writes "HH:MM:SS.micro - SPEECH OUTPUT:
# 'text'{'established': False}"; later ones may drop the time or the
# trailing details. The text may hold line feeds, which continue it on the
# log's next lines.
SPEECH = re.compile(r"SPEECH OUTPUT: '")
# A line that starts a record of its own, which ends the utterance before it.
RECORD = re.compile(r"^(\d\d:\d\d:\d\d|vvvvv|\^\^\^\^\^|[A-Z][A-Z ]+: )")
# What may follow the utterance's closing quote on its last line: details in
# braces, or nothing.
CLOSING = re.compile(r"'\s*(\{.*\})?\s*$")


def run(folder):
    prefs = os.path.join(folder, "prefs")
    os.makedirs(prefs, exist_ok=True)
    # Orca asks pgrep whether another Orca of the same user runs, and will
    # not start beside one; here it finds none, so that several can run at
    # once (tests in parallel, or anything else on the machine).
    shims = os.path.join(folder, "bin")
    os.makedirs(shims, exist_ok=True)
    pgrep = os.path.join(shims, "pgrep")
    with open(pgrep, "w") as f:
        f.write("#!/bin/sh\nexit 1\n")
    os.chmod(pgrep, 0o755)
    env = dict(os.environ)
    env["PATH"] = shims + os.pathsep + env.get("PATH", "/usr/bin:/bin")
    # No speech server: what Orca says is read from its log.
    env["SPEECHD_CMD"] = shutil.which("false")
    # Its debug output through a pseudo-terminal, which Python does not
    # buffer, copied to the log as it comes. Orca stays in this process's
    # group, so that ending the group ends it too.
    master, slave = os.openpty()
    orca = subprocess.Popen(
        ["orca", "-d", "braille", "-d", "braille-monitor", "-u", prefs, "--debug-file", "/dev/stdout"],
        stdin=subprocess.DEVNULL, stdout=slave, stderr=slave, env=env)
    os.close(slave)
    signal.signal(signal.SIGTERM, lambda *_: (orca.kill(), sys.exit(0)))
    with open(os.path.join(folder, "orca.log"), "wb", buffering=0) as log:
        while True:
            try:
                data = os.read(master, 65536)
            except OSError:  # the terminal's other end closed: Orca ended
                break
            if not data:
                break
            log.write(data)
    return orca.wait()


def utterances(text):
    """The utterances of a debug log, in order."""
    said = []
    current = None  # the lines of the utterance being read
    for line in text.replace("\r\n", "\n").split("\n"):
        if current is not None and (RECORD.match(line) or SPEECH.search(line)):
            said.append(finish(current))
            current = None
        if current is None:
            start = SPEECH.search(line)
            if start:
                current = [line[start.end():]]
            continue
        current.append(line)
    if current is not None:
        said.append(finish(current))
    return said


def finish(lines):
    """An utterance without its closing quote and what follows it."""
    text = "\n".join(lines).rstrip()
    closing = CLOSING.search(text)
    return spoken(text[:closing.start()] if closing else text)


def spoken(text):
    """Text with its blanks and line feeds made single spaces."""
    return " ".join(text.split())


def read_said(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as log:
            return utterances(log.read())
    except FileNotFoundError:
        return []


def in_order(said, phrases):
    """True when the utterances hold the phrases in that order."""
    u, at = 0, 0
    for phrase in phrases:
        while True:
            if u == len(said):
                return False
            found = said[u].find(phrase, at)
            if found >= 0:
                at = found + len(phrase)
                break
            u, at = u + 1, 0
    return True


def wait(path, first, seconds, phrases):
    phrases = [spoken(p) for p in phrases]
    deadline = time.monotonic() + seconds
    while True:
        late = time.monotonic() >= deadline
        said = read_said(path)[first:]
        if in_order(said, phrases) or late:
            show(said)
            return 0 if in_order(said, phrases) else 1
        time.sleep(0.05)


def show(said):
    for utterance in said:
        print(json.dumps(utterance, ensure_ascii=False))


def main(argv):
    if len(argv) == 3 and argv[1] == "run":
        return run(argv[2])
    elif len(argv) == 3 and argv[1] == "said":
        show(read_said(argv[2]))
    elif len(argv) >= 5 and argv[1] == "wait":
        return wait(argv[2], int(argv[3]), float(argv[4]), argv[5:])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
