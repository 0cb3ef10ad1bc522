#!/bin/sh
# SipHash-2-4 reference values for the hash-table tests, from OpenSSL's
# SIPHASH MAC (8-byte output, printed least significant byte first).
set -e
t=$(mktemp -d)
printf '' > "$t/empty"
printf 'abc' > "$t/abc"
python3 -c "import struct,sys; sys.stdout.buffer.write(struct.pack('<d', 1.0))" > "$t/one"
python3 -c "import sys; sys.stdout.buffer.write(bytes(range(15)))" > "$t/m15"
for f in empty abc one; do
  printf '%s zero key: ' "$f"
  openssl mac -macopt hexkey:00000000000000000000000000000000 -macopt size:8 -in "$t/$f" SIPHASH
done
printf 'bytes 00..0e key 00..0f: '
openssl mac -macopt hexkey:000102030405060708090a0b0c0d0e0f -macopt size:8 -in "$t/m15" SIPHASH
rm -r "$t"
