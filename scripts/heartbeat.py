"""Passes standard input to standard output as it comes; when nothing has come
for a while (20 seconds by default), prints a line saying that the step is
still running and for how long, so that no stage of the scripts is silent
for long in a terminal or a CI log.

    COMMAND | python3 scripts/heartbeat.py LABEL [SECONDS]
"""

import os
import select
import sys
import time


def main(argv):
    label = argv[1] if len(argv) > 1 else "step"
    every = float(argv[2]) if len(argv) > 2 else 20.0
    start = last = time.monotonic()
    fd = sys.stdin.fileno()
    out = sys.stdout.buffer
    line_start = True
    while True:
        wait = max(0.0, every - (time.monotonic() - last))
        ready, _, _ = select.select([fd], [], [], wait)
        if ready:
            data = os.read(fd, 65536)
            if not data:
                return 0
            out.write(data)
            line_start = data.endswith(b"\n")
        else:
            note = f"    {label}: still running ({time.monotonic() - start:.0f} s)\n"
            out.write((b"" if line_start else b"\n") + note.encode())
            line_start = True
        out.flush()
        last = time.monotonic()


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except KeyboardInterrupt:
        sys.exit(130)
