// Dispatch of the model types with their own code families.
#include "mlk_internal.h"

namespace mlk {

int fit_extended(MLKRegression_s *reg, double *diagnostics)
{
    switch (reg->type) {
    case MLK_MODEL_INSTRUMENTED_LINEAR:
        return mlk_instrument_linear(reg, diagnostics);
    case MLK_MODEL_NEGATIVE_BINOMIAL:
        return mlk_fit_negative_binomial(reg, diagnostics);
    case MLK_MODEL_COX:
        return mlk_fit_cox_proportional_hazards(reg, diagnostics);
    case MLK_MODEL_MULTINOMIAL_LOGIT:
        return mlk_fit_multinomial_logit(reg, diagnostics);
    case MLK_MODEL_ORDERED_LOGIT:
        return mlk_fit_ordered_logit(reg, diagnostics);
    case MLK_MODEL_ORDERED_PROBIT:
        return mlk_fit_ordered_probit(reg, diagnostics);
    default:
        return 0;
    }
}

} // namespace mlk
