"""The scenarios of the window's own behaviour: a failure while minimised,
the first frame, two copies' windows, the keyboard, and a change of pixel
density."""

import os
import subprocess
import time

from window_driver import Driver, Window, capture_until, check_centred, check_size, failure_home
from window_screen import (ACCENT, BACKGROUND, ERROR, LINK, TEXT, TITLE, TRACK, Failed, bounds, check,
                           deadline_loop, geometry, grab, search, wait_clipboard, x_tool)
from window_views import DETAILS, check_failure_view, check_progress_view, find_buttons


def wait_done(driver, command, seconds=60):
    line = driver.wait_line("done: " + command, seconds)
    check(not any(l == "unsupported: " + command for l in driver.seen), "%s unsupported" % command)
    return line


def overlap(a, b):
    """Whether two rectangles (x, y, width, height) share a pixel."""
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


def outer_of(window):
    g = geometry(window)
    return g["x"], g["y"], g["width"], g["height"]


def centred(shot):
    try:
        check_centred(shot, outer=True)
        return True
    except Failed:
        return False


def settled(window, seconds=20):
    """Waits until the window has stopped moving; returns its outer rectangle."""
    last = None
    for _ in deadline_loop(seconds, "the window to settle", step=0.3):
        now = outer_of(window)
        if now == last:
            return now
        last = now


def failure_view_shown(s):
    return s.client[2:] == (480, 350) and len(s.points((0, 90, 480, 115), TITLE, 60)) > 100


def scenario_minimised_failure(options, home):
    # A failure that arrives while the window is minimised (unmapped on
    # Linux, where no window manager can minimise it): once restored, the
    # window has the failure view's size, is centred, and shows all of it.
    with Driver(options, home) as driver:
        window = driver.show("status Проверяем обновления")
        capture_until(options, window, "minimised-before", lambda s: s.points((0, 95, 420, 125), TEXT, 60) != [])
        if options.edition == "linux":
            x_tool("xdotool", "windowunmap", "--sync", str(window))
        else:
            driver.send("minimise")
            wait_done(driver, "minimise")
        # Unmapped, or (Wine without a window manager) shrunk to a title bar
        # in the screen's corner.
        for _ in deadline_loop(20, "the window to be minimised"):
            g = geometry(window)
            if not g["viewable"] or g["height"] < 60:
                break
        driver.send("fail " + DETAILS.replace("\n", "\\n"))
        wait_done(driver, "fail")
        # Frames come while it is minimised: the failure's size and place go
        # to the restored window.
        time.sleep(1.0)
        if options.edition == "linux":
            x_tool("xdotool", "windowmap", "--sync", str(window))
        else:
            driver.send("restore")
            wait_done(driver, "restore")
        shot = capture_until(options, window, "minimised-failure",
                             lambda s: failure_view_shown(s) and centred(s))
        check_failure_view(shot)


def scenario_first_frame(options, home):
    # The window appears with its first frame: the very first capture of it
    # is the background colour with the view on it, never an empty (black)
    # window.
    if options.edition == "windows":
        # In about one start in fifteen the first capture under Wine is all
        # black, Wine's own title bar included: the X window is mapped before
        # Wine has painted anything into it, which no order of the host's
        # calls changes. The host shows the window after its first frame and
        # has a class brush of the background colour; Wine cannot prove it.
        return 77
    with Driver(options, home) as driver:
        driver.send("status Проверяем обновления")
        window = None
        for _ in deadline_loop(90, "the window", step=0.005):
            check(driver.process.poll() is None, "the driver ended early: %r" % driver.seen)
            found = search("--name", "^Quorvane$")
            if found:
                window = found[-1]
                break
        path = os.path.join(options.screenshots, "%s-first-frame.png" % options.edition)
        image = grab(window, path)
        background = sum(1 for i in range(0, len(image.data), 3) if tuple(image.data[i:i + 3]) == BACKGROUND)
        share = background / (image.width * image.height)
        print("first capture: %dx%d, %.0f%% background" % (image.width, image.height, 100 * share))
        check(share >= 0.6, "the first capture is %.0f%% background colour (%s)" % (100 * share, path))
        # And it is the view itself, complete, soon after.
        shot = capture_until(options, window, "first-frame-view",
                             lambda s: s.points((0, 95, 420, 125), TEXT, 60) != [])
        check_progress_view(shot, status_present=True, spinner=bool(shot.points((0, 95, 420, 125), ACCENT, 60)))


def scenario_two_copies(options, home):
    # A second copy that waits for the first moves its window so that both
    # can be seen; when both fail, neither hides the other's failure view.
    first = Driver(options, home)
    second = None
    try:
        a = first.show("status Проверяем обновления")
        capture_until(options, a, "two-copies-first", lambda s: s.points((0, 95, 420, 125), TEXT, 60) != [])
        second_home = os.path.join(home, "second")
        os.makedirs(second_home)
        second = Driver(options, second_home)
        second.send("status Ждём, пока другая копия программы закончит обновление")
        b = None
        for _ in deadline_loop(90, "the second window"):
            found = [w for w in search("--name", "^Quorvane$") if w != a]
            if found:
                b = found[-1]
                break
        for _ in deadline_loop(30, "the waiting copy's window to move"):
            if not overlap(outer_of(b), outer_of(a)):
                break
        print("working copy at %r, waiting copy at %r" % (outer_of(a), outer_of(b)))
        capture_until(options, b, "two-copies-waiting", lambda s: s.points((0, 95, 420, 125), TEXT, 60) != [])

        # The first copy fails: its failure view, recentred, stays uncovered.
        first.send("fail " + DETAILS.replace("\n", "\\n"))
        # (Grown in place before it is recentred, it lay partly under the
        # waiting window for a moment: that part is drawn again after the move.)
        shot = capture_until(options, a, "two-copies-first-failure",
                             lambda s: failure_view_shown(s) and centred(s) and check_failure_view(s))
        check(not overlap(outer_of(b), outer_of(a)), "the waiting copy covers the first copy's failure view: %r, %r" %
              (outer_of(b), outer_of(a)))

        # The second copy fails as well: it does not recentre onto the
        # first, and the first one's buttons and link stay visible.
        second.send("fail " + DETAILS.replace("\n", "\\n"))
        capture_until(options, b, "two-copies-second-failure", failure_view_shown)
        settled(b)
        print("first copy at %r, second copy at %r" % (outer_of(a), outer_of(b)))
        check(outer_of(b)[:2] != outer_of(a)[:2], "two failure windows stacked")
        # The second window may cover the first one's lower-right corner,
        # where its failure view has nothing; the rest shows.
        again = Window(options, a, "two-copies-first-after")
        check(len(again.points((0, 90, 480, 115), TITLE, 60)) > 100, "the first copy's headline is hidden")
        button_row, buttons = find_buttons(again)
        link = again.points((0, button_row, 480, 300), LINK, 30)
        check(link, "the first copy's support link is hidden")
        ox, oy = again.origin
        items = [(ox + x, oy + button_row, w, 18) for x, w in buttons]
        lx0, ly0, lx1, ly1 = bounds(link)
        items.append((ox + lx0, oy + ly0, lx1 - lx0 + 1, ly1 - ly0 + 1))
        for item in items:
            check(not overlap(item, outer_of(b)), "the second window covers %r of the first" % (item,))
        second_view = Window(options, b, "two-copies-second-failure")
        find_buttons(second_view)
        check(second_view.points((0, 90, 480, 115), TITLE, 60), "the second copy's headline is hidden")
    finally:
        first.stop()
        if second:
            second.stop()


def focused_item(shot, button_row, buttons, link):
    """Which of the failure view's stops has the accent outline: "copy",
    "open", "link" or None."""
    found = set()
    boxes = {"copy": (buttons[0][0], button_row, buttons[0][0] + buttons[0][1], button_row + 18),
             "open": (buttons[1][0], button_row, buttons[1][0] + buttons[1][1], button_row + 18)}
    lx0, ly0, lx1, ly1 = bounds(link)
    boxes["link"] = (lx0, ly0, lx1 + 1, ly1 + 1)
    for name, (x0, y0, x1, y1) in boxes.items():
        if shot.points((max(0, x0 - 4), y0 - 4, min(480, x1 + 4), y1 + 4), ACCENT, 20):
            found.add(name)
    check(len(found) <= 1, "more than one focus outline: %r" % found)
    return found.pop() if found else None


def key(*names):
    x_tool("xdotool", "key", "--clearmodifiers", *names)


def scenario_keyboard(options, home):
    env, record = failure_home(home)
    with Driver(options, home, env=env) as driver:
        window = driver.show("fail " + DETAILS.replace("\n", "\\n"))
        shot = capture_until(options, window, "keyboard", failure_view_shown)
        button_row, buttons, link = check_failure_view(shot)
        check(focused_item(shot, button_row, buttons, link) is None, "a stop has the focus before the first Tab")
        # The keyboard goes to the window after a click on its padding.
        shot.click(470, 6)

        def focus_on(name):
            return lambda s: failure_view_shown(s) and focused_item(s, button_row, buttons, link) == name

        key("Tab")
        capture_until(options, window, "keyboard-copy", focus_on("copy"), what="the focus on the copy button")
        subprocess.run(["xclip", "-selection", "clipboard"], input=b"before", stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=10)
        key("Return")
        expected_start = "Не удалось запустить лаунчер\n" + DETAILS + "\n"
        wait_clipboard(lambda t: t.startswith(expected_start), "Enter on the copy button: clipboard %r")
        key("Tab")
        capture_until(options, window, "keyboard-open", focus_on("open"), what="the focus on the folder button")
        if options.edition == "linux":
            key("space")
            for _ in deadline_loop(20, "Space to open the folder", step=0.1):
                if os.path.exists(record) and open(record).read().strip():
                    break
        key("Tab")
        capture_until(options, window, "keyboard-link", focus_on("link"), what="the focus on the link")
        if options.edition == "linux":
            key("Return")
            for _ in deadline_loop(20, "Enter to open the link", step=0.1):
                if len(open(record).read().splitlines()) >= 2:
                    break
            check(open(record).read().splitlines()[1] == "https://quorvane.invalid/support/info",
                  "opened %r" % open(record).read())
        # Tab wraps to the first stop, Shift+Tab back to the last.
        key("Tab")
        capture_until(options, window, "keyboard-wrap", focus_on("copy"), what="Tab to wrap to the copy button")
        key("shift+Tab")
        capture_until(options, window, "keyboard-back", focus_on("link"), what="Shift+Tab to wrap to the link")

        # A quick Ctrl+C (pressed and released between two frames) copies the
        # selected part of the details.
        subprocess.run(["xclip", "-selection", "clipboard"], input=b"before", stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=10)
        details = shot.points((0, 115, 480, 160), ERROR, 60)
        dx0, dy0, dx1, _ = bounds(details)
        ox, oy = shot.origin
        y = oy + dy0 + 6
        x_tool("xdotool", "mousemove", str(ox + dx0 - 1), str(y), "mousedown", "1")
        for x in range(ox + dx0 + 20, ox + dx0 + 121, 20):
            time.sleep(0.05)
            x_tool("xdotool", "mousemove", str(x), str(y))
        time.sleep(0.2)
        x_tool("xdotool", "mouseup", "1")
        capture_until(options, window, "keyboard-selected",
                      lambda s: s.points((dx0, dy0, dx0 + 100, dy0 + 12), ACCENT, 10) != [],
                      what="the selection")
        first_line = DETAILS.split("\n")[0]
        key("ctrl+c")
        text = wait_clipboard(lambda t: t != "before", "a quick Ctrl+C copied nothing: clipboard %r")
        check(len(text) >= 3 and first_line.startswith(text), "Ctrl+C copied %r" % text)

        # Esc closes the window as its close box does.
        key("Escape")
        status = driver.wait_exit(60)
        check(status == 0, "exit status %r after Esc" % status)
        driver.wait_line("exit: 0")


def scenario_dpi_change(options, home):
    # The system says the window now lies on a monitor of 144 dots per inch:
    # it takes the new scale, keeps its logical size, and draws its text at
    # the new size.
    if options.edition != "windows":
        return 77  # one pixel density for the whole X display
    with Driver(options, home) as driver:
        window = driver.show("progress 0.426 Загружается лаунчер")
        before = capture_until(options, window, "dpi-96", lambda s: s.points((0, 95, 420, 125), TEXT, 60) != [])
        check_size(before, 420, 188)
        text_before = bounds(before.points((0, 95, 420, 125), TEXT, 60))
        driver.send("dpi 144")
        wait_done(driver, "dpi")

        def scaled(s):
            return abs(s.client[2] - 630) <= 2 and abs(s.client[3] - 282) <= 2 and \
                s.points((0, 140, 630, 190), TEXT, 60) != []
        after = capture_until(options, window, "dpi-144", scaled, what="the window at 144 dpi")
        print("client area %r at 96 dpi, %r at 144 dpi; outer %r" % (before.client[2:], after.client[2:],
                                                                      after.geometry))
        text_after = bounds(after.points((0, 140, 630, 190), TEXT, 60))
        height_before = text_before[3] - text_before[1] + 1
        height_after = text_after[3] - text_after[1] + 1
        width_before = text_before[2] - text_before[0] + 1
        width_after = text_after[2] - text_after[0] + 1
        print("status text %dx%d at 96 dpi, %dx%d at 144 dpi" % (width_before, height_before, width_after,
                                                                 height_after))
        check(1.35 <= width_after / width_before <= 1.65, "text width %d -> %d" % (width_before, width_after))
        check(1.25 <= height_after / height_before <= 1.75, "text height %d -> %d" % (height_before, height_after))
        column = 630 - 60
        rows = [y for y in range(150, 262) if after.at(column, y) in (TRACK, ACCENT)]
        check(7 <= len(rows) <= 8, "the bar is %d rows high at 144 dpi" % len(rows))
        # A failure afterwards grows it to the failure view's size at 144 dpi.
        driver.send("fail " + DETAILS.replace("\n", "\\n"))
        capture_until(options, window, "dpi-144-failure",
                      lambda s: abs(s.client[2] - 720) <= 2 and abs(s.client[3] - 525) <= 2 and
                      s.points((0, 135, 720, 175), TITLE, 60) != [], what="the failure view at 144 dpi")
