// Dispatch of the model types with their own code families.
#include "mlk_internal.h"

namespace mlk {

int fit_extended(MLKRegression_s *reg, double *diagnostics)
{
    (void)reg;
    (void)diagnostics;
    return MLK_STATUS_MISSING_KERNEL;
}

} // namespace mlk
