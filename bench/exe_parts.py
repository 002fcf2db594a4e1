"""What the Windows executable is made of, read from the link map that the
build writes beside it (Quorvane.map, GNU ld's -Map).

Every input section that the linker placed in the image (code, read-only and
writable data, unwind tables, resources; not debug sections, not .bss, which
takes no room in the file) is counted once, under the part its object file
belongs to.
"""

import collections
import re

# (part, test on the object file's path as the map names it), first match wins.
PARTS = [
    ("version resource and icon", lambda o: o.endswith(".res")),
    ("our code", lambda o: re.search(r"libzundel_(?!imgui|assets)\w+\.a|zundel_app\.dir", o)),
    ("fonts and pictures", lambda o: "libzundel_assets.a" in o),
    # The only library built for link-time optimisation: what comes out of that
    # step is its code.
    ("Dear ImGui", lambda o: "libzundel_imgui.a" in o or ".ltrans" in o),
    ("libcurl", lambda o: "libcurl.a" in o),
    ("libsodium", lambda o: "libsodium.a" in o),
    ("zlib", lambda o: "libz.a" in o),
    ("libstdc++", lambda o: "libstdc++" in o or "libsupc++" in o),
    ("C run-time, libgcc, winpthreads", lambda o: re.search(r"libgcc|libmingw|libmsvcrt|libucrt|libwinpthread|crt\w*\.o", o)),
]

# The part that holds the embedded trusted roots.
ROOTS = "embedded roots (compressed)"

_ONE_LINE = re.compile(r"^ (\.\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")
_NAME_ONLY = re.compile(r"^ (\.\S+)$")
_CONTINUED = re.compile(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")


def _placed_sections(text):
    """(section, size, object) for each input section of the memory map."""
    lines = text.split("\n")
    try:
        start = lines.index("Linker script and memory map")
    except ValueError:
        return
    for i in range(start + 1, len(lines)):
        line = lines[i]
        m = _ONE_LINE.match(line)
        if m:
            yield m.group(1), int(m.group(3), 16), m.group(4)
            continue
        m = _NAME_ONLY.match(line)
        if m and i + 1 < len(lines):
            n = _CONTINUED.match(lines[i + 1])
            if n:
                yield m.group(1), int(n.group(2), 16), n.group(3)


def parts(map_path):
    """Bytes per part, largest first, as a list of (part, bytes)."""
    with open(map_path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    sizes = collections.Counter()
    for section, size, obj in _placed_sections(text):
        if section.startswith((".debug", ".zdebug", ".bss")) or size == 0:
            continue
        if "trusted_roots_gzip.cpp" in obj and section.startswith(".rdata"):
            sizes[ROOTS] += size
            continue
        for name, test in PARTS:
            if test is not None and test(obj):
                sizes[name] += size
                break
        else:
            sizes["other system libraries"] += size
    return sizes.most_common()
