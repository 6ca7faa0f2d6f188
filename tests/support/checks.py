"""The end-to-end scripts' checks: each one counted, a failed one named on standard error, and one
summary line at the end."""
import sys

failures = []
_passed = 0


def check(cond, what):
    """Counts the check; a false `cond` is a failure named by `what`. Answers `cond`."""
    global _passed
    if cond:
        _passed += 1
    else:
        failures.append(what)
        print("FAIL:", what, file=sys.stderr)
    return cond


def summary():
    """Prints "N passed, N failed" and answers the exit status: 1 when a check failed."""
    print(f"{_passed} passed, {len(failures)} failed")
    return 1 if failures else 0
