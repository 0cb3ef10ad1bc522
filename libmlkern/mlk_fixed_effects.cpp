// Fits with one effect per panel.
#include "mlk_internal.h"

namespace mlk {

MLKIterationContext_s *fe_iteration_ctx_init(MLKContext_s *ctx, const char *model, const MLKRegression_s *reg,
                                             MLKMLEBuffers_s *buffers, const MLKVectorBuffer_s *exposures,
                                             const MLKVectorBuffer_s *aweights, const double *fe_guesses,
                                             double *fe_out, int *status)
{
    (void)model;
    (void)reg;
    (void)buffers;
    (void)exposures;
    (void)aweights;
    (void)fe_guesses;
    (void)fe_out;
    if (!mlk_find_jacobian_fe_kernel(ctx) || !mlk_find_hessian_fe_kernel(ctx)) {
        *status = MLK_STATUS_MISSING_KERNEL;
        return nullptr;
    }
    *status = MLK_STATUS_MISSING_KERNEL;
    return nullptr;
}

void fe_iteration_ctx_free(MLKIterationContext_s *ictx) { mlk_iteration_ctx_free(ictx); }

} // namespace mlk
