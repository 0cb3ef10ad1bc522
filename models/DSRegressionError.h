#pragma once

#include "DSError.h"

// Failures of the regression fits.
enum class DSRegressionError : int64_t {
    NoData = 1,          // no data matrix: no record is left, or it could not be built
    RegressionFailed,    // the fitting library failed, or the fit did not converge
    CodeNotCompiled,     // a kernel family could not be compiled
    CodeNotLoaded,       // a kernel family could not be loaded
    OutOfMemory,         // the data matrix or a result buffer could not be allocated
    InvalidWeights,      // a frequency weight is negative, fractional or not finite
    ClusteringRefused,   // unused: every family clusters its standard errors
    Aborted,             // the run was stopped before it finished
    SingleValuedOutcome, // the outcome takes one value in every record of the fit
    PerfectSeparation,   // a regressor predicts a binary outcome exactly
};

constexpr const char *ds_error_domain(DSRegressionError) { return "KorvidRegressionErrorDomain"; }
