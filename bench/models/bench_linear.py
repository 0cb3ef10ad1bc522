#!/usr/bin/python3
"""statsmodels' OLS on the data of time_linear.cpp: y on x1 .. x10,
10,000,000 records, best of 2.
Run: /usr/bin/python3 bench_linear.py"""
import time

import numpy as np
import statsmodels.api as sm

n, k = 10_000_000, 10
i = np.arange(1, n + 1, dtype=float)
X = np.column_stack([np.sin(0.7071 * i * j + j) for j in range(1, k + 1)])
y = 1 + X @ np.array([0.1 * j * (1 if j % 2 else -1) for j in range(1, k + 1)]) + np.mod(i * 0.6180339887498949, 1.0) - 0.5
Xc = sm.add_constant(X)
del X
best = None
for _ in range(2):
    start = time.perf_counter()
    m = sm.OLS(y, Xc).fit()
    _ = m.bse
    elapsed = time.perf_counter() - start
    best = elapsed if best is None else min(best, elapsed)
print(f"statsmodels OLS: {best:.3f} s (best of 2), residual SD {np.sqrt(m.scale):.9f}")
print("statsmodels coefficients:", " ".join(f"{b:.9f}" for b in m.params))
