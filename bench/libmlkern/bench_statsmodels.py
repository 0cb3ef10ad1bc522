#!/usr/bin/python3
"""statsmodels' GLM (IRLS) on the data of bench_libmlkern: logit and Poisson,
1,000,000 rows, a constant and nine covariates (the formula of bench_glm.R).
Run: /usr/bin/python3 bench_statsmodels.py"""
import time

import numpy as np
import statsmodels.api as sm
from scipy.stats import poisson

n, k = 1_000_000, 9
i = np.arange(1, n + 1, dtype=float)
X = np.column_stack([np.sin(0.7071 * i * j + j) for j in range(1, k + 1)])
eta = -0.2 + X @ np.array([0.1 * j * (1 if j % 2 else -1) for j in range(1, k + 1)])
mu = np.exp(0.1 + X @ np.array([0.05 * (j % 3 - 1) for j in range(1, k + 1)]))
u = np.mod(i * 0.6180339887498949, 1.0)
yb = (u < 1 / (1 + np.exp(-eta))).astype(float)
yc = poisson.ppf(u, mu)
Xc = sm.add_constant(X)
for name, y, family in (("logit", yb, sm.families.Binomial()), ("poisson", yc, sm.families.Poisson())):
    best = None
    for _ in range(3):
        start = time.perf_counter()
        m = sm.GLM(y, Xc, family=family).fit()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    print(f"statsmodels {name:8s} {best:.3f} s (best of 3), logLik {m.llf:.6f}")
