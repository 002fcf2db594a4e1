#!/usr/bin/env python3
"""Points a Windows program's load configuration entry at its
_load_config_used structure.

    set_load_config.py PROGRAM MAP

GNU ld (2.40) leaves data directory 10 of the optional header empty even
when the program defines _load_config_used, so Windows never reads the
structure. This step, run after each link, takes the structure's address from
the linker's map (which holds it also when the program has no symbol table),
checks that the bytes there are a load configuration that carries
DependentLoadFlags (its Size field, read from the file, covers them) set to
LOAD_LIBRARY_SEARCH_SYSTEM32, and writes the entry: the structure's relative address and its Size. A CheckSum
in the header is recomputed. Running it again changes nothing.

Exit status 0 on success; 1, with the reason, when the map names no
structure or the file does not hold one where the map says.
"""

import os
import re
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pe_image  # noqa: E402

SYMBOL = re.compile(r"^\s+0x([0-9a-fA-F]+)\s+_load_config_used\s*$")


def structure_address(map_path):
    with open(map_path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = SYMBOL.match(line)
            if m:
                return int(m.group(1), 16)
    raise pe_image.PeError(f"{map_path} names no _load_config_used")


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    program, map_path = argv[1], argv[2]
    try:
        image = pe_image.read(program)
        rva = structure_address(map_path) - image.image_base
        size = image.u32(rva)
        if size < pe_image.LOAD_CONFIG_MIN_SIZE_WITH_DEPENDENT_FLAGS:
            raise pe_image.PeError(f"the load configuration at {rva:#x} is {size} bytes, too short for "
                                   "DependentLoadFlags")
        image.offset_of(rva, size)  # all of it in the file
        flags = image.u16(rva + pe_image.DEPENDENT_LOAD_FLAGS_OFFSET)
        if flags != pe_image.LOAD_LIBRARY_SEARCH_SYSTEM32:
            raise pe_image.PeError(f"the load configuration's DependentLoadFlags are {flags:#x}, not "
                                   f"LOAD_LIBRARY_SEARCH_SYSTEM32")
        if image.directory(pe_image.LOAD_CONFIG_DIRECTORY) == (rva, size):
            return 0
        image.set_directory(pe_image.LOAD_CONFIG_DIRECTORY, rva, size)
        image.update_checksum()
    except (OSError, pe_image.PeError, struct.error) as e:
        print(f"set_load_config.py: {program}: {e}", file=sys.stderr)
        return 1
    temporary = program + ".load-config"
    with open(temporary, "wb") as f:
        f.write(image.data)
    os.chmod(temporary, os.stat(program).st_mode)
    os.replace(temporary, program)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
