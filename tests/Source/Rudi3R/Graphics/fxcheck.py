"""The effect drawables' checks' tally: one line a check ("ok" or "FAIL" with up to 20 lines of context) and the
exit status."""

import sys

failures = 0


def check(ok, what, context=None):
    global failures
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures += 1
        for line in (context or [])[:20]:
            print("     | %s" % (line,))


def finish():
    sys.exit(1 if failures else 0)
