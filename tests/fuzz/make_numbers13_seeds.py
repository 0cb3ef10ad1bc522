#!/usr/bin/python3
# Seeds of the numbers13 fuzz target from the Numbers '13 fixtures: every
# object file as stored (first byte 0) and decompressed (first byte 1).
#
#   /usr/bin/python3 tests/fuzz/make_numbers13_seeds.py
import glob
import hashlib
import os
import struct
import zipfile

import snappy

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, '..', 'fixtures', 'numbers13')
OUT = os.path.join(HERE, 'corpus', 'numbers13')


def decompress(stored):
    out, at = b'', 0
    while at + 4 < len(stored):
        word, = struct.unpack_from('<I', stored, at)
        length = word >> 8
        out += snappy.uncompress(stored[at + 4:at + 4 + length])
        at += 4 + length
    return out


os.makedirs(OUT, exist_ok=True)
for name in ('kinds.numbers', 'sheets.numbers', 'popup-index.numbers', 'cell-past-row.numbers'):
    with zipfile.ZipFile(os.path.join(FIXTURES, name)) as z:
        for entry in z.namelist():
            stored = z.read(entry)
            for seed in (b'\0' + stored, b'\1' + decompress(stored)):
                with open(os.path.join(OUT, hashlib.sha1(seed).hexdigest()), 'wb') as f:
                    f.write(seed)
