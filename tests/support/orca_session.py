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
utterance is in its debug log as a "SPEECH OUTPUT: '...'" line. The log is
written through a pseudo-terminal, which Python does not buffer, so that a
killed Orca loses none of it. Orca refuses to start while another process
named orca runs for the same user; it runs in a process namespace of its own,
where it is alone, so that tests (and anything else) may run several at once.
Exits 2 on misuse.
"""
import json
import os
import re
import shlex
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
    orca = ["orca", "-d", "braille", "-d", "braille-monitor", "-u", prefs, "--debug-file", "/dev/stdout"]
    under_pty = ["script", "-qfc", shlex.join(orca), os.path.join(folder, "orca.log")]
    alone = ["unshare", "--pid", "--fork", "--kill-child", "--mount-proc"]
    if os.geteuid() != 0:
        alone[1:1] = ["--user", "--map-current-user"]
    # No speech server: what Orca says is read from its log. (One started
    # from the namespace would never tell Orca it is up, and Orca would wait
    # for it for ever.)
    os.environ["SPEECHD_CMD"] = shutil.which("false")
    os.execvp(alone[0], alone + under_pty)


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
        run(argv[2])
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
