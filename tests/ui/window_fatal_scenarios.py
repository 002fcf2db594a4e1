"""The scenarios that end in a fatal error: the error box (the program's own
on Linux, the system's on Windows) for a fatal error, std::terminate and a
crash on the worker thread and an argument that is not Unicode; and a
window that cannot open."""

import argparse
import os
import re
import subprocess
import time

from window_driver import Driver, box_windows, capture_until, wine_environment
from window_screen import IMPORT, TEXT, Failed, check, click, deadline_loop, geometry, x_tool


def dismiss_box(options, box):
    g = geometry(box)
    if options.edition == "linux":
        # Our own box: its OK button sits 12 from the lower right corner, 88 x 26.
        click(g["x"] + g["width"] - 12 - 44, g["y"] + g["height"] - 12 - 13)
    else:
        # The system's message box: a click into it, then Return for its
        # default button.
        click(g["x"] + g["width"] // 2, g["y"] + 30)
        x_tool("xdotool", "key", "Return")


def run_fatal(options, home, driver, expected_message, name):
    log = driver.log_path(options)
    for _ in deadline_loop(60, "the error box", step=0.1):
        check(driver.process.poll() is None, "the driver ended before the box: %r" % driver.seen)
        boxes = box_windows(options)
        if boxes:
            break
    time.sleep(0.5)  # a second box, if any, would show up by now
    boxes = box_windows(options)
    check(len(boxes) == 1, "%d error boxes" % len(boxes))
    try:
        x_tool(IMPORT, "-window", str(boxes[0]), os.path.join(options.screenshots, "%s-%s-box.png" % (
            options.edition, name)))
    except Failed:
        pass
    check(driver.process.poll() is None, "the process ended before the box was dismissed")
    text = open(log, encoding="utf-8").read()
    check(text.count("panic: ") == 1, "log: %r" % text)
    check(expected_message in text, "log: %r" % text)
    dismiss_box(options, boxes[0])
    status = driver.wait_exit(60)
    check(status != 0, "exit status 0 after a fatal error")
    check(not any(line.startswith("exit:") for line in driver.seen), "run mode returned after a fatal error")
    if options.edition == "linux":
        check(status == -6, "not aborted: %r" % status)
    return status


def scenario_fatal(options, home):
    with Driver(options, home) as driver:
        window = driver.show("status Проверяем обновления")
        before = capture_until(options, window, "fatal-before",
                               lambda s: s.points((0, 95, 420, 125), TEXT, 60) != [])
        driver.send("fatal boom on the worker thread")
        log = driver.log_path(options)
        for _ in deadline_loop(60, "the error box", step=0.1):
            if box_windows(options):
                break
        # The window keeps its last status line, and keeps drawing (the
        # spinner turns), while the box is open. The box comes up centred,
        # over the window: it is moved aside to look.
        box = box_windows(options)[0]
        x_tool("xdotool", "windowmove", "--sync", str(box), "0", "0", check_status=False)
        during = capture_until(options, window, "fatal-during",
                               lambda s: s.points((0, 95, 420, 125), TEXT, 60) != [],
                               what="the window's last status line while the box is open")
        spinner = during.crop((100, 95, 220, 125))
        capture_until(options, window, "fatal-during", lambda s: s.crop((100, 95, 220, 125)) != spinner,
                      what="the window to keep drawing while the box is open")
        run_fatal(options, home, driver, "boom on the worker thread", "fatal")
        text = open(log, encoding="utf-8").read()
        check("ui_driver.cpp:" in text, "no source location in %r" % text)


def fatal_on_worker(options, home, command, expected_message, name):
    with Driver(options, home) as driver:
        window = driver.show("status Проверяем обновления")
        capture_until(options, window, name + "-before", lambda s: s.points((0, 95, 420, 125), TEXT, 60) != [])
        driver.send(command)
        run_fatal(options, home, driver, expected_message, name)


def scenario_terminate(options, home):
    # An exception that leaves the worker thread ends in std::terminate.
    fatal_on_worker(options, home, "throw escaped from the worker",
                    "std::terminate called after an uncaught exception: escaped from the worker", "terminate")


def scenario_crash(options, home):
    if options.edition != "windows":
        return 77  # structured exceptions are Windows'; Linux crashes are signals
    fatal_on_worker(options, home, "crash", "unhandled structured exception 0xC0000005 (access violation)", "crash")


def scenario_window_failure(options, home):
    env = dict(os.environ, DISPLAY=":59")  # no server there
    if options.edition == "windows":
        # The Wine session stays on the real display (wine-run would restart
        # it for another one, ending every other Wine program of the prefix):
        # it is brought up by wine-run, and the driver then started by wine
        # itself, whose X11 driver finds no display for this one program.
        subprocess.run([options.runner, "cmd.exe", "/c", "exit"], stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        env.update(wine_environment(), DISPLAY=":59")
        options = argparse.Namespace(**dict(vars(options), runner="wine"))
    with Driver(options, home, env=env) as driver:
        status = driver.wait_exit(120)
        err = driver.stderr()
        check(status == 1, "exit status %r, stderr %r" % (status, err))
        print("the window failed as expected: %s" % " | ".join(line for line in err.splitlines() if line))
        check(not any(line.startswith("renderer:") for line in driver.seen), "the window opened")
        log = driver.log_path(options)
        text = open(log, encoding="utf-8").read()
        check(text.count("the window did not open: ") == 1, "log: %r" % text)
        if options.edition == "linux":
            check(re.search(r"^Error: .+", err, re.M), "no Error line on stderr: %r" % err)
            # Without a display the box's text goes to stderr.
            check("Не удалось открыть окно лаунчера" in err, "stderr: %r" % err)
            check("Пришлите снимок этого окна в поддержку: quorvane.invalid/support/info" in err, err)


def scenario_invalid_argument(options, home):
    if options.edition != "linux":
        return 77  # Wine's command line is UTF-16 from UTF-8: no way to hand over an unpaired surrogate
    command_arg = b"ok\xff\xfebad"
    options_copy = argparse.Namespace(**vars(options))
    with Driver(options_copy, home, [os.fsdecode(command_arg)]) as driver:
        run_fatal(options, home, driver, "argument 1 of the command line is not valid Unicode", "invalid-argument")
