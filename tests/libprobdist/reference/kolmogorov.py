#!/usr/bin/python3
# Reference values of the Kolmogorov distribution and of Kiefer's limiting
# distribution of the k-sample Kolmogorov-Smirnov statistic, and k-sample
# statistics of small data sets computed by brute force.
# Run from this folder with Debian's python3 and SciPy:
#   /usr/bin/python3 kolmogorov.py > kolmogorov.txt
# Lines as in distributions.txt: function, arguments, "=", expected, class.
# "exact": SciPy's kstwobign, or the series summed in 50-digit decimals;
# "approx": the Bessel-zero series summed in doubles with SciPy's Bessel
# functions.
import math
import random
from decimal import Decimal, getcontext

import numpy as np
import scipy
from scipy import optimize, special, stats

getcontext().prec = 50
PI = Decimal("3.14159265358979323846264338327950288419716939937510582097494459")


def f(x):
    if math.isinf(x):
        return "Inf" if x > 0 else "-Inf"
    return "%.17g" % x


def row(name, args, expected, cls="exact"):
    print(name, " ".join(f(float(a)) for a in args), "=",
          " ".join(f(float(e)) for e in expected), cls)


print("# scipy", scipy.__version__)
K = stats.kstwobign

# Kolmogorov distribution of D for n observations: K(x·sqrt(n)). The n and x
# are chosen so that x·sqrt(n) is exact in binary.
for n in (1, 4, 16, 64):
    for k in (0.125, 0.25, 0.375, 0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0, 5.0, 8.0):
        x = k / math.sqrt(n)
        row("ds_kolmogorov_cdf", (n, x), (K.cdf(k),))
        row("ds_p_value_kolmogorov_smirnov", (n, x), (K.sf(k),))
        row("ds_kolmogorov_pdf", (n, x), (K.pdf(k) * math.sqrt(n),))
for n in (1, 10, 100, 1000):
    for alpha in (0.999, 0.9, 0.5, 0.2, 0.1, 0.05, 0.01, 0.001, 1e-6, 1e-10, 1e-15):
        row("ds_critical_value_kolmogorov_smirnov", (n, alpha), (K.isf(alpha) / math.sqrt(n),))


# Kiefer's series, P(T <= x) = 4 Σ j^(h-2) exp(-j²/2x) / ((2x)^(h/2) Γ(h/2) J_{h/2}(j)²),
# for h = 3 in decimals (zeros mπ, J_{3/2}(mπ)² = 2/(mπ²)).
def kiefer3(x):
    x = Decimal(x)
    two_x = 2 * x
    gamma = PI.sqrt() / 2
    cdf = Decimal(0)
    pdf = Decimal(0)
    m = 1
    while True:
        j = m * PI
        j2 = j * j
        term = 4 * j * (-(j2 / two_x)).exp() / (two_x ** Decimal(1.5) * gamma * (2 / (m * PI * PI)))
        cdf += term
        pdf += term * (j2 / (2 * x * x) - Decimal(3) / two_x)
        if j2 / two_x > 200 and term < Decimal("1e-60"):
            break
        m += 1
    return cdf, 1 - cdf, pdf


def bessel_zeros(nu, count):
    if nu == int(nu):
        return list(special.jn_zeros(int(nu), count))
    zeros, step, a = [], 0.05, 1e-9
    fa = special.jv(nu, a)
    while len(zeros) < count:
        b = a + step
        fb = special.jv(nu, b)
        if fa * fb < 0:
            zeros.append(optimize.brentq(lambda t: special.jv(nu, t), a, b, xtol=1e-15, rtol=1e-15))
        a, fa = b, fb
    return zeros


def kiefer(x, h, zeros):
    nu = (h - 2) / 2
    terms_cdf, terms_pdf = [], []
    for j in zeros:
        jh = special.jv(h / 2, j)
        t = 4 * math.exp(math.log(j) * (h - 2) - j * j / (2 * x) - math.log(2 * x) * h / 2
                         - math.lgamma(h / 2)) / (jh * jh)
        terms_cdf.append(t)
        terms_pdf.append(t * (j * j / (2 * x * x) - h / (2 * x)))
    assert j * j / (2 * x) > 60, (x, h)
    return math.fsum(terms_cdf), math.fsum(terms_pdf)


for h in (1, 3):
    for x in (0.02, 0.05, 0.1, 0.3, 0.6, 1.0, 1.5, 2.0, 3.0, 5.0, 8.0, 12.0, 20.0):
        if h == 1:
            k = math.sqrt(x)
            cdf, sf, pdf = K.cdf(k), K.sf(k), K.pdf(k) / (2 * k)
        else:
            cdf, sf, pdf = kiefer3(x)
        row("ds_kolmogorov_k_cdf", (x, h), (cdf,))
        row("ds_kolmogorov_k_pdf", (x, h), (pdf,))
        row("ds_p_value_kolmogorov_smirnov_k_sample", (x, h), (sf,))
        if h == 1:
            row("ds_p_value_kolmogorov_smirnov_2_sample", (x,), (sf,))

for alpha in (0.999, 0.9, 0.5, 0.1, 0.05, 0.01, 0.001, 1e-6, 1e-12):
    c = K.isf(alpha) ** 2
    row("ds_critical_value_kolmogorov_smirnov_k_sample", (alpha, 1), (c,))
    row("ds_critical_value_kolmogorov_smirnov_2_sample", (alpha,), (c,))
    c3 = optimize.brentq(lambda x: float(kiefer3(x)[1] - Decimal(alpha)), 0.05, 60,
                         xtol=1e-15, rtol=8.9e-16)
    row("ds_critical_value_kolmogorov_smirnov_k_sample", (alpha, 3), (c3,))

zeros_cache = {}
for h in (0.5, 1.5, 2, 2.5, 4, 5, 6, 9):
    nu = (h - 2) / 2
    zeros = bessel_zeros(nu, 120)
    for x in (0.05, 0.2, 0.5, 1.0, 2.0, 3.0, 5.0, 8.0, 12.0, 20.0):
        cdf, pdf = kiefer(x, h, zeros)
        row("ds_kolmogorov_k_cdf", (x, h), (cdf,), "approx")
        # The density series cancels where the density is small (the upper
        # tail): there neither sum has relative precision.
        if h == int(h) and pdf > 1e-5:
            row("ds_kolmogorov_k_pdf", (x, h), (pdf,), "approx")
            if 1 - cdf > 1e-7:
                row("ds_p_value_kolmogorov_smirnov_k_sample", (x, h), (1 - cdf,), "approx")
    if h == int(h):
        for alpha in (0.9, 0.5, 0.1, 0.05, 0.01, 0.001, 1e-5):
            c = optimize.brentq(lambda x: 1 - kiefer(x, h, zeros)[0] - alpha, 0.1, 40,
                                xtol=1e-14, rtol=8.9e-16)
            row("ds_critical_value_kolmogorov_smirnov_k_sample", (alpha, h), (c,), "approx")


# k-sample statistics: T = max over distinct values v of Σ_g n_g (F_g(v) - F(v))².
def k_sample(values, groups, weights, k):
    values, groups, weights = np.array(values), np.array(groups), np.array(weights, float)
    sizes = np.array([weights[groups == g].sum() for g in range(k)])
    total = sizes.sum()
    best = 0.0
    for v in np.unique(values):
        below = values <= v
        pooled = weights[below].sum() / total
        s = 0.0
        for g in range(k):
            if sizes[g] > 0:
                own = weights[below & (groups == g)].sum() / sizes[g]
                s += sizes[g] * (own - pooled) ** 2
        best = max(best, s)
    return best


rng = random.Random(7)
for case in range(8):
    k = (2, 3, 4, 5, 3, 2, 6, 3)[case]
    n = (12, 30, 45, 80, 25, 9, 120, 40)[case]
    weighted = case % 2 == 1
    shift = [0.3 * g for g in range(k)]
    groups = [rng.randrange(k) for _ in range(n)]
    if case == 4:
        groups = [g if g != 1 else 0 for g in groups]  # an empty group
    values = [round(rng.gauss(shift[g], 1), 1) for g in groups]
    weights = [rng.randint(0, 3) if weighted else 1 for _ in range(n)]
    order = sorted(range(n), key=lambda i: values[i])
    values = [values[i] for i in order]
    groups = [groups[i] for i in order]
    weights = [weights[i] for i in order]
    t = k_sample(values, groups, weights, k)
    print("ksample", k, n, int(weighted), "=", f(t))
    print(" ".join(f(v) for v in values))
    print(" ".join(str(g) for g in groups))
    print(" ".join(str(w) for w in weights))
