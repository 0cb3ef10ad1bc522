// The limiting Kolmogorov distribution and Kiefer's limiting distribution of
// the k-sample statistic, shared by the exported functions.
#pragma once

namespace probdist {

// Kolmogorov's K(k) = P(sup |B(t)| <= k) of the Brownian bridge, taken at
// u = k² given as u + err (err the rounding error of u, or 0), so that the
// rounding of u is not amplified by the exponentials. Lower and upper tails
// are both evaluated without cancellation; the density is d/du.
double kolmogorov_lower(double u, double err);
double kolmogorov_upper(double u, double err);
double kolmogorov_density(double u, double err);

// Kiefer's distribution of sup_t |B_h(t)|², B_h an h-dimensional Brownian
// bridge, the limit of the k-sample statistic with h = k - 1 (for h = 1 it
// is K at sqrt(x)). x <= 0 gives the lower tail 0 and +inf gives 1; a failed
// series gives NaN. h must be positive and finite.
double kiefer_lower(double x, double h);
double kiefer_upper(double x, double h);
double kiefer_density(double x, double h);

// The x whose upper tail is alpha, 0 <= alpha <= 1.
double kiefer_upper_inverse(double alpha, double h);

} // namespace probdist
