# Reference hues: five passes of djb2 (64-bit wrap-around) modulo 1024, and
# the 10-byte hashing key of a double.  Run: python3 hue.py
import struct

def hue_for_bytes(b):
    h = 5381
    for _ in range(5):
        for c in b:
            h = (h * 33 + c) % 2**64
    return h % 1024

def number_key(x):
    k = bytearray(struct.pack('<d', x))
    extra = []
    for g in range(2):
        collected = 0
        for j in range(4):
            collected |= ((k[g * 4 + j] >> j) & 1) << j
            k[g * 4 + j] |= 1 << j
        extra.append(240 + collected)
    return bytes(k) + bytes(extra)

for s in ["", "a", "abc", "Female", "Male"]:
    print("string %r %d/1024" % (s, hue_for_bytes(s.encode())))
for x in [1.0, 2.0, -1.5, 1e300, float('nan')]:
    k = number_key(x)
    print("number %r key %s hue %d/1024" % (x, list(k), hue_for_bytes(k)))
