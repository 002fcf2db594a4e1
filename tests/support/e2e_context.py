"""The context of one end-to-end script's run: what the distribution, the
editions and the checks are made from. The build's paths (the program, the
stand-in Java program, the publisher, the build's key and certificate
material, tools/serve, the runner e2e_run.exe), the edition and its Wine
prefix, the server's port and the work directory.

e2e_harness.run_suite makes it from the script's arguments; the
distribution (distribution.py), the editions (e2e_editions.py) and the
checks (e2e_runs.py) take it as an argument.
"""

import os
import re


class Context:
    def __init__(self, args, wine=None):
        self.args = args  # the script's arguments, its own ones too
        self.edition = args.edition  # "linux" or "windows"
        self.program = args.program
        self.stub_java = args.stub_java
        self.publish = args.publish
        self.material = args.material  # the build tree's e2e directory: keys, certificates
        self.serve = args.serve
        self.port = args.port
        self.work = args.work
        self.runner = args.runner
        self.version_text = args.version_text
        self.wine = wine  # the throwaway WinePrefix of a Windows run, else None
        # A log entry's first line: group 1 its time, group 2 its text after
        # the build's version.
        self.log_line = re.compile(r"^\[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) UTC\] " + re.escape(args.version_text)
                                   + r" (.*)$")

    @property
    def windows(self):
        return self.edition == "windows"

    def material_file(self, name):
        return os.path.join(self.material, name)
