#include "ds_distribution.h"

#include <cmath>

double ds_logistic_cdf(double x)
{
    return 1.0 / (1.0 + std::exp(-x));
}

double ds_logistic_pdf(double x)
{
    double p = ds_logistic_cdf(x);
    return p * (1.0 - p);
}

double ds_normal_cdf(double x)
{
    // 1/sqrt(2)
    return 0.5 * std::erfc(-x * 0.7071067811865476);
}

double ds_normal_pdf(double x)
{
    // 1/sqrt(2 pi)
    return std::exp(-x * x / 2) * 0.3989422804014326;
}
