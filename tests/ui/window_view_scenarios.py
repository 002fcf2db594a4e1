"""The scenarios of the window's views: working, progress, a failure, long
details, a success, and the two renderers drawing the same window."""

import os
import re

from window_driver import Driver, Window, capture_until, check_centred, failure_home
from window_screen import (ACCENT, ERROR, TEXT, TITLE, TRACK, Failed, bounds, check, deadline_loop, geometry, near,
                           search, wait_clipboard)
from window_views import (DETAILS, bar_row, check_failure_view, check_progress_view, fill_end, find_buttons, header_re,
                          percent_label)


def scenario_working(options, home):
    with Driver(options, home, ["один", "two words", ""]) as driver:
        window = driver.show("status Проверяем обновления")
        # The spinner's arc sweeps 240 degrees times the sine of the time, so
        # for a moment around every half turn of the sine (the very first
        # frames among them) it is too short to see: wait for a frame with it.
        shot = capture_until(options, window, "working",
                             lambda s: s.points((0, 95, 420, 125), TEXT, 60) != [] and
                             s.points((0, 95, 420, 125), ACCENT, 60) != [])
        middle = check_progress_view(shot, status_present=True, spinner=True)
        check_centred(shot, outer=False)
        # Before any fraction: the 5-pixel stub and no percentage.
        start, end = fill_end(shot, middle)
        check(start == 28 and end - start == 5, "stub %d..%d, expected 28..33" % (start, end))
        check(shot.at(30, middle) == ACCENT, "fill colour %r" % (shot.at(30, middle),))
        check(shot.at(200, middle) == TRACK, "track colour %r" % (shot.at(200, middle),))
        check(shot.points((0, 95, 420, 125), TEXT, 0), "no status text pixel of exactly the text colour")
        found, region = percent_label(shot, middle)
        check(not shot.differing(region), "a percentage without a fraction")
        # The arguments reached the worker unchanged.
        for expected in ["argument: один", "argument: two words"]:
            driver.wait_line(expected)
        check("argument: " in driver.seen or driver.wait_line("argument: ") is not None, "empty argument")
        # An empty status line while busy puts the spinner alone in the middle.
        driver.send("status ")
        shot = capture_until(options, window, "working-empty",
                             lambda s: not s.points((0, 95, 420, 125), TEXT, 60) and
                             s.points((0, 95, 420, 125), ACCENT, 60) != [])
        # Its 13 x 13 square starts at 28 + (364 - 19) / 2 = 200.5.
        spin = shot.points((0, 95, 420, 125), ACCENT, 60)
        x0, _, x1, _ = bounds(spin)
        check(x0 >= 200 and x1 <= 213, "lone spinner at %d..%d, expected within 200.5..213.5" % (x0, x1))


def scenario_progress(options, home):
    with Driver(options, home) as driver:
        window = driver.show("progress 0.426 Загружается лаунчер")

        def filled(fraction):
            expected = 364 * fraction

            def condition(shot):
                try:
                    middle, _ = bar_row(shot)
                    start, end = fill_end(shot, middle)
                except Failed:
                    return False
                return start == 28 and abs((end - start) - expected) <= 1.5
            return condition

        shot = capture_until(options, window, "progress", filled(0.426))
        middle = check_progress_view(shot, status_present=True, spinner=False)
        label_a, region = percent_label(shot, middle)
        check(label_a, "no percentage")
        x0, _, x1, _ = bounds(label_a)
        check(x1 >= 389 and x1 <= 392, "percentage not at the bar's right end: %d" % x1)
        crop_a = shot.crop(region)

        # 0.4349 is 43% as well; 0.414 is 41%.
        driver.send("progress 0.4349 Загружается лаунчер")
        same = capture_until(options, window, "progress-43b", filled(0.4349))
        check(same.crop(region) == crop_a, "0.426 and 0.4349 do not show the same percentage")
        driver.send("progress 0.414 Загружается лаунчер")
        other = capture_until(options, window, "progress-41", filled(0.414))
        check(other.crop(region) != crop_a, "0.414 shows the same percentage as 0.426")

        # Above 1: a full bar and a wider label ("103%").
        driver.send("progress 1.034 Загружается лаунчер")
        full = capture_until(options, window, "progress-103", filled(1.0))
        wide, _ = percent_label(full, middle)
        check(bounds(wide)[0] < x0 - 3, "103% is not wider than 43%")
        # A very small fraction: the 5-pixel minimum fill.
        driver.send("progress 0.001 Загружается лаунчер")
        capture_until(options, window, "progress-0", filled(5 / 364))
        # Back to a line without a fraction: the percentage goes, the spinner comes back.
        driver.send("status Проверяем files/lib/a.jar")
        shot = capture_until(options, window, "progress-checking",
                             lambda s: s.points((0, 95, 420, 125), ACCENT, 60) != [])
        check(not shot.differing(region), "the percentage stayed without a fraction")



def scenario_failure(options, home):
    env, record = failure_home(home)
    with Driver(options, home, env=env) as driver:
        window = driver.show("status Проверяем обновления")
        driver.send("fail " + DETAILS.replace("\n", "\\n"))
        shot = capture_until(options, window, "failure",
                             lambda s: s.client[2:] == (480, 350) and geometry(window)["x"] != 430 or
                             s.options.edition == "windows" and s.client[2:] == (480, 350))
        shot = capture_until(options, window, "failure", lambda s: s.points((0, 90, 480, 115), TITLE, 60))
        button_row, buttons, link = check_failure_view(shot)

        # The copy button puts the exact text on the clipboard.
        copy_label = shot.crop((buttons[0][0], button_row, buttons[0][0] + buttons[0][1], button_row + 16))
        shot.click(buttons[0][0] + buttons[0][1] // 2, button_row + 8)
        expected_start = "Не удалось запустить лаунчер\n" + DETAILS + "\n"
        text = wait_clipboard(lambda t: t.startswith(expected_start), "clipboard: %r")
        check(text.startswith(expected_start), "clipboard: %r" % text)
        header = text[len(expected_start):]
        check(re.fullmatch(header_re(options), header) is not None, "header on the clipboard: %r" % header)
        check(("linux" in header) == (options.edition == "linux"), "wrong platform word: %r" % header)
        # The button now reads "Скопировано".
        def relabelled(s):
            try:
                row, found = find_buttons(s)
            except Failed:
                return False
            return s.crop((found[0][0], row, found[0][0] + found[0][1], row + 16)) != copy_label
        capture_until(options, window, "failure-copied", relabelled)

        if options.edition == "linux":
            # The log folder goes to the desktop's opener, the link to the browser.
            shot.click(buttons[1][0] + buttons[1][1] // 2, button_row + 8)
            for _ in deadline_loop(20, "the opener to be started for the folder", step=0.1):
                if os.path.exists(record) and open(record).read().strip():
                    break
            folder = open(record).read().splitlines()[0]
            check(os.path.realpath(folder) == os.path.realpath(os.path.join(home, ".tolvar", "common")),
                  "opened %r" % folder)
            lx0, ly0, lx1, ly1 = bounds(link)
            shot.click((lx0 + lx1) // 2, (ly0 + ly1) // 2)
            for _ in deadline_loop(20, "the opener to be started for the link", step=0.1):
                if len(open(record).read().splitlines()) >= 2:
                    break
            check(open(record).read().splitlines()[1] == "https://quorvane.invalid/support/info",
                  "opened %r" % open(record).read())
        # Later frames change neither size nor place.
        again = Window(options, window, "failure-later")
        check(again.geometry == shot.geometry, "the window moved or changed its size")


def scenario_long_details(options, home):
    with Driver(options, home) as driver:
        lines = ["line %02d of a long error chain" % i for i in range(1, 21)]
        window = driver.show("fail " + "\\n".join(lines))
        shot = capture_until(options, window, "failure-long", lambda s: s.client[2:] == (480, 350) and
                             s.points((0, 90, 480, 115), TITLE, 60))
        details = shot.points((0, 115, 480, 260), ERROR, 60)
        _, dy0, _, dy1 = bounds(details)
        check(dy1 - dy0 <= 96, "details area taller than 96: %d..%d" % (dy0, dy1))
        # The scroll bar at the area's right edge.
        bar = shot.differing((440, dy0, 452, dy0 + 90))
        check(bar, "no scroll bar")
        button_row, _ = find_buttons(shot)
        below = shot.crop((0, dy1 + 4, 480, 350))
        area = shot.crop((28, dy0, 440, dy0 + 90))
        # The mouse wheel scrolls the details; nothing below them moves.
        for _ in range(3):
            shot.click(200, dy0 + 40, button=5)
        scrolled = capture_until(options, window, "failure-long-scrolled",
                                 lambda s: s.crop((28, dy0, 440, dy0 + 90)) != area)
        check(scrolled.crop((0, dy1 + 4, 480, 350)) == below, "the header or the buttons moved")
        check(find_buttons(scrolled)[0] == button_row, "the buttons moved")


def scenario_success(options, home):
    with Driver(options, home) as driver:
        window = driver.show("status Запускаем лаунчер")
        capture_until(options, window, "success", lambda s: s.points((0, 95, 420, 125), TEXT, 60) != [])
        driver.send("succeed")
        status = driver.wait_exit(60)
        check(status == 0, "exit status %r" % status)
        driver.wait_line("exit: 0")
        for _ in deadline_loop(20, "the window to go"):
            if not search("--name", "^Quorvane$"):
                break
        log = driver.log_path(options)
        check(not os.path.exists(log) or "panic" not in open(log, encoding="utf-8").read(), "a panic was logged")


def scenario_renderers(options, home):
    """The default renderer (OpenGL 2) and the one on request (OpenGL 3) draw
    the same window."""
    crops = {}
    for name, arguments in [("OpenGL 2", []), ("OpenGL 3", ["--modern-renderer"])]:
        with Driver(options, home, arguments) as driver:
            window = driver.show("progress 0.426 Загружается лаунчер")
            check(driver.wait_line("renderer: ") == "renderer: " + name, "renderer %r" % driver.seen)
            shot = capture_until(options, window, "renderer-" + name.replace(" ", ""),
                                 lambda s: bar_row(s) and fill_end(s, bar_row(s)[0])[1] > 150)
            check_progress_view(shot, status_present=True, spinner=False)
            crops[name] = shot.crop((0, 0, 420, 188))
    a, b = crops["OpenGL 3"], crops["OpenGL 2"]
    differences = sum(1 for i in range(0, len(a), 3) if not near(a[i:i + 3], b[i:i + 3], 3))
    check(differences <= len(a) // 3 // 200, "%d pixels differ between the renderers" % differences)
