#!/usr/bin/env python3
"""Screenshot tests of the window, for either edition.

    window_test.py --driver PATH --edition linux|windows [--runner WINE_RUN]
                   --screenshots DIR SCENARIO

Runs the window tests' program (ui_driver: the real run mode with a scripted
update worker fed through standard input) on the X display in DISPLAY, takes
screenshots of its window with ImageMagick's `import`, reads their pixels
through `convert`, and checks sizes, places and colours against the window's
own geometry (`xwininfo`). Clicks go through `xdotool`; the clipboard is read
back with `xclip`. The Windows edition runs under Wine through `--runner`.

Every wait polls with a deadline; nothing sleeps for a fixed long time.
Exit status 0 when the scenario passes, 77 when it does not apply.

The parts, beside this script: window_screen.py (colours, pixels, the X
tools), window_driver.py (the program run and its window captured),
window_views.py (the two views' checks) and the scenarios:
window_view_scenarios.py, window_fatal_scenarios.py and
window_behaviour_scenarios.py.
"""

import argparse
import faulthandler
import os
import shutil
import sys
import tempfile

from window_behaviour_scenarios import (scenario_dpi_change, scenario_first_frame, scenario_keyboard,
                                        scenario_minimised_failure, scenario_two_copies)
from window_fatal_scenarios import (scenario_crash, scenario_fatal, scenario_invalid_argument, scenario_terminate,
                                    scenario_window_failure)
from window_screen import Failed
from window_view_scenarios import (scenario_failure, scenario_long_details, scenario_progress, scenario_renderers,
                                   scenario_success, scenario_working)


SCENARIOS = {
    "working": scenario_working,
    "progress": scenario_progress,
    "failure": scenario_failure,
    "long-details": scenario_long_details,
    "success": scenario_success,
    "fatal": scenario_fatal,
    "window-failure": scenario_window_failure,
    "renderers": scenario_renderers,
    "invalid-argument": scenario_invalid_argument,
    "terminate": scenario_terminate,
    "crash": scenario_crash,
    "minimised-failure": scenario_minimised_failure,
    "first-frame": scenario_first_frame,
    "two-copies": scenario_two_copies,
    "keyboard": scenario_keyboard,
    "dpi-change": scenario_dpi_change,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--edition", choices=["linux", "windows"], required=True)
    parser.add_argument("--runner", default="")
    parser.add_argument("--screenshots", required=True)
    parser.add_argument("--version-text", required=True, help="the build's version text (ZUNDEL_VERSION_TEXT)")
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    options = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        print("window_test: no DISPLAY (./x test starts Xvfb)", file=sys.stderr)
        return 1
    os.makedirs(options.screenshots, exist_ok=True)
    # Every wait has its own deadline; should anything hang all the same, say
    # where, before the test runner's time-out ends the test without a word.
    faulthandler.dump_traceback_later(240, exit=True)
    home = tempfile.mkdtemp(prefix="zundel-window-")
    try:
        result = SCENARIOS[options.scenario](options, home)
    except Failed as failure:
        print("FAILED %s (%s): %s" % (options.scenario, options.edition, failure), file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(home, ignore_errors=True)
    if result == 77:
        print("skipped: %s does not apply to the %s edition" % (options.scenario, options.edition))
        return 77
    print("passed: %s (%s)" % (options.scenario, options.edition))
    return 0


if __name__ == "__main__":
    sys.exit(main())
