"""The run of a test script's unittest cases, as every Python test script
with a work directory of its own has it (the end-to-end scripts through
e2e_harness.run_suite, the settling, signing, cache rules' and walkthrough
tests): the work directory made afresh, the script's test cases run with
the arguments the script itself did not take, and the exit status, the work
directory removed when everything passed (kept for a look otherwise).
"""

import os
import shutil
import sys
import unittest


def fresh_work(work):
    """Makes the work directory anew: nothing of an earlier run stays."""
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)


def run_test_cases(rest, skips_fail=False):
    """Runs the test cases of the script being run (__main__), `rest` being
    unittest's own arguments and test names; whether they passed (with
    `skips_fail`, a skipped case does not pass)."""
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    return result.wasSuccessful() and not (skips_fail and result.skipped)


def finish(work, passed):
    """Exits with the outcome; a run that passed leaves no work directory."""
    if passed:
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(0 if passed else 1)
