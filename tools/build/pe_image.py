"""Reading a 64-bit Windows program (PE32+): its headers, its data
directories, its sections, the DLLs it imports and the strings of its
version resource. Enough for the build's post-link step, the signing script
and the tests that check what the linker made; not a general PE reader.

    pe_image.py version-string PROGRAM NAME
        prints the version resource's string NAME (ProductName, say);
        exit status 1 when the program has none
"""

import struct
import sys

IMPORT_DIRECTORY = 1
RESOURCE_DIRECTORY = 2
RT_VERSION = 16
LOAD_CONFIG_DIRECTORY = 10
DELAY_IMPORT_DIRECTORY = 13

# IMAGE_LOAD_CONFIG_DIRECTORY64: Size at 0, DependentLoadFlags at 78.
LOAD_CONFIG_MIN_SIZE_WITH_DEPENDENT_FLAGS = 80
DEPENDENT_LOAD_FLAGS_OFFSET = 78
LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x800


class PeError(Exception):
    pass


class Section:
    def __init__(self, name, virtual_address, virtual_size, raw_offset, raw_size):
        self.name = name
        self.virtual_address = virtual_address
        self.virtual_size = virtual_size
        self.raw_offset = raw_offset
        self.raw_size = raw_size


class PeImage:
    """A PE32+ image held in memory (`data`, a bytearray that may be changed
    and written back)."""

    def __init__(self, data):
        self.data = bytearray(data)
        if self.data[:2] != b"MZ":
            raise PeError("no MZ header")
        pe = struct.unpack_from("<I", self.data, 0x3C)[0]
        if self.data[pe:pe + 4] != b"PE\0\0":
            raise PeError("no PE signature")
        coff = pe + 4
        sections, = struct.unpack_from("<H", self.data, coff + 2)
        optional_size, = struct.unpack_from("<H", self.data, coff + 16)
        self.optional = coff + 20
        magic, = struct.unpack_from("<H", self.data, self.optional)
        if magic != 0x20B:
            raise PeError("not a 64-bit image (optional header magic %#x)" % magic)
        self.image_base, = struct.unpack_from("<Q", self.data, self.optional + 24)
        self.checksum_offset = self.optional + 64
        self.directory_count, = struct.unpack_from("<I", self.data, self.optional + 108)
        self.directories = self.optional + 112
        self.sections = []
        table = self.optional + optional_size
        for i in range(sections):
            at = table + 40 * i
            name = bytes(self.data[at:at + 8]).rstrip(b"\0").decode("ascii", "replace")
            vsize, vaddr, rsize, roffset = struct.unpack_from("<IIII", self.data, at + 8)
            self.sections.append(Section(name, vaddr, vsize, roffset, rsize))

    # -- addresses

    def offset_of(self, rva, length=1):
        """The file offset of `length` bytes at `rva`, which must lie in one
        section's data in the file."""
        for s in self.sections:
            if s.virtual_address <= rva and rva + length <= s.virtual_address + min(s.virtual_size, s.raw_size):
                return s.raw_offset + rva - s.virtual_address
        raise PeError("address %#x (%d bytes) is in no section's file data" % (rva, length))

    def u16(self, rva):
        return struct.unpack_from("<H", self.data, self.offset_of(rva, 2))[0]

    def u32(self, rva):
        return struct.unpack_from("<I", self.data, self.offset_of(rva, 4))[0]

    def c_string(self, rva):
        at = self.offset_of(rva)
        end = self.data.index(b"\0", at)
        return bytes(self.data[at:end]).decode("ascii")

    # -- data directories

    def directory(self, index):
        """(rva, size) of data directory `index`; (0, 0) where the header has none."""
        if index >= self.directory_count:
            return 0, 0
        return struct.unpack_from("<II", self.data, self.directories + 8 * index)

    def set_directory(self, index, rva, size):
        if index >= self.directory_count:
            raise PeError("the optional header has no data directory %d" % index)
        struct.pack_into("<II", self.data, self.directories + 8 * index, rva, size)

    # -- imports

    def imported_dlls(self):
        """The names of the DLLs in the import directory, in its order."""
        rva, _ = self.directory(IMPORT_DIRECTORY)
        names = []
        while rva:
            name_rva = self.u32(rva + 12)
            if name_rva == 0 and self.u32(rva) == 0:
                break
            names.append(self.c_string(name_rva))
            rva += 20
        return names

    # -- the version resource

    def _resource_entries(self, base, offset):
        """(id or None, offset, is_directory) of the resource directory at `offset`."""
        named, ids = struct.unpack_from("<HH", self.data, self.offset_of(base + offset + 12, 4))
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", self.data, self.offset_of(base + offset + 16 + 8 * i, 8))
            yield (None if name & 0x80000000 else name), target & 0x7FFFFFFF, bool(target & 0x80000000)

    def version_resource(self):
        """The bytes of the first RT_VERSION resource, or None."""
        base, size = self.directory(RESOURCE_DIRECTORY)
        if not base or not size:
            return None
        # Three levels: the type (RT_VERSION), then the first name, then the
        # first language, whose entry holds the data's address and size.
        offset = next((o for i, o, d in self._resource_entries(base, 0) if i == RT_VERSION and d), None)
        for leaf in (False, True):
            if offset is None:
                return None
            offset = next((o for _, o, d in self._resource_entries(base, offset) if d != leaf), None)
        if offset is None:
            return None
        data_rva, data_size = struct.unpack_from("<II", self.data, self.offset_of(base + offset, 8))
        at = self.offset_of(data_rva, data_size)
        return bytes(self.data[at:at + data_size])

    def version_strings(self):
        """{name: text} of the version resource's StringFileInfo (the first
        string table), or {}."""
        resource = self.version_resource()
        if not resource:
            return {}
        for key, _, children, end in _version_blocks(resource, 0, len(resource)):
            if key != "VS_VERSION_INFO":
                continue
            for info, _, tables, info_end in _version_blocks(resource, children, end):
                if info != "StringFileInfo":
                    continue
                for _, _, strings, table_end in _version_blocks(resource, tables, info_end):
                    return {name: value.decode("utf-16-le").rstrip("\0")
                            for name, value, _, _ in _version_blocks(resource, strings, table_end)}
        return {}

    # -- checksum

    def checksum(self):
        """The optional header's CheckSum as Windows computes it (the field
        itself counted as zero)."""
        data = bytes(self.data)
        if len(data) % 2:
            data += b"\0"
        total = 0
        skip = self.checksum_offset
        for i in range(0, len(data), 2):
            if skip <= i < skip + 4:
                continue
            total += data[i] | (data[i + 1] << 8)
            total = (total & 0xFFFF) + (total >> 16)
        total = (total & 0xFFFF) + (total >> 16)
        return (total + len(self.data)) & 0xFFFFFFFF

    def update_checksum(self):
        """Recomputes the CheckSum when the image has one (MinGW-w64 leaves it zero)."""
        stored, = struct.unpack_from("<I", self.data, self.checksum_offset)
        if stored:
            struct.pack_into("<I", self.data, self.checksum_offset, self.checksum())


def _align4(offset):
    return (offset + 3) & ~3


def _version_blocks(data, offset, end):
    """The blocks of a version resource between `offset` and `end`: (key,
    value bytes, offset of the children, end of the block). Each block is
    wLength, wValueLength, wType, the key (UTF-16, NUL-terminated), padding
    to 4 bytes, the value (wValueLength characters of text when wType is 1,
    bytes otherwise), padding, then the children."""
    while offset + 6 <= end:
        length, value_length, kind = struct.unpack_from("<HHH", data, offset)
        if length < 6 or offset + length > end:
            return
        key_end = offset + 6
        while key_end + 1 < offset + length and data[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = data[offset + 6:key_end].decode("utf-16-le", "replace")
        value_start = _align4(key_end + 2)
        value_size = value_length * 2 if kind == 1 else value_length
        children = _align4(value_start + value_size)
        yield key, data[value_start:value_start + value_size], children, offset + length
        offset = _align4(offset + length)


def read(path):
    with open(path, "rb") as f:
        return PeImage(f.read())


def main(argv):
    if len(argv) != 4 or argv[1] != "version-string":
        print("usage: pe_image.py version-string PROGRAM NAME", file=sys.stderr)
        return 2
    try:
        text = read(argv[2]).version_strings().get(argv[3])
    except (OSError, PeError, struct.error, ValueError) as e:
        print(f"pe_image.py: {argv[2]}: {e}", file=sys.stderr)
        return 1
    if text is None:
        print(f"pe_image.py: {argv[2]}: no version string {argv[3]}", file=sys.stderr)
        return 1
    print(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
