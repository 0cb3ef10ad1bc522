# The table of time_save.cpp with pandas: to_pickle, then read_pickle and a
# sum of every value. Prints name, seconds, checksum and the file's size.
#   python3 bench_save.py N folder
import os, sys, time
import numpy as np
import pandas as pd

n = int(sys.argv[1]) if len(sys.argv) > 1 else 10_000_000
path = os.path.join(sys.argv[2] if len(sys.argv) > 2 else ".", "bench.pkl")
i = np.arange(n, dtype=np.uint64)
base = ((i % 1000003) * (2654435761 % 1000003)) % 1000003
df = pd.DataFrame({f"x{c}": ((base + (c * 40503) % 1000003) % 1000003) / 1000003.0 for c in range(1, 11)})
start = time.perf_counter()
df.to_pickle(path)
saved = time.perf_counter() - start
size = os.path.getsize(path)
print(f"save {saved:.4f} {df.to_numpy().sum(dtype=np.float64):.6f} {size}")
del df
start = time.perf_counter()
back = pd.read_pickle(path)
total = sum(float(back[c].sum()) for c in back.columns)
print(f"reopen_and_read {time.perf_counter() - start:.4f} {total:.6f} {size}")
os.remove(path)
