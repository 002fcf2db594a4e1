"""The window's two views as a capture shows them: the progress view (logo,
status row, bar, percentage) and the failure view (headline, details,
header line, buttons, support link)."""

import re

from window_driver import check_centred, check_size
from window_screen import (ACCENT, BACKGROUND, BUTTON, ERROR, LINK, MUTED, TEXT, TITLE, TRACK, Failed, bounds, check, near,
                           runs)


def bar_row(shot, width=420):
    """The middle row of the progress bar: where the track's colour runs."""
    column = width - 40
    rows = [y for y in range(100, 175) if shot.at(column, y) == TRACK or shot.at(column, y) == ACCENT]
    check(rows, "no progress bar found")
    check(len(rows) == 5, "the progress bar is %d rows high, expected 5" % len(rows))
    return rows[2], rows[0]


def fill_end(shot, row):
    """One past the last accent pixel of the bar's middle row."""
    xs = [x for x in range(0, 420) if near(shot.at(x, row), ACCENT, 40)]
    check(xs, "the bar has no fill")
    return xs[0], xs[-1] + 1


def check_progress_view(shot, status_present, spinner):
    check_size(shot, 420, 188)
    # The padding is the background, exactly.
    for x, y in [(1, 1), (418, 1), (1, 186), (418, 186), (14, 94), (405, 94), (210, 10)]:
        check(shot.at(x, y) == BACKGROUND, "padding pixel (%d,%d) is %r" % (x, y, shot.at(x, y)))
    # The logo: 190 wide, centred, 24 from the top.
    logo = shot.points((0, 0, 420, 90), TITLE, 24)
    check(len(logo) > 150, "logo lettering missing")
    lx0, ly0, lx1, ly1 = bounds(shot.points((0, 0, 420, 90), TITLE, 120) + shot.points((0, 0, 420, 90), ACCENT, 60))
    check(115 - 1 <= lx0 and lx1 <= 305 + 1 and ly0 >= 24 and ly1 <= 80, "logo outside its place: %r" %
          ((lx0, ly0, lx1, ly1),))
    check(len(shot.points((0, 0, 420, 90), ACCENT, 30)) > 50, "logo ring missing")
    # The bar: 5 high, from the left padding to the right one.
    middle, top = bar_row(shot)
    check(abs(top - 133) <= 1, "bar at row %d, expected 133" % top)
    check(shot.at(27, middle) == BACKGROUND and shot.at(392, middle) == BACKGROUND, "bar wider than the region")
    check(shot.at(100, middle) in (TRACK, ACCENT), "bar not continuous")
    # The status row between logo and bar.
    text = shot.points((0, 95, 420, 125), TEXT, 60)
    check(bool(text) == status_present, "status text %s" % ("missing" if status_present else "unexpected"))
    spin = shot.points((0, 95, 420, 125), ACCENT, 60)
    check(bool(spin) == spinner, "spinner %s" % ("missing" if spinner else "unexpected"))
    row = text + spin
    if row:
        x0, _, x1, _ = bounds(row)
        if spinner:
            # The arc turns within its 13 x 13 square: the row starts at the
            # square, 13 + 6 before the text.
            x0 = (bounds(text)[0] - 19) if text else x0
        check(abs((x0 + x1 + 1) / 2 - 210) <= 3, "status row not centred: %d..%d" % (x0, x1))
    if spinner:
        check(max(p[0] for p in spin) < min([p[0] for p in text] or [999]), "spinner not left of the text")
    return middle


def percent_label(shot, middle):
    region = (200, middle + 5, 420, middle + 25)
    found = shot.points(region, MUTED, 45)
    return found, region



def header_re(options):
    """The failure view's header line, with the build's version."""
    return ("Zundel " + re.escape(options.version_text) +
            r" \u00b7 (linux|windows) x64 \u00b7 \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC")


DETAILS = "Сервер обновлений вернул ошибку\nfetching https://dist.quorvane.invalid/launcher.v1/manifest.json: HTTP 503"


def find_buttons(shot):
    """The top row of the button row and the buttons' (left, width): found by
    their fill, measured across their middle, where no rounded corner and no
    background lies inside a button."""
    fills = (BUTTON, (70, 70, 70), (55, 55, 55))  # at rest, hovered, pressed
    for y in range(150, 300):
        row = [shot.at(x, y) in fills for x in range(shot.client[2])]
        if len([r for r in runs(row, True) if r[1] >= 40]) == 2:
            middle = [shot.at(x, y + 8) != BACKGROUND for x in range(shot.client[2])]
            return y, [r for r in runs(middle, True) if r[1] >= 40]
    raise Failed("no row with two buttons")


def check_failure_view(shot):
    check_size(shot, 480, 350)
    check_centred(shot, outer=True)
    for x, y in [(1, 1), (478, 1), (1, 348), (478, 348), (14, 175), (465, 175)]:
        check(shot.at(x, y) == BACKGROUND, "padding pixel (%d,%d) is %r" % (x, y, shot.at(x, y)))
    logo = shot.points((0, 0, 480, 80), TITLE, 120) + shot.points((0, 0, 480, 80), ACCENT, 60)
    lx0, ly0, lx1, _ = bounds(logo)
    check(145 - 1 <= lx0 and lx1 <= 335 + 1 and ly0 >= 22, "logo outside its place")
    headline = shot.points((0, 90, 480, 115), TITLE, 60)
    check(len(headline) > 100, "headline missing")
    hx0, _, hx1, _ = bounds(headline)
    check(abs((hx0 + hx1 + 1) / 2 - 240) <= 3, "headline not centred")
    details = shot.points((0, 115, 480, 160), ERROR, 60)
    check(len(details) > 100, "details missing")
    dx0, dy0, _, dy1 = bounds(details)
    check(dx0 >= 28 and dx0 <= 31, "details do not start at the left padding")
    header = shot.points((0, dy1 + 1, 480, dy1 + 30), MUTED, 45)
    check(header, "header line missing")
    button_row, buttons = find_buttons(shot)
    # 8 apart, give or take the pixel that a fractional edge shares.
    check(len(buttons) == 2 and buttons[0][0] == 28 and 7 <= buttons[1][0] - (buttons[0][0] + buttons[0][1]) <= 9,
          "buttons not at the left, 8 apart: %r" % buttons)
    link = shot.points((0, button_row, 480, 300), LINK, 30)
    check(link, "support link missing")
    request = shot.points((0, button_row + 18, 480, 300), TEXT, 60)
    check(request, "support request missing")
    check(bounds(link)[1] > bounds(request)[3] - 2, "the link did not continue on the next line")
    return button_row, buttons, link
