#!/usr/bin/env python3
"""DLLs planted in the download folder: the Windows program must load none.

    planting_test.py (the same arguments as e2e_test.py, Windows edition)
                     --planted DIR --pe-tools DIR

Windows looks for a DLL that is not one of its KnownDLLs in the program's own
folder first, and the program is run from the user's download folder, where
anyone who can drop a file can drop a DLL named like a system one. Here:

- The program's file: its import table names only KnownDLLs, and its load
  configuration is there and carries DependentLoadFlags =
  LOAD_LIBRARY_SEARCH_SYSTEM32 (read with tools/build/pe_image.py).
- A first run from a clean download folder, with Wine's loader tracing
  every DLL load (+pid,+loaddll): each DLL that the program's processes (the
  downloaded copy and the installed copy it hands over to) load comes from
  the system directory, and each of them that is not a KnownDLL must be one
  of the planted DLLs below, so that the planting covers what the program
  really loads.
- The control: a program that imports version.dll statically
  (--planting-control) loads the planted one from beside itself, so the
  planting catches what it is meant to.
- The planted DLLs (--planted, tests/stubs/planted_dll.c: each exports what
  its namesake exports and leaves a mark file beside itself when loaded) in
  the download folder of a fresh profile, with the load order Windows uses
  for such names (WINEDLLOVERRIDES=NAME=n,b: a DLL file found on the search
  path first): a first run from there and a run of the downloaded copy
  itself (TOLVAR_SETTLED set, so the whole run, window and downloads
  included, happens in the download folder) both start the launcher, and no
  mark is written.

What Wine cannot show: Windows' own KnownDLLs (Wine maps its system DLLs
from the system directory either way), and DependentLoadFlags, which Wine's
loader does not read; the static import table is checked instead.
"""

import os
import re
import shutil
import subprocess
import sys
import unittest

import e2e_harness as base
from e2e_editions import make_edition
from e2e_runs import ProgramRuns
from e2e_support import file_bytes

PLANTED = None  # the directory of the planted DLLs
pe_image = None  # tools/build/pe_image.py, imported in main()

# KnownDLLs of Windows 10 and 11 (HKLM\SYSTEM\CurrentControlSet\Control\
# Session Manager\KnownDLLs), which the loader maps from its own list and
# never looks for in a folder, and ntdll, which every process has.
KNOWN_DLLS = {
    "advapi32.dll", "clbcatq.dll", "combase.dll", "comdlg32.dll", "coml2.dll", "difxapi.dll", "gdi32.dll",
    "gdiplus.dll", "imagehlp.dll", "imm32.dll", "kernel32.dll", "msctf.dll", "msvcrt.dll", "normaliz.dll",
    "nsi.dll", "ole32.dll", "oleaut32.dll", "psapi.dll", "rpcrt4.dll", "sechost.dll", "setupapi.dll",
    "shcore.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "wldap32.dll", "ws2_32.dll", "ntdll.dll",
}

# What Wine loads in every process before the program's own code runs, as
# the system DLLs it imports from (kernel32, msvcrt) import them: Wine's
# builds of those import these, Windows' do not (kernelbase and ucrtbase are
# Wine's kernel32's and msvcrt's; win32u, zlib1 and the drivers are loaded by
# Wine's user32 and gdi32, which Windows maps as KnownDLLs with their
# imports). They come from the system directory in the traced run all the
# same; planting them would test Wine's loader, not the program.
WINE_OWN = {"kernelbase.dll", "ucrtbase.dll", "win32u.dll", "zlib1.dll", "winex11.drv"}

LOADED = re.compile(r'^([0-9a-f]+):[0-9a-f]+:trace:loaddll:\w+ Loaded L"(.*)" at [0-9A-Fa-f]+: (\w+)')


def loads_by_process(output):
    """{pid: [(path, kind)]} from Wine's +pid,+loaddll trace."""
    loads = {}
    for line in output.splitlines():
        m = LOADED.match(line)
        if m:
            path = m.group(2).replace("\\\\", "\\")
            loads.setdefault(m.group(1), []).append((path, m.group(3)))
    return loads


def program_loads(output):
    """The DLLs that the program's own processes loaded: [(path, kind)]."""
    found = []
    for loads in loads_by_process(output).values():
        if any(path.lower().endswith("\\quorvane.exe") for path, _ in loads):
            found += [(path, kind) for path, kind in loads if not path.lower().endswith(".exe")]
    return found


def edition(context, name):
    """A profile whose runs start in its download folder, as a double click
    there starts them."""
    e = make_edition(context, name)
    e.wine_env = {}
    e.start_in_downloads = True
    return e


class Planting(ProgramRuns, unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.serve_version_1(base.context())
        cls.e = edition(cls.context, "traced")
        cls.planted = sorted(f for f in os.listdir(PLANTED) if f.lower().endswith(".dll"))

    def test_1_imports_only_known_dlls_and_carries_dependent_load_flags(self):
        image = pe_image.read(self.context.program)
        imported = [name.lower() for name in image.imported_dlls()]
        self.assertTrue(imported, "the import table names the DLLs the program starts with")
        self.assertEqual([name for name in imported if name not in KNOWN_DLLS], [],
                         "only KnownDLLs are imported statically")
        rva, size = image.directory(pe_image.LOAD_CONFIG_DIRECTORY)
        self.assertNotEqual(rva, 0, "the optional header points at a load configuration")
        self.assertGreaterEqual(image.u32(rva), pe_image.LOAD_CONFIG_MIN_SIZE_WITH_DEPENDENT_FLAGS)
        self.assertEqual(size, image.u32(rva), "the entry's size is the structure's")
        self.assertEqual(image.u16(rva + pe_image.DEPENDENT_LOAD_FLAGS_OFFSET),
                         pe_image.LOAD_LIBRARY_SEARCH_SYSTEM32)

    def test_2_every_dll_comes_from_the_system_directory(self):
        e = self.e
        e.wine_env = {"WINEDEBUG": "+pid,+loaddll"}
        run = self.run_program(e.download(), expect_success=True)
        self.check_started(run, 1, settled=True)
        output = file_bytes(e.output).decode("utf-8", "replace")
        loads = program_loads(output)
        self.assertTrue(loads, "Wine traced the program's loads")
        system = "c:\\windows\\system32\\"
        self.assertEqual([path for path, _ in loads if not path.lower().startswith(system)], [],
                         "a DLL from outside the system directory")
        names = {path.lower()[len(system):] for path, _ in loads}
        uncovered = sorted(names - KNOWN_DLLS - WINE_OWN - {p.lower() for p in self.planted}
                           - {n for n in names if "\\" in n})
        self.assertEqual(uncovered, [], "DLLs the program loads that the planting test does not plant "
                                        "(add them to tests/e2e/CMakeLists.txt)")

    def plant(self, e):
        for name in self.planted:
            shutil.copyfile(os.path.join(PLANTED, name), os.path.join(e.downloads, name))
        stems = ",".join(os.path.splitext(name)[0] for name in self.planted)
        e.wine_env = {"WINEDLLOVERRIDES": self.context.wine.env["WINEDLLOVERRIDES"] + f";{stems}=n,b"}

    def marks(self, e):
        return sorted(f for f in os.listdir(e.downloads) if f.lower().endswith(".loaded"))

    def test_3_planted_dlls_are_never_loaded(self):
        for settled in (False, True):
            with self.subTest(settled=settled):
                e = edition(self.context, "planted-settled" if settled else "planted")
                self.plant(e)
                e.settled = settled
                run = self.run_program(e.download(), expect_success=True, e=e)
                self.assertIsNotNone(run.started, "the launcher started")
                self.assertEqual(run.log, [])
                self.assertEqual(self.marks(e), [], "planted DLLs were loaded")
                self.assertEqual(os.path.exists(e.installed), not settled)

    def test_4_the_planting_catches_a_program_that_imports_from_the_folder(self):
        # The control: a program that imports version.dll statically, as the
        # Windows program did, loads the planted one, and its mark appears.
        e = edition(self.context, "planted-control")
        self.plant(e)
        control = os.path.join(e.downloads, "control.exe")
        shutil.copyfile(self.context.args.planting_control, control)
        env = dict(self.context.wine.env, **e.wine_env)
        result = subprocess.run(["wine", self.context.wine.windows_path(control)], env=env, cwd=e.dir,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        self.assertEqual(result.returncode, 0)
        self.assertEqual([m.lower() for m in self.marks(e)], ["version.dll.loaded"])


def main():
    global PLANTED, pe_image
    parser = base.argument_parser()
    parser.add_argument("--planted", required=True)
    parser.add_argument("--pe-tools", required=True)
    parser.add_argument("--planting-control", required=True,
                        help="a program that imports version.dll statically")
    args, rest = parser.parse_known_args()
    if args.edition != "windows":
        print("planting_test.py: the Windows edition only", file=sys.stderr)
        sys.exit(2)
    PLANTED = args.planted
    sys.path.insert(0, args.pe_tools)
    import pe_image as module
    pe_image = module
    base.run_suite("planting", args, rest)


if __name__ == "__main__":
    main()
