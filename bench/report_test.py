#!/usr/bin/env python3
"""The benchmarks' page (bench/report.py) rendered from a small data set in
the form bench/run.py writes: the rows' figures and ratios, the tables'
shape, the sections that come and go with the figures measured, and the
faults in the data that must stop the page rather than show on it.

It reads the page's modules (report.py, report_data.py, report_rows.py,
report_prose.py) and the measuring side's series (measuring.py), none of
which needs tests/support.
"""

import copy
import json
import re
import unittest

import measuring
import report
import report_rows


def runs(walls, cpu=None, rss_kb=None, events=None, values=None):
    """A series: one run per wall time; the other figures the same in each run."""
    return {"runs": [dict(wall=wall, cpu=cpu if cpu is not None else wall, rss_kb=rss_kb or 10240,
                          events=dict(events or {}), values=dict(values or {})) for wall in walls]}


def sample():
    """Two runs of every figure (the medians round as the test expects)."""
    return {
        "meta": dict(runs=2, install_runs=2, machine=dict(model="Test CPU", cores=2, memory_mib=24105),
                     system="Linux 6.1", date="2026-12-15 20:04", commit="4bf7f6dff982",
                     load_before=[0.5, 0.25], load_after=[1.0, 0.75], script_seconds=123.4,
                     figure_seconds={"1": 10.0, "g1": 70.4, "g2": 300.0, "g4": 12.0}, wine_version="wine-8.0"),
        "figures": {
            "check": dict(files=2000, bytes=500_000_000, zundel=runs([0.48, 0.49], rss_kb=13619),
                          openssl=runs([0.52, 0.53], rss_kb=6042), sums=runs([1.3, 1.32])),
            "install": dict(files=2000, bytes=500_000_000, zundel=runs([1.0, 1.1]), curl=runs([1.2, 1.2])),
            "warm": dict(zundel=runs([0.3, 0.31], events={"file": 0.23}),
                         floor=runs([0.21, 0.22], events={"file": 0.2, "frame:": 0.19, "fetched:": 0.195,
                                                          "started:": 0.2}),
                         baseline=runs([0.043, 0.043], events={"file": 0.041})),
            "manifest": dict(entries=300_000, text_bytes=41_000_000, gzip_bytes=15_900_000, verify=True,
                             zundel=runs([0.73, 0.74]), baseline=runs([1.33, 1.34]),
                             phases=dict(decompress_ms=257.0, verify_ms=69.0, parse_ms=274.0)),
            "window": dict(sizes=dict(exe=2_000_000, unstripped=2_000_000, floor=200_000, dlls=["USER32.dll"],
                                      floor_dlls=["USER32.dll"], parts=[["our code", 1_500_000],
                                                                        ["libstdc++", 500_000]],
                                      operator=1_950_208, operator_roots=126_752),
                           zundel=runs([0.3, 0.3], events={"renderer:": 0.2, "exit:": 0.3}),
                           baseline=runs([0.2, 0.2], events={"renderer:": 0.19, "exit:": 0.2})),
            "hash": {"mib": 256, "chosen": "sha-extensions", "usable": ["portable", "sha-extensions"],
                     "openssl_match": {"portable": ["~0x10000A0000000000:~0x20000128", "plain x86-64 code"],
                                       "sha-extensions": [None, "SHA-extension code"]},
                     "program": runs([0.2, 0.2], values={"mb_per_s": 1600.0}),
                     "openssl": runs([0.2, 0.2], values={"mb_per_s": 1590.0}),
                     "portable": runs([0.2, 0.2], values={"mb_per_s": 296.0}),
                     "openssl-portable": runs([0.2, 0.2], values={"mb_per_s": 320.0}),
                     "sha-extensions": runs([0.2, 0.2], values={"mb_per_s": 1610.0}),
                     "openssl-sha-extensions": runs([0.2, 0.2], values={"mb_per_s": 1590.0})},
            # How cost grows: the check's cost per file grows at the largest
            # size, the install's stays, the manifest's falls (fixed costs).
            "growth-check": dict(unit="file", runs=2, sizes=[
                dict(size=200, bytes=50_000_000, zundel=runs([0.05, 0.05], cpu=0.04), baseline=runs([0.06, 0.06])),
                dict(size=2000, bytes=500_000_000, zundel=runs([0.48, 0.50], cpu=0.4), baseline=runs([0.52, 0.52])),
                dict(size=20000, bytes=5_000_000_000, zundel=runs([5.6, 5.6], cpu=4.8), baseline=runs([5.2, 5.2]))]),
            "growth-install": dict(unit="file", runs=2, target="tmpfs", sizes=[
                dict(size=200, bytes=50_000_000, zundel=runs([0.11, 0.11]), baseline=runs([0.12, 0.12])),
                dict(size=2000, bytes=500_000_000, zundel=runs([1.05, 1.05]), baseline=runs([1.2, 1.2])),
                dict(size=20000, bytes=5_000_000_000, zundel=runs([11.0, 11.0]), baseline=runs([12.0, 12.0]))]),
            "growth-manifest": dict(unit="entry", sizes=[
                dict(size=3000, text_bytes=410_000, gzip_bytes=159_000, zundel=runs([0.012, 0.012]),
                     baseline=runs([0.03, 0.03])),
                dict(size=30000, text_bytes=4_100_000, gzip_bytes=1_590_000, zundel=runs([0.08, 0.08]),
                     baseline=runs([0.14, 0.14])),
                dict(size=300000, text_bytes=41_000_000, gzip_bytes=15_900_000, zundel=runs([0.735, 0.735]),
                     baseline=runs([1.335, 1.335]))]),
            "wine-check": dict(files=2000, bytes=500_000_000, zundel=runs([1.4, 1.42]), floor=runs([0.96, 0.97]),
                               walk=runs([1.1, 1.12])),
            "wine-install": dict(zundel=runs([4.4, 4.5], rss_kb=36864), floor=runs([6.4, 6.5], rss_kb=23552),
                                 threads=runs([4.2, 4.3], rss_kb=32000)),
            "wine-warm": dict(zundel=runs([0.83, 0.84], events={"file": 0.8}),
                              floor=runs([0.66, 0.67], events={"file": 0.69})),
        },
        "notes": ["Figure w2 was measured on a busy machine."],
        "profiles": {},
    }


def cells(line):
    """A table line's cells (a pipe escaped as \\| stays inside its cell)."""
    return [c.strip() for c in re.split(r"(?<!\\)\|", line.strip())[1:-1]]


class Page(unittest.TestCase):

    def test_rows_show_the_medians_and_the_programs_ratio_to_its_baseline(self):
        lines = report.render(sample()).splitlines()
        for expected in [
            "| 1 | Warm check, wall (2,000 files, 500 MB) | 485 ms | 525 ms | `openssl dgst -sha256` via xargs | **0.92** |",
            "| 1 | Warm check, peak RSS | 13.3 MiB | 5.9 MiB | `openssl dgst -sha256` | **2.25** |",
            "| 2 | Cold install, wall (2,000 objects, 500 MB) | 1,050 ms | 1,200 ms | `curl --parallel --parallel-max 8` "
            "| **0.88** |",
            "| 3 | Warm start, to the launcher started | 230 ms | 200 ms | the floor: one process that shows the same "
            "bare window's first frame, fetches the channel document and starts the stub Java "
            "(bench/start_floor.cpp) | **1.15** (goal: at most 1.10) |",
            "| 4 | Tree manifest, wall (300,000 entries; decompress, verify, parse) | 735 ms | 1,335 ms "
            "| `gzip -dc \\| python3 json.load` | **0.55** |",
            "| 5 | Windows executable, as built | 1,953 KiB | 195 KiB | static MinGW C++ program with one message box "
            "| **10.00** |",
            # The operator's build beside the test build, when it was measured.
            "| 5 | Windows executable, an operator's build (Debian's roots; goal: at most 2,000,000 bytes) | 1,904 KiB "
            "| 195 KiB | same | **9.75** |",
            # A rate: CPU time per GB, the ratio the baseline's rate over the program's.
            "| 6 | SHA-256 in memory, CPU time per GB (the program: sha-extensions) | 625 ms (1,600 MB/s) "
            "| 629 ms (1,590 MB/s) | OpenSSL's SHA-256 (`openssl speed -evp sha256`) | **0.99** |",
            # Times of 10 s and more in seconds.
            "| w2 | Cold install under Wine, wall | 4,450 ms | 6,450 ms | `zundel-bench.exe fetch` under Wine: the same "
            "objects with the same libcurl (Schannel), 8 at a time, nothing hashed | **0.69** | 1,050 ms |",
            # Against the floor on the synchronisation's eight threads: the memory goal's row.
            "| w2 | Cold install under Wine, peak RSS, on the same threads | 36.0 MiB | 31.2 MiB | same "
            "| **1.15** (goal: at most 1.30) | not measured |",
            "| w3 | Warm start under Wine, to the launcher started | 800 ms | 690 ms | `zundel-bench-start-floor.exe` under "
            "Wine: the program's Win32 window and WGL context, first frame, the channel document fetched with libcurl "
            "(Schannel), the stub started | **1.16** (goal: at most 1.10) | 230 ms |",
        ]:
            self.assertIn(expected, lines)
        data = sample()
        del data["figures"]["window"]["sizes"]["operator"]
        self.assertNotIn("operator's build", report.render(data))
        data = sample()
        data["figures"]["wine-install"]["zundel"] = runs([12.0, 13.0])
        self.assertIn("| w2 | Cold install under Wine, wall | 12.50 s | 6,450 ms |",
                      "\n".join(report.render(data).splitlines()))

    def test_growth_rows_give_the_cost_per_unit_and_its_growth_over_the_smallest_size(self):
        page = report.render(sample())
        lines = page.splitlines()
        for expected in [
            # The smallest size is the reference: 1.00 on both sides.
            "| 1 | Warm check, 200 files, 50 MB | 50 ms | 250 µs/file | 60 ms | 300 µs/file "
            "| `openssl dgst -sha256` via xargs | **1.00** (1.00) |",
            "| 1 | Warm check, 2,000 files, 500 MB | 490 ms | 245 µs/file | 520 ms | 260 µs/file | same "
            "| **0.98** (0.87) |",
            # The largest size carries the goal; the program's cost per file grew, the baseline's fell.
            "| 1 | Warm check, 20,000 files, 5,000 MB | 5,600 ms | 280 µs/file | 5,200 ms | 260 µs/file | same "
            "| **1.12** (0.87) (goal: at most 1.50) |",
            "| 2 | Cold install, 20,000 files, 5,000 MB | 11.00 s | 550 µs/file | 12.00 s | 600 µs/file | same "
            "| **1.00** (1.00) (goal: at most 1.50) |",
            # Per entry: microseconds with two decimals below 10.
            "| 4 | Tree manifest, 3,000 entries | 12 ms | 4.00 µs/entry | 30 ms | 10.0 µs/entry "
            "| `gzip -dc \\| python3 json.load` | **1.00** (1.00) |",
            "| 4 | Tree manifest, 300,000 entries | 735 ms | 2.45 µs/entry | 1,335 ms | 4.45 µs/entry | same "
            "| **0.61** (0.45) (goal: at most 1.50) |",
        ]:
            self.assertIn(expected, lines)
        # The table's rows in order: figure 1, 2 and 4, smallest size first.
        section = lines[lines.index("## How cost grows") + 1:]
        section = section[:next(i for i, line in enumerate(section) if line.startswith("## "))]
        self.assertEqual([cells(line)[0] for line in section if re.match(r"\| \d \|", line)],
                         ["1"] * 3 + ["2"] * 3 + ["4"] * 3)
        # The prose: each size's CPU time per unit, and what the growth figures took.
        self.assertIn("CPU time per file, smallest size to largest: program 200 µs/file, 200 µs/file, 240 µs/file; "
                      "`openssl dgst` 300 µs/file, 260 µs/file, 260 µs/file.", page)
        self.assertIn("These figures took 382 s of the run.", page)
        self.assertIn("3,000 entries (410 kB of JSON), 30,000 entries (4.1 MB of JSON)", page)
        self.assertIn("into a tmpfs (/dev/shm), where figure 2 writes to the disk", page)
        # A cost that grows with the square of the size shows as such.
        data = sample()
        data["figures"]["growth-manifest"]["sizes"][2]["zundel"] = runs([12.0, 12.0])
        data["figures"]["growth-install"]["sizes"][2]["zundel"] = runs([30.0, 30.0])
        lines = report.render(data).splitlines()
        self.assertIn("| 4 | Tree manifest, 300,000 entries | 12.00 s | 40.0 µs/entry | 1,335 ms | 4.45 µs/entry | same "
                      "| **10.00** (0.45) (goal: at most 1.50) |", lines)
        self.assertIn("| 2 | Cold install, 20,000 files, 5,000 MB | 30.00 s | 1.50 ms/file | 12.00 s | 600 µs/file | same "
                      "| **2.73** (1.00) (goal: at most 1.50) |", lines)

    def test_every_table_line_has_its_header_s_cells(self):
        lines = report.render(sample()).splitlines()
        tables = 0
        for i, line in enumerate(lines):
            if line.lstrip().startswith("|---"):
                tables += 1
                width = len(cells(lines[i - 1]))
                j = i + 1
                while j < len(lines) and lines[j].lstrip().startswith("|"):
                    self.assertEqual(len(cells(lines[j])), width, lines[j])
                    j += 1
                self.assertGreater(j, i + 1, f"a table without rows under {lines[i - 1]}")
        self.assertEqual(tables, 4, "the figures, the executable's parts, how cost grows and the Wine figures")

    def test_sections_come_with_their_figures(self):
        data = sample()
        for figure in ("warm", "manifest", "window", "hash", "install", "wine-install", "wine-warm", "growth-check",
                       "growth-install", "growth-manifest"):
            del data["figures"][figure]
        data["notes"] = []
        page = report.render(data)
        self.assertEqual([cells(line)[0] for line in page.splitlines() if re.match(r"\| (w?\d) \|", line)],
                         ["1"] * 4 + ["w1"] * 5)
        self.assertIn("1. **Warm check**", page)
        self.assertNotIn("2. **Cold install**", page)
        self.assertNotIn("How cost grows", page)
        self.assertNotIn("## Notes", page)
        self.assertIn("No profiles", page)
        # The Wine table's last column: the Linux edition's figure, here not measured for w2.
        del data["figures"]["check"]
        data["figures"]["wine-install"] = sample()["figures"]["wine-install"]
        lines = [line for line in report.render(data).splitlines() if line.startswith("| w")]
        self.assertTrue(lines)
        self.assertEqual({cells(line)[-1] for line in lines}, {"not measured"})
        # Without Wine figures, no Wine section.
        for figure in ("wine-check", "wine-install"):
            del data["figures"][figure]
        self.assertNotIn("under Wine", report.render(data))

    def test_data_without_what_a_row_needs_stops_the_page(self):
        for figure, change, named in [
            ("check", lambda f: f.pop("sums"), "has no runs of sums"),
            ("install", lambda f: f.update(curl={"runs": []}), "has no runs of curl"),
            ("warm", lambda f: f["floor"]["runs"][1]["events"].pop("file"), "run 2 of floor has no events.file"),
            ("hash", lambda f: f["openssl"]["runs"][0]["values"].clear(), "run 1 of openssl has no values.mb_per_s"),
            # Each usable implementation's row needs its own series and OpenSSL's matching one.
            ("hash", lambda f: f.pop("openssl-portable"), "has no runs of openssl-portable"),
            ("hash", lambda f: f["usable"].append("avx2"), "has no runs of avx2"),
            ("wine-check", lambda f: f["zundel"]["runs"][0].update(wall=None), "run 1 of zundel has no wall"),
            # A growth figure: each size's two series, a unit, at least two sizes, and growing.
            ("growth-check", lambda f: f["sizes"][1].pop("baseline"), "has no runs of baseline at size 2,000"),
            ("growth-check", lambda f: f["sizes"][2]["zundel"]["runs"][0].pop("cpu"),
             "run 1 of zundel at size 20,000 has no cpu"),
            ("growth-install", lambda f: f["sizes"].reverse(), "sizes do not grow (2000 after 20000)"),
            ("growth-install", lambda f: f["sizes"][1].update(size=200), "sizes do not grow (200 after 200)"),
            ("growth-manifest", lambda f: f.pop("unit"), "has no unit"),
            ("growth-manifest", lambda f: f.update(sizes=f["sizes"][:1]), "has fewer than two sizes"),
        ]:
            with self.subTest(named):
                data = sample()
                change(data["figures"][figure])
                with self.assertRaisesRegex(ValueError, re.escape(f"figure {figure}") + ".*" + re.escape(named)):
                    report.render(data)
        data = sample()
        data["figures"]["start"] = copy.deepcopy(data["figures"]["warm"])
        with self.assertRaisesRegex(ValueError, "no figure 'start'"):
            report.render(data)
        with self.assertRaisesRegex(ValueError, 'row 1 "Warm check" has no baseline figure'):
            report_rows.table_lines([report_rows.row("1", "Warm check", 0.5, None, "time", "openssl")])

    def test_the_measuring_side_s_data_renders_after_its_trip_through_json(self):
        """What measuring.py's Series.data writes is what report.py reads."""
        def series(walls, events=None, output=None):
            s = measuring.Series("s")
            for wall in walls:
                s.add(measuring.Run(wall, wall / 2, 20480, 0, dict(events or {}), list(output or [])))
            return s
        data = sample()
        data["figures"]["warm"]["zundel"] = series([0.3, 0.32], events={"file": 0.25}).data()
        data["figures"]["hash"]["program"] = series([0.2, 0.2], output=["mb_per_s=1600.0"]).data(
            mb_per_s=measuring.throughput)
        data["figures"]["hash"]["openssl"] = series([0.2, 0.2], output=["+F:1:sha256:1590000000.0"]).data(
            mb_per_s=measuring.throughput)
        lines = report.render(json.loads(json.dumps(data))).splitlines()
        self.assertIn("| 3 | Warm start, CPU | 155 ms | 215 ms | the floor | **0.72** |", lines)
        self.assertIn("| 3 | Warm start, peak RSS | 20.0 MiB | 10.0 MiB | the floor | **2.00** |", lines)
        self.assertTrue(any(line.startswith("| 6 | SHA-256 in memory, CPU time per GB (the program: sha-extensions) "
                                            "| 625 ms (1,600 MB/s) | 629 ms (1,590 MB/s) |") for line in lines), lines)


if __name__ == "__main__":
    unittest.main(verbosity=2)
