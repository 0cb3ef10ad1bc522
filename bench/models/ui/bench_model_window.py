#!/usr/bin/python3
"""statsmodels' Logit on the data of bench_model_window.cpp: yb on x1 .. x10,
1,000,000 records (no interaction), best of 3, with the fit's standard errors.
Run: /usr/bin/python3 bench_model_window.py"""
import time

import numpy as np
import statsmodels.api as sm

n, k = 1_000_000, 10
i = np.arange(1, n + 1, dtype=float)
X = np.column_stack([np.sin(0.7071 * i * j + j) for j in range(1, k + 1)])
eta = -0.2 + X @ np.array([0.1 * j * (1 if j % 2 else -1) for j in range(1, k + 1)]) + 0.3 * X[:, 0] * X[:, 1]
u = np.mod(i * 0.6180339887498949, 1.0)
yb = (u < 1 / (1 + np.exp(-eta))).astype(float)
Xc = sm.add_constant(X)
best = None
for _ in range(3):
    start = time.perf_counter()
    m = sm.Logit(yb, Xc).fit(disp=0)
    se = m.bse
    elapsed = time.perf_counter() - start
    best = elapsed if best is None else min(best, elapsed)
print(f"statsmodels Logit: {best:.3f} s (best of 3), logLik {m.llf:.6f}")
print("statsmodels coefficients:", " ".join(f"{b:.6f}" for b in m.params))
