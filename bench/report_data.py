"""The benchmarks' data as bench/report.py reads it (bench/report.py's
docstring describes it): the series each figure must have and what each run
of them must carry, checked before anything is rendered, and the series as
objects with their medians and spreads.
"""

import statistics
import types

# Each figure's series and what every run of one must carry besides its wall
# time, CPU time and peak memory: the events and values its rows and text
# read. A series missing (a row without its baseline) or a run without what
# its rows need stops the rendering, naming the figure and the series.
SERIES = {
    "check": {"zundel": (), "openssl": (), "sums": ()},
    "install": {"zundel": (), "curl": ()},
    "warm": {"zundel": ("events.file",), "floor": ("events.file", "events.frame:", "events.fetched:", "events.started:"),
             "baseline": ("events.file",)},
    "manifest": {"zundel": (), "baseline": ()},
    "window": {"zundel": ("events.renderer:", "events.exit:"), "baseline": ("events.renderer:", "events.exit:")},
    # And, for each implementation in the figure's "usable", the series of
    # that name and "openssl-" and that name (series_of).
    "hash": {name: ("values.mb_per_s",) for name in ("program", "openssl")},
    "wine-check": {"zundel": (), "floor": (), "walk": ()},
    "wine-install": {"zundel": (), "floor": (), "threads": ()},
    "wine-warm": {"zundel": ("events.file",), "floor": ("events.file",)},
}

# How cost grows (bench/growth.py): figures 1, 2 and 4 at several sizes. Such
# a figure is {"unit": "file" or "entry", "sizes": [...]}, its sizes growing,
# each {"size": how many units, "zundel": series, "baseline": series}.
GROWTH = {"growth-check": "1", "growth-install": "2", "growth-manifest": "4"}
UNITS = ("file", "entry")


def series_of(figure, data):
    """The series a figure's data must have, with what each run must carry."""
    series = dict(SERIES[figure])
    if figure == "hash":
        for name in data.get("usable", []):
            series[name] = series["openssl-" + name] = ("values.mb_per_s",)
    return series


def check_series(figure, name, series, needs=()):
    """Stops on a series without runs or a run without what its rows need."""
    runs = series.get("runs") if isinstance(series, dict) else None
    if not runs:
        raise ValueError(f"bench data: figure {figure} has no runs of {name}")
    for number, run in enumerate(runs, 1):
        for need in ("wall", "cpu", "rss_kb") + needs:
            value = run
            for key in need.split("."):
                value = value.get(key) if isinstance(value, dict) else None
            if not isinstance(value, (int, float)) or isinstance(value, bool):
                raise ValueError(f"bench data: figure {figure}, run {number} of {name} has no {need}")


def check_growth(figure, data):
    """Stops on a growth figure without its unit, with fewer than two sizes,
    sizes that do not grow, or a size without its series."""
    if data.get("unit") not in UNITS:
        raise ValueError(f"bench data: figure {figure} has no unit ({' or '.join(UNITS)})")
    sizes = data.get("sizes")
    if not isinstance(sizes, list) or len(sizes) < 2:
        raise ValueError(f"bench data: figure {figure} has fewer than two sizes")
    previous = 0
    for step in sizes:
        size = step.get("size") if isinstance(step, dict) else None
        if not isinstance(size, int) or isinstance(size, bool) or size <= previous:
            raise ValueError(f"bench data: figure {figure}'s sizes do not grow ({size!r} after {previous})")
        previous = size
        for name in ("zundel", "baseline"):
            check_series(figure, f"{name} at size {size:,}", step.get(name))


def check_figures(figures):
    for figure, data in figures.items():
        if figure in GROWTH:
            check_growth(figure, data)
            continue
        if figure not in SERIES:
            raise ValueError(f"bench data: no figure {figure!r} (figures: {', '.join(list(SERIES) + list(GROWTH))})")
        for name, needs in series_of(figure, data).items():
            check_series(figure, name, data.get(name), needs)


class Series:
    """A series' runs from the data, with their medians and spreads."""

    def __init__(self, data):
        self.runs = [types.SimpleNamespace(**{"events": {}, "values": {}, **run}) for run in data["runs"]]

    def median(self, key):
        return statistics.median(key(r) for r in self.runs)

    def spread(self, key):
        values = [key(r) for r in self.runs]
        return min(values), max(values)

    wall = property(lambda self: self.median(lambda r: r.wall))
    cpu = property(lambda self: self.median(lambda r: r.cpu))
    rss = property(lambda self: self.median(lambda r: r.rss_kb))

    def event(self, name):
        return self.median(lambda r: r.events[name])

    def value(self, name):
        return self.median(lambda r: r.values[name])


def with_series(figures):
    """The figures with each series as a Series (in a growth figure, each
    size's)."""
    def converted(data):
        return {key: Series(value) if isinstance(value, dict) and "runs" in value else value
                for key, value in data.items()}

    return {figure: dict(data, sizes=[converted(step) for step in data["sizes"]]) if figure in GROWTH
            else converted(data)
            for figure, data in figures.items()}
