"""What the study workflow's end-to-end tests share: checks that are counted, not raised, and a
scratch folder that is kept for a look when a check failed."""

import contextlib
import shutil
import tempfile

SKIP = 77


class Checks:
    def __init__(self):
        self.failures = []

    def check(self, ok, what):
        if not ok:
            self.failures.append(what)
            print(f"FAIL: {what}")

    @contextlib.contextmanager
    def scratch(self, prefix):
        tmp = tempfile.mkdtemp(prefix=prefix)
        try:
            yield tmp
        finally:
            if self.failures:
                print(f"kept in {tmp}")
            else:
                shutil.rmtree(tmp)

    def status(self):
        return 1 if self.failures else 0
