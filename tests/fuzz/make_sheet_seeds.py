#!/usr/bin/python3
# Seeds of the xls, xlsx and numbers09 fuzz targets from the workbook
# fixtures (tests/fixtures/sheets): every file whole (first byte 0) and, for
# the harness to wrap again (first byte 1), the "Workbook" stream of each
# .xls file and the parts the importers read of each zip package, as
# NUL-separated "name\ncontents" entries (fuzz_zip.h).
#
#   /usr/bin/python3 tests/fuzz/make_sheet_seeds.py
import glob
import hashlib
import os
import struct
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, '..', 'fixtures', 'sheets')
# A zip bomb by design: each run would inflate 20 MB.
LEFT_OUT = {'bomb.xlsx'}


def compound_stream(data, wanted):
    """The named stream of a compound file (the FAT and mini FAT followed
    from the header; small files only: no DIFAT sectors)."""
    sector = 1 << struct.unpack_from('<H', data, 0x1E)[0]
    mini = 1 << struct.unpack_from('<H', data, 0x20)[0]
    first_dir, = struct.unpack_from('<I', data, 0x30)
    cutoff, first_minifat, _ = struct.unpack_from('<III', data, 0x38)
    fat_sectors = [s for s in struct.unpack_from('<109I', data, 0x4C) if s < 0xFFFFFFFA]

    def at(s):
        return 512 + s * sector

    fat = []
    for s in fat_sectors:
        fat += struct.unpack_from('<%dI' % (sector // 4), data, at(s))

    def chain(start, table):
        while start < 0xFFFFFFFA:
            yield start
            start = table[start]

    def read(start):
        return b''.join(data[at(s):at(s) + sector] for s in chain(start, fat))

    directory = read(first_dir)
    entries = []
    for i in range(len(directory) // 128):
        e = directory[i * 128:(i + 1) * 128]
        length, = struct.unpack_from('<H', e, 0x40)
        name = e[:max(length - 2, 0)].decode('utf-16-le')
        start, size = struct.unpack_from('<II', e, 0x74)
        entries.append((name, e[0x42], start, size))
    root = read(entries[0][2])
    minifat = struct.unpack('<%dI' % (len(read(first_minifat)) // 4), read(first_minifat)) \
        if first_minifat < 0xFFFFFFFA else ()
    for name, kind, start, size in entries:
        if kind != 2 or name != wanted:
            continue
        if size < cutoff:
            return b''.join(root[s * mini:(s + 1) * mini] for s in chain(start, minifat))[:size]
        return read(start)[:size]
    return None


def parts(path):
    """The entries an importer reads: XML parts and relationships, without
    themes and properties."""
    with zipfile.ZipFile(path) as z:
        return [(i.filename, z.read(i)) for i in z.infolist()
                if not i.filename.startswith(('docProps/', 'xl/theme/', '_rels/', '['))]


def write(target, seed):
    out = os.path.join(HERE, 'corpus', target)
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, hashlib.sha1(seed).hexdigest()), 'wb') as f:
        f.write(seed)


for target, pattern in (('xls', '*.xls'), ('xlsx', '*.xlsx'), ('numbers09', '*.numbers')):
    for path in sorted(glob.glob(os.path.join(FIXTURES, pattern))):
        if os.path.basename(path) in LEFT_OUT:
            continue
        with open(path, 'rb') as f:
            data = f.read()
        write(target, b'\0' + data)
        if target == 'xls':
            try:
                stream = compound_stream(data, 'Workbook')
            except (struct.error, IndexError, UnicodeDecodeError):
                stream = None  # a damaged fixture: whole only
            if stream:
                write(target, b'\1' + stream)
        elif zipfile.is_zipfile(path):
            try:
                entries = parts(path)
            except zipfile.BadZipFile:
                entries = None  # a damaged fixture: whole only
            if entries:
                write(target, b'\1' + b'\0'.join(name.encode() + b'\n' + body for name, body in entries))
