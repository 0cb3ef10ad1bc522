// Dispatch of the model types with their own code families.
#include "mlk_internal.h"

namespace mlk {

int fit_extended(MLKRegression_s *reg, double *diagnostics)
{
    switch (reg->type) {
    case 4:
        return mlk_instrument_linear(reg, diagnostics);
    case 9:
        return mlk_fit_negative_binomial(reg, diagnostics);
    case 11:
        return mlk_fit_cox_proportional_hazards(reg, diagnostics);
    case 12:
        return mlk_fit_multinomial_logit(reg, diagnostics);
    case 13:
        return mlk_fit_ordered_logit(reg, diagnostics);
    case 14:
        return mlk_fit_ordered_probit(reg, diagnostics);
    default:
        return 0;
    }
}

} // namespace mlk
