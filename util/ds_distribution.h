#pragma once

// Logistic and standard normal density and distribution functions.

double ds_logistic_cdf(double x);
double ds_logistic_pdf(double x);
double ds_normal_cdf(double x);
double ds_normal_pdf(double x);
