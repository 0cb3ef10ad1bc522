// Ordered logit and ordered probit: the cut points are parameters after the
// coefficients; the first inner one is held at 0, the outer ones at -inf, +inf.
#include "mlk_internal.h"

#include <algorithm>
#include <limits>

namespace {

void set_status(int *status, int value)
{
    if (status)
        *status = value;
}

// Zeroed, so a run's hooks and arguments start out empty until a setter fills them. A null return
// is possible, and callers test for it before touching an entry.
MLKKernelRun_s *runs(int64_t count) { return static_cast<MLKKernelRun_s *>(calloc((size_t)count, sizeof(MLKKernelRun_s))); }

// Starts the argument list over and puts the four shared arguments first. Later calls pass no
// position, so an argument's place is the order of the calls; this must run before a setter
// appends its own, and reordering anything here shifts the arguments of all the cut-point kernels
// that use it.
void common_args(MLKKernelRun_s *run, const MLKMatrixBuffer_s *X, const MLKVectorBuffer_s *fw, int outcome,
                 const MLKOrderedChoiceBuffers_s *ob)
{
    mlk_reset_kernel_args(run);
    mlk_set_kernel_arg_mem(run, X->data);
    mlk_set_kernel_arg_mem(run, fw->mem);
    mlk_set_kernel_arg_int(run, outcome);
    mlk_set_kernel_arg_mem(run, ob->category_map);
}


// Whole outcome values at or above this have no entry in the category map;
// a fit whose outcome column holds one is refused before any kernel runs.
constexpr double kCategoryMapLimit = 1 << 20;

// Working state of one fit; everything it owns is released with it.
struct OrderedFit {
    MLKRegression_s *reg;
    const char *model;
    MLKContext_s *ctx;
    const MLKMatrixBuffer_s *X;
    const MLKVectorBuffer_s *fw;
    int outcome;
    bool with_fe;
    // G is the number of panels, 0 when no effects are fitted; m is the number of coefficients,
    // held ones included.
    int64_t G, m;
    // V counts the outcome values the caller lists, b only those that occur in the data. The
    // parameters and kernels work with b categories, while the per-value outputs have V entries.
    int V = 0, b = 0, map_length = 1;
    // values and counts run in parallel over the V listed values; occurring keeps the b values
    // with a positive count, in the same order, so an index into it is the category number.
    std::vector<double> values, counts, occurring;
    // k counts every parameter slot, held ones too, and sizes the vectors below; kf counts the
    // free ones and is the side of the Hessian and of the variance matrix.
    int64_t k = 0, kf = 0;
    // Free coefficients only, so the first free cut point comes at index kc among the free
    // parameters.
    int kc = 0;
    size_t J = 0;
    // In constraints NaN marks a free parameter and a number the value it is held at. Cut points
    // use the same convention as coefficients, which is why write_outputs can treat both alike.
    std::vector<double> constraints, guesses, estimates, fe_temp;
    std::vector<int64_t> sets;
    // Borrowed: points either at the caller's output array or at fe_temp, so it is not released on
    // its own.
    double *fe_estimates = nullptr;
    MLKMLEBuffers_s *buffers = nullptr;
    MLKOrderedChoiceBuffers_s *ob = nullptr;
    MLKIterationContext_s *ictx = nullptr;
    MLKLogLikelihoodContext_s *ll = nullptr;
    // Owns its two run arrays, which the destructor frees; the buffers, matrix and weights it
    // points to belong to others.
    MLKInferenceContext_s inference{};
    double *variance = nullptr;
    // Owned by the fit only until effect_runs registers it with the iteration callbacks; see the
    // destructor.
    MLKFixedEffectsContext_s *fectx = nullptr;

    // Only copies pointers and sizes, without judging them: X may still be null here, since
    // mlk_fit_ordered_choice tests it after construction. That is why with_fe looks at X first.
    OrderedFit(MLKRegression_s *r, const char *name)
        : reg(r), model(name), ctx(r->context), X(r->data), fw(r->frequency_weights), outcome(r->dependent_column)
    {
        // The option alone is not enough: without panels in the matrix the fit goes on as one
        // without effects.
        with_fe = X && (r->options & MLK_OPTION_FIXED_EFFECTS) && X->panel_count > 0;
        G = with_fe ? X->panel_count : 0;
        m = r->independent_column_count > 0 ? r->independent_column_count : 0;
    }
    // Runs after a complete fit and after one that stopped at any step, so each member must be
    // null or valid from construction on. The runs and contexts go before the buffers that their
    // arguments refer to.
    ~OrderedFit()
    {
        free(variance);
        free(inference.robust_runs);
        free(inference.cluster_runs);
        free(ll);
        // The callback count is raised only when fectx is registered. Before that, as when an
        // allocation in effect_runs fails, the iteration context does not know of fectx and it has
        // to be freed here; afterwards freeing it here as well would risk a double free.
        if (ictx && !ictx->pre_prefix_callback_count)
            mlk_fixed_effects_ctx_free(fectx);
        mlk_iteration_ctx_fe_free(ictx);
        mlk_free_ordered_choice_buffers(ob);
        mlk_free_mle_buffers(buffers);
    }

    // Each step returns 0 or a status code and builds on the ones before: b from here sizes the
    // parameters, k sizes the buffers, and effect_runs appends to the run lists that plain_runs
    // starts.
    int count_values();
    int fill_parameters();
    int make_buffers();
    int plain_runs();
    int effect_runs();
    int log_likelihood_runs();
    int iterate(double *diagnostics);
    int predictions_and_residuals();
    int variance_estimate();
    int write_outputs();
};

// Steps 1 and 2: the occurring values, and the length of the category map,
// which must cover every whole value of the outcome column, rows of weight 0
// included, since every row's category is looked up.
int OrderedFit::count_values()
{
    V = reg->dependent_value_count;
    if (V <= 0)
        return MLK_STATUS_TOO_FEW_VALUES;
    std::vector<double> column((size_t)X->rows);
    int st = mlk_read_data_buffer(ctx, X, X->data, outcome, column.data());
    if (st)
        return st;
    // Negative, fractional and NaN outcomes fail the test below and do not lengthen the map.
    // Outcomes 0, 1 and 5 give largest = 5 and so a map of 6 entries.
    double largest = 0;
    for (double y : column)
        if (y >= 0 && y == std::floor(y)) { // +inf included
            // Infinity equals its own floor, so it gets this far and is refused here, before the
            // conversion to int further down could overflow.
            if (!(y < kCategoryMapLimit))
                return CL_INVALID_VALUE;
            largest = std::max(largest, y);
        }
    values.resize((size_t)V);
    counts.assign((size_t)V, 0.0);
    for (int v = 0; v < V; v++) {
        // Without a list from the caller the outcome values are taken to be 0 to V - 1.
        values[v] = reg->dependent_values ? reg->dependent_values[v] : v;
        if (values[v] >= 0 && values[v] == std::floor(values[v]) && !(values[v] < kCategoryMapLimit))
            return CL_INVALID_VALUE;
    }
    map_length = (int)largest + 1;
    st = mlk_count_these_values_in_this_column(ctx, X, fw, X->data, values.data(), V, outcome, counts.data());
    if (st)
        return st;
    // Values 1, 2, 3 with counts 4, 0, 6 leave occurring = {1, 3} and b = 2. A value without
    // observations gets no category, as nothing in the data would determine the cut point beside
    // it.
    for (int v = 0; v < V; v++)
        if (counts[v] > 0)
            occurring.push_back(values[v]);
    b = (int)occurring.size();
    // With a single category there is nothing to separate. Two are enough: the only inner cut
    // point is then the one held at 0 and no cut point is free.
    return b < 2 ? MLK_STATUS_TOO_FEW_VALUES : 0;
}

// Step 3: m coefficients, then the cut-point slots -inf, 0, free ..., +inf.
int OrderedFit::fill_parameters()
{
    // b categories have b + 1 bounds. With m = 3 and b = 4, k is 8: slot 3 is -inf, slot 4 is 0,
    // slots 5 and 6 are free and slot 7 is +inf.
    k = m + b + 1;
    constraints.assign((size_t)k, 0.0);
    // NaN stays where the caller gives no guess, and in the held cut-point slots, whose value
    // comes from constraints.
    guesses.assign((size_t)k, mlk::kNaN);
    estimates.assign((size_t)k, 0.0);
    sets.assign((size_t)k, 0);
    for (int64_t j = 0; j < m; j++) {
        constraints[j] = reg->constraints ? reg->constraints[j] : mlk::kNaN;
        if (reg->coefficient_guesses)
            guesses[j] = reg->coefficient_guesses[j];
    }
    const double inf = std::numeric_limits<double>::infinity();
    constraints[m] = -inf;
    constraints[m + 1] = 0;
    // Only b - 2 cut points are free; for b = 2 the loop does not run.
    for (int j = 2; j < b; j++) {
        constraints[m + j] = mlk::kNaN;
        // Starting values must rise and lie above the cut point held at 0, or an inner category
        // would begin with no probability and its log-likelihood would not be finite. For b = 4
        // they are 1/5 and 2/5.
        guesses[m + j] = (double)(j - 1) / (b + 1);
    }
    constraints[m + b] = inf;
    return 0;
}

// Step 4: the MLE set with b categories and the ordered-choice set.
int OrderedFit::make_buffers()
{
    int st = 0;
    // Takes the constraints of all k parameters, cut points included, so the free count read from
    // the result below covers both kinds.
    buffers = mlk_create_mle_buffers(ctx, reg->independent_columns, m, constraints.data(), k,
                                     reg->fixed_effect_constraints, G, reg->nonempty_panels,
                                     reg->nonempty_panel_count, (reg->options & MLK_OPTION_CLUSTER) ? 1 : 0, b,
                                     nullptr, 0, X->row_blocks, &st);
    if (!buffers)
        return st;
    // Gets the occurring values, not all the listed ones, so categories are numbered 0 to b - 1
    // without gaps; map_length stretches the map over outcomes that are in the column but not
    // among them.
    ob = mlk_create_ordered_choice_buffers(ctx, X->row_blocks, occurring.data(), b, map_length, &st);
    if (!ob)
        return st;
    kf = buffers->free_count;
    // The b - 2 inner cut points are free in every fit, so what remains are the free coefficients.
    // With three coefficients, one of them held, and b = 4, kf is 4 and kc is 2.
    kc = (int)(kf - (b - 2));
    // Read back from the buffer set, not taken from G; it is the size of the panel dimension in
    // the effect runs and of the cluster dimension in the variance runs.
    J = (size_t)buffers->cluster_count;
    ictx = mlk_iteration_ctx_init(ctx);
    return ictx ? 0 : MLK_STATUS_OUT_OF_MEMORY;
}

// Step 5: the fitted values and prefix, the coefficients' gradient and
// Hessian from the generic kernels, the cut points' from this family's.
int OrderedFit::plain_runs()
{
    cl_kernel prefix = with_fe ? mlk_find_prefix_fe_kernel(ctx, model) : mlk_find_prefix_kernel(ctx, model);
    cl_kernel jac = mlk_find_kernel(ctx, "mlk_compute_jacobian");
    cl_kernel jac_cut = mlk_find_kernel(ctx, "mlk_compute_nuisance_jacobian_ordered_choice");
    cl_kernel hess = mlk_find_kernel(ctx, "mlk_compute_hessian");
    cl_kernel hess_diag = mlk_find_kernel(ctx, "mlk_compute_diagonal_nuisance_hessian_ordered_choice");
    cl_kernel hess_off = mlk_find_kernel(ctx, "mlk_compute_offdiagonal_nuisance_hessian_ordered_choice");
    cl_kernel hess_cross = mlk_find_kernel(ctx, "mlk_compute_cross_hessian_ordered_choice");
    // All are required even when b = 2 leaves some unused, so a missing kernel shows up whatever
    // the data.
    if (!prefix || !jac || !jac_cut || !hess || !hess_diag || !hess_off || !hess_cross)
        return MLK_STATUS_MISSING_KERNEL;
    // Sized for the fullest case, effects included: two plain prefix runs and up to four for the
    // effects, three gradient runs, five Hessian runs. effect_runs appends without a bounds check,
    // so a new run needs a larger array here.
    ictx->prefix_runs = runs(6);
    ictx->jacobian_runs = runs(3);
    ictx->hessian_runs = runs(5);
    if (!ictx->prefix_runs || !ictx->jacobian_runs || !ictx->hessian_runs)
        return MLK_STATUS_OUT_OF_MEMORY;
    ictx->prefix_run_count = 2;
    // Comes first in the list because it fills buffers->fitted, from which the prefix run works
    // out each row's terms.
    int st = with_fe ? mlk_fitted_kernel_run_init_fe(&ictx->prefix_runs[0], ctx, X, nullptr, buffers, buffers->fitted)
                     : mlk_fitted_kernel_run_init(&ictx->prefix_runs[0], ctx, X, nullptr, buffers, buffers->fitted);
    if (st)
        return st;
    MLKKernelRun_s *p = &ictx->prefix_runs[1];
    p->kernel = prefix;
    mlk_set_mle_ordered_choice_prefix_kernel_args(p, X, outcome, ob, buffers);
    // Rows are stored in blocks of 16, so the range is the padded row count, the same length as
    // the per-row buffers in the ordered-choice set.
    mlk_set_kernel_dim1(p, (size_t)X->row_blocks * 16);

    MLKKernelRun_s *g = ictx->jacobian_runs;
    g[0].kernel = jac;
    mlk_set_mle_jacobian_kernel_args(&g[0], X, fw, buffers);
    // Covers the kc free coefficients only; the cut points' entries come from the next run.
    mlk::chunk_jacobian_run(ctx, &g[0], (size_t)kc, X, buffers);
    ictx->jacobian_run_count = 1;
    MLKKernelRun_s *h = ictx->hessian_runs;
    h[0].kernel = hess;
    mlk_set_mle_hessian_kernel_args(&h[0], X, fw, buffers);
    mlk::chunk_hessian_run(ctx, &h[0], (size_t)kc, X);
    ictx->hessian_run_count = 1;
    // With two categories no cut point is free, and these runs would have an empty range.
    if (b > 2) {
        g[1].kernel = jac_cut;
        mlk_set_mle_ordered_choice_jacobian_nuisance_kernel_args(&g[1], X, fw, buffers, outcome, ob, kc);
        mlk_set_kernel_dim1(&g[1], (size_t)(b - 2));
        ictx->jacobian_run_count = 2;
        h[1].kernel = hess_cross;
        mlk_set_mle_ordered_choice_hessian_cross_kernel_args(&h[1], X, fw, buffers, ob, outcome, kc);
        // One work item for each pair of a free coefficient and a free cut point.
        mlk_set_kernel_dim2(&h[1], (size_t)kc, (size_t)(b - 2));
        h[2].kernel = hess_diag;
        mlk_set_mle_ordered_choice_hessian_diagonal_nuisance_kernel_args(&h[2], X, fw, buffers, ob, outcome, kc);
        mlk_set_kernel_dim1(&h[2], (size_t)(b - 2));
        h[3].kernel = hess_off;
        mlk_set_mle_ordered_choice_hessian_offdiagonal_nuisance_kernel_args(&h[3], X, fw, buffers, ob, outcome, kc);
        // A row's probability depends only on the two cut points that bound its category, so
        // second derivatives between cut points that are not neighbours are zero. The b - 2 free
        // ones form b - 3 neighbouring pairs.
        mlk_set_kernel_dim1(&h[3], (size_t)(b - 3));
        // For b = 3 there is one free cut point and no pair, so the off-diagonal run has range 0
        // and is left out of the count. It has to stay last in the list for this to work.
        ictx->hessian_run_count = b > 3 ? 4 : 3;
    }
    return 0;
}

// Step 6: the panel effects' sums, the cut points' cross terms with the
// effects, the reduced gradient and Hessian and the effect step.
int OrderedFit::effect_runs()
{
    cl_kernel fe_sum = mlk_find_kernel(ctx, "mlk_compute_fixed_effects_prefix_sum");
    cl_kernel fe_mean = mlk_find_kernel(ctx, "mlk_compute_fixed_effects_mean");
    cl_kernel fe_cross = mlk_find_kernel(ctx, "mlk_compute_fixed_effects_nuisance_cross_hessian_ordered_choice");
    cl_kernel fe_dh = mlk_find_kernel(ctx, "mlk_compute_fixed_effects_delta_hessian");
    cl_kernel fe_dj = mlk_find_kernel(ctx, "mlk_compute_fixed_effects_delta_jacobian");
    cl_kernel fe_delta = mlk_find_kernel(ctx, "mlk_compute_fixed_effects_delta");
    if (!fe_sum || !fe_mean || !fe_cross || !fe_dh || !fe_dj || !fe_delta)
        return MLK_STATUS_MISSING_KERNEL;
    MLKKernelRun_s *pr = ictx->prefix_runs;
    // Slots 0 and 1 belong to plain_runs, and the order matters from here on: this run puts the
    // panel sums of the weights into fe_work_b, which the cut points' cross run in slot 5 takes as
    // an argument.
    pr[2].kernel = fe_sum;
    mlk_set_mle_fe_sum_kernel_args(&pr[2], X, fw, buffers, buffers->weights, buffers->fe_work_b);
    mlk_set_kernel_dim1(&pr[2], J);
    // The same kernel again, now summing the scores into fe_work_a.
    pr[3].kernel = fe_sum;
    mlk_set_mle_fe_sum_kernel_args(&pr[3], X, fw, buffers, buffers->scores, buffers->fe_work_a);
    mlk_set_kernel_dim1(&pr[3], J);
    pr[4].kernel = fe_mean;
    mlk_set_mle_fe_mean_kernel_args(&pr[4], X, fw, buffers);
    mlk_set_kernel_dim2(&pr[4], (size_t)kc, J);
    ictx->prefix_run_count = 5;
    if (b > 2) {
        pr[5].kernel = fe_cross;
        mlk_set_mle_fe_ordered_choice_hessian_cross_kernel_args(&pr[5], X, fw, buffers, ob, outcome, kc);
        // One work item for each free cut point and panel, the counterpart of the kc by J range of
        // the means above.
        mlk_set_kernel_dim2(&pr[5], (size_t)(b - 2), J);
        ictx->prefix_run_count = 6;
    }
    // Appended after the runs that fill the Hessian, because it corrects the whole kf by kf
    // matrix, cut points included. With b = 3 it takes slot 3, overwriting the off-diagonal run
    // that plain_runs prepared but did not count.
    MLKKernelRun_s *hd = &ictx->hessian_runs[ictx->hessian_run_count++];
    hd->kernel = fe_dh;
    mlk_set_mle_fe_delta_hessian_kernel_args(hd, buffers);
    mlk_set_kernel_dim2(hd, (size_t)kf, (size_t)kf);
    hd->pre_run = mlk_debug_hessian;
    hd->pre_run_data = buffers;
    // Likewise last among the gradient runs, as it adjusts the entries of all kf free parameters.
    MLKKernelRun_s *gd = &ictx->jacobian_runs[ictx->jacobian_run_count++];
    gd->kernel = fe_dj;
    mlk_set_mle_fe_delta_jacobian_kernel_args(gd, buffers);
    mlk_set_kernel_dim1(gd, (size_t)kf);
    ictx->step_runs = runs(1);
    ictx->pre_prefix_callbacks = static_cast<MLKIterationCallback_s *>(calloc(1, sizeof(MLKIterationCallback_s)));
    ictx->post_step_callbacks = static_cast<MLKIterationCallback_s *>(calloc(1, sizeof(MLKIterationCallback_s)));
    fectx = mlk_fixed_effects_ctx_init(ctx, (int64_t)J);
    fe_estimates = reg->out_fixed_effects;
    // The effects are needed during the iteration even if the caller does not ask for them.
    // fe_temp is a member because fectx keeps a pointer to the array after this method returns.
    if (!fe_estimates) {
        fe_temp.assign((size_t)G, 0.0);
        fe_estimates = fe_temp.data();
    }
    // Tested before any count is raised, so after a failure no list claims entries that were not
    // allocated.
    if (!ictx->step_runs || !ictx->pre_prefix_callbacks || !ictx->post_step_callbacks || !fectx)
        return MLK_STATUS_OUT_OF_MEMORY;
    ictx->step_run_count = 1;
    ictx->step_runs[0].kernel = fe_delta;
    mlk_set_mle_fe_delta_kernel_args(&ictx->step_runs[0], buffers);
    mlk_set_kernel_dim1(&ictx->step_runs[0], J);
    for (int64_t i = 0; i < G; i++) {
        double c = reg->fixed_effect_constraints ? reg->fixed_effect_constraints[i] : mlk::kNaN;
        // A constraint wins over a guess, and a guess over 0: constraint 1.5 with guess 0.3 starts
        // at 1.5, constraint NaN with guess 0.3 at 0.3.
        fe_estimates[i] = !std::isnan(c) ? c : (reg->fixed_effect_guesses ? reg->fixed_effect_guesses[i] : 0.0);
    }
    fectx->estimates = fe_estimates;
    // This count also tells the destructor that fectx has been handed over, so it must be set
    // together with the callback entry that holds fectx.
    ictx->pre_prefix_callback_count = 1;
    ictx->pre_prefix_callbacks[0] = {mlk_pre_iteration_fixed_effects_callback, fectx};
    ictx->post_step_callback_count = 1;
    ictx->post_step_callbacks[0] = {mlk_post_iteration_fixed_effects_callback, fectx};
    return 0;
}

// Step 7: the per-row log-likelihood from the estimates, its sum and the
// per-category sums.
int OrderedFit::log_likelihood_runs()
{
    int st = 0;
    ll = mlk_log_likelihood_ctx_init(ctx, model, X, fw, buffers, reg->options, mlk::kNaN, outcome, &st);
    if (st)
        return st;
    cl_kernel sum = mlk_find_kernel(ctx, "mlk_sum_log_likelihood_ordered_choice");
    if (!ll || !sum || !ll->runs[0].kernel)
        return MLK_STATUS_MISSING_KERNEL;
    // Appended to the arguments that the context's initialisation already set for the per-row
    // kernel. Their order is fixed, and doing this twice would add them twice.
    mlk_set_kernel_arg_mem(&ll->runs[0], ob->category_map);
    mlk_set_kernel_arg_int(&ll->runs[0], b);
    // Run 2 is set up from scratch here with this family's sum, one work item per category, so it
    // yields b partial sums. Run 1 stays as the initialisation left it.
    MLKKernelRun_s *s3 = &ll->runs[2];
    s3->kernel = sum;
    mlk_reset_kernel_args(s3);
    mlk_set_kernel_arg_mem(s3, X->data);
    mlk_set_kernel_arg_mem(s3, fw->mem);
    mlk_set_kernel_arg_int(s3, X->row_blocks);
    mlk_set_kernel_arg_int(s3, outcome);
    mlk_set_kernel_arg_mem(s3, ob->category_map);
    mlk_set_kernel_arg_mem(s3, buffers->row_log_likelihood);
    mlk_set_kernel_arg_mem(s3, buffers->choice_log_likelihood);
    mlk_set_kernel_dim1(s3, (size_t)b);
    return 0;
}

// Step 8.
int OrderedFit::iterate(double *diagnostics)
{
    // estimates receives all k parameters, cut points after the coefficients; write_outputs reads
    // both parts from it.
    int st = mlk_iterate_mle(ctx, ictx, ll, buffers, guesses.data(), estimates.data(), 0, sets.data(), diagnostics);
    // Copied before the status is returned, so the caller gets the sets even when the iteration
    // reports a failure. Only the m coefficient entries go out; those of the cut points are
    // dropped.
    if (reg->out_multicollinear_sets)
        memcpy(reg->out_multicollinear_sets, sets.data(), (size_t)m * sizeof(int64_t));
    return st;
}

// Step 9.
int OrderedFit::predictions_and_residuals()
{
    int st = 0;
    if (reg->out_predicted_values) {
        st = mlk_compute_predicted(ctx, model, X, nullptr, buffers, b, with_fe ? 1 : 0, reg->out_predicted_values);
        if (st)
            return st;
    }
    // A row's residual is its score at the estimates, read from the buffer that the effect sums
    // and the outer products also use.
    if (reg->out_residuals)
        st = mlk_read_data_buffer(ctx, X, buffers->scores, 0, reg->out_residuals);
    return st;
}

// Steps 10 and 11: the outer-product runs of the coefficients and the cut
// points, then the variance.
int OrderedFit::variance_estimate()
{
    cl_kernel robust = mlk_find_kernel(ctx, "mlk_compute_opg_robust");
    cl_kernel r_cross = mlk_find_kernel(ctx, "mlk_compute_cross_opg_robust_ordered_choice");
    cl_kernel r_diag = mlk_find_kernel(ctx, "mlk_compute_diagonal_nuisance_opg_robust_ordered_choice");
    cl_kernel r_off = mlk_find_kernel(ctx, "mlk_compute_offdiagonal_nuisance_opg_robust_ordered_choice");
    cl_kernel pass1 = mlk_find_kernel(ctx, "mlk_compute_opg_cluster_pass1");
    cl_kernel pass1_cut = mlk_find_kernel(ctx, "mlk_compute_nuisance_opg_cluster_pass1_ordered_choice");
    cl_kernel pass2 = mlk_find_kernel(ctx, "mlk_compute_opg_cluster_pass2");
    if (!robust || !r_cross || !r_diag || !r_off || !pass1 || !pass1_cut || !pass2)
        return MLK_STATUS_MISSING_KERNEL;
    inference.robust_runs = runs(4);
    inference.cluster_runs = runs(3);
    if (!inference.robust_runs || !inference.cluster_runs)
        return MLK_STATUS_OUT_OF_MEMORY;
    // Slot 0 is for the coefficients among themselves, slots 1 to 3 for the blocks that involve
    // cut points.
    MLKKernelRun_s *rr = inference.robust_runs;
    rr[0].kernel = robust;
    mlk_set_mle_robust_kernel_args(&rr[0], X, fw, buffers);
    mlk_set_kernel_dim2(&rr[0], (size_t)kc, (size_t)kc);
    inference.robust_run_count = 1;
    if (b > 2) {
        cl_kernel kernels[3] = {r_cross, r_diag, r_off};
        // The three kernels share one argument list and differ only in their ranges, set after the
        // loop. The off-diagonal one is last, so that b = 3 can drop it through the count, as with
        // the Hessian.
        for (int i = 1; i <= 3; i++) {
            rr[i].kernel = kernels[i - 1];
            mlk_set_mle_ordered_choice_robust_kernel_args(&rr[i], X, fw, buffers, ob, outcome, kc);
        }
        mlk_set_kernel_dim2(&rr[1], (size_t)kc, (size_t)(b - 2));
        mlk_set_kernel_dim1(&rr[2], (size_t)(b - 2));
        mlk_set_kernel_dim1(&rr[3], (size_t)(b - 3));
        inference.robust_run_count = b > 3 ? 4 : 3;
    }
    if (with_fe) {
        // The effects' part is taken out of the coefficients' and the cut
        // points' scores. Clustered by the effects' panels the sums need no
        // such step: each panel's scores sum to zero at the estimates.
        cl_kernel within = mlk_find_kernel(ctx, "mlk_compute_opg_robust_fe");
        cl_kernel within_cut = mlk_find_kernel(ctx, "mlk_compute_nuisance_opg_robust_fe_ordered_choice");
        if (!within || !within_cut || !buffers->fe_work_c)
            return MLK_STATUS_MISSING_KERNEL;
        // Replaces the list set up above. Once the effects' part is removed, the scores of cut
        // points that are not neighbours no longer have zero products, so one run covers all the
        // cut points' entries in place of the three separate blocks.
        inference.robust_run_count = b > 2 ? 2 : 1;
        for (int64_t i = 0; i < inference.robust_run_count; i++) {
            rr[i].kernel = i == 0 ? within : within_cut;
            if (i == 0)
                mlk_set_mle_robust_kernel_args(&rr[i], X, fw, buffers);
            else
                mlk_set_mle_ordered_choice_robust_kernel_args(&rr[i], X, fw, buffers, ob, outcome, kc);
            // Both kernels take the panel arguments in this order after their usual ones, so the
            // setters above must have run first.
            mlk_set_kernel_arg_mem(&rr[i], buffers->panels);
            mlk_set_kernel_arg_int(&rr[i], (int)J);
            mlk_set_kernel_arg_mem(&rr[i], X->panel_groups);
            mlk_set_kernel_arg_mem(&rr[i], X->panel_offsets);
            mlk_set_kernel_arg_mem(&rr[i], buffers->fe_work_c);
        }
        mlk_set_kernel_dim2(&rr[0], (size_t)kc, (size_t)kc);
        if (b > 2)
            mlk_set_kernel_dim2(&rr[1], (size_t)kf, (size_t)(b - 2));
    }
    // The first two runs form score sums by cluster, for the coefficients and for the cut points;
    // the second pass spans all kf free parameters and has to come after both.
    MLKKernelRun_s *cr = inference.cluster_runs;
    cr[0].kernel = pass1;
    mlk_set_mle_cluster_pass1_kernel_args(&cr[0], X, fw, buffers);
    mlk_set_kernel_dim2(&cr[0], (size_t)kc, J);
    cr[1].kernel = pass1_cut;
    mlk_set_mle_cluster_pass1_kernel_args(&cr[1], X, fw, buffers);
    // Added to the generic first-pass arguments: the cut points' scores and what the kernel needs
    // to find a row's category.
    mlk_set_kernel_arg_mem(&cr[1], ob->cut_scores_lower);
    mlk_set_kernel_arg_mem(&cr[1], ob->cut_scores_upper);
    mlk_set_kernel_arg_int(&cr[1], kc);
    mlk_set_kernel_arg_int(&cr[1], outcome);
    mlk_set_kernel_arg_mem(&cr[1], ob->category_map);
    mlk_set_kernel_dim2(&cr[1], (size_t)(b > 2 ? b - 2 : 0), J);
    cr[2].kernel = pass2;
    mlk_set_mle_cluster_pass2_kernel_args(&cr[2], buffers);
    mlk_set_kernel_dim2(&cr[2], (size_t)kf, (size_t)kf);
    inference.cluster_run_count = 3;
    inference.mle_buffers = buffers;
    inference.matrix = X;
    inference.fweights = fw;
    int64_t n = 0;
    int st = 0;
    variance = mlk_estimate_asymptotic_variance_mle(ctx, model, &inference, outcome, reg->options, nullptr, nullptr,
                                                    &n, &st);
    // A null result without a status is reported as lack of memory, so that a failure cannot come
    // back as 0.
    if (!variance || st)
        return st ? st : MLK_STATUS_OUT_OF_MEMORY;
    if (reg->out_observation_count)
        *reg->out_observation_count = n;
    return 0;
}

// Step 12.
int OrderedFit::write_outputs()
{
    int st = 0;
    // Maps a parameter slot to its row in the variance matrix. With m = 3, b = 3 and the second
    // coefficient held, the slots give 0, -1, 1, -1, -1, 2, -1 and kf is 3.
    std::vector<int64_t> free_index((size_t)k, -1); // -1 for a held parameter
    for (int64_t i = 0, f = 0; i < k; i++)
        if (std::isnan(constraints[i]))
            free_index[i] = f++;
    // A held parameter has no sampling error, so it gets 0. In the example above slot 5 reads
    // variance[2 * 3 + 2], the last diagonal entry.
    auto se_of = [&](int64_t i) {
        return free_index[i] < 0 ? 0.0 : std::sqrt(variance[free_index[i] * kf + free_index[i]]);
    };
    if (reg->out_free_parameter_count)
        *reg->out_free_parameter_count = kf;
    // Written for all V listed values; one that does not occur gets its count of 0.
    if (reg->out_per_choice_observation_count)
        for (int v = 0; v < V; v++)
            reg->out_per_choice_observation_count[v] = (int64_t)counts[v];
    if (reg->out_log_likelihood || reg->out_per_choice_log_likelihood) {
        std::vector<double> per_choice((size_t)b, mlk::kNaN);
        double value = mlk_compute_log_likelihood(ctx, ll, buffers, per_choice.data(), b, &st);
        if (st)
            return st;
        if (reg->out_log_likelihood)
            *reg->out_log_likelihood = value;
        // per_choice has one entry per category, the output one per listed value, so c moves on
        // only at values that occur. Counts 4, 0, 6 give per_choice[0], NaN, per_choice[1].
        if (reg->out_per_choice_log_likelihood)
            for (int v = 0, c = 0; v < V; v++)
                reg->out_per_choice_log_likelihood[v] = counts[v] > 0 ? per_choice[c++] : mlk::kNaN;
    }
    if (reg->out_coefficients)
        memcpy(reg->out_coefficients, estimates.data(), (size_t)m * sizeof(double));
    if (reg->out_standard_errors)
        for (int64_t j = 0; j < m; j++)
            reg->out_standard_errors[j] = se_of(j);
    // variance covers the kf free parameters only, while the output is laid out over all k;
    // constraints tells which rows and columns are held.
    if (reg->out_variance_matrix)
        expand_constrained_matrix(reg->out_variance_matrix, constraints.data(), (long)k, variance, (long)kf);
    // entry v + 1: the upper cut point of the v-th value's category; a value
    // that does not occur repeats the entry before it
    for (int v = -1, p = 0; v < V; v++) {
        // The pass at v = -1 writes entry 0 from the lowest slot. Counts 4, 0, 6 then give p = 1,
        // 1, 2, so the V + 1 = 4 entries come from slots m, m + 1, m + 1 and m + 2.
        if (v >= 0 && counts[v] > 0)
            p++;
        int64_t slot = m + p;
        if (reg->out_nuisance_coefficients)
            reg->out_nuisance_coefficients[v + 1] = estimates[slot];
        if (reg->out_nuisance_standard_errors)
            reg->out_nuisance_standard_errors[v + 1] = se_of(slot);
    }
    if (reg->restrictions && reg->restrictions->set_count > 0 && reg->out_wald_statistics)
        st = mlk_wald_test(variance, kf, estimates.data(), constraints.data(), reg->restrictions,
                           reg->out_wald_statistics, reg->out_wald_degrees_of_freedom);
    return st;
}

} // namespace

extern "C" {

// Returns a set that the caller owns and releases with mlk_free_ordered_choice_buffers, or null
// with the reason in status. values[i] becomes category i, so the order of the list is the order
// of the categories.
MLKOrderedChoiceBuffers_s *mlk_create_ordered_choice_buffers(MLKContext_s *ctx, int row_blocks, const double *values,
                                                             int value_count, int map_length, int *status)
{
    return mlk::guard_pointer(status, [&]() -> MLKOrderedChoiceBuffers_s * {
        // Zeroed, so that if a later allocation fails, the free function finds null in the slots
        // not yet filled.
        auto *b = static_cast<MLKOrderedChoiceBuffers_s *>(calloc(1, sizeof(MLKOrderedChoiceBuffers_s)));
        if (!b) {
            set_status(status, MLK_STATUS_OUT_OF_MEMORY);
            return nullptr;
        }
        int largest = -1;
        for (int i = 0; i < value_count; i++)
            largest = std::max(largest, (int)values[i]);
        // Long enough for the caller's length and for each value in the list, and at least 1, so
        // the buffer is not created empty.
        int length = std::max({map_length, largest + 1, 1});
        // -1 marks an outcome without a category. Values {1, 3} with map_length 6 give -1, 0, -1,
        // 1, -1, -1.
        std::vector<int> map((size_t)length, -1);
        for (int i = 0; i < value_count; i++)
            if (values[i] >= 0 && values[i] < length)
                map[(size_t)values[i]] = i;
        int st = 0;
        b->category_map = mlk::create_int_buffer_from(ctx, map.data(), map.size(), &st);
        b->category_count = value_count;
        size_t R = (size_t)row_blocks * 16;
        cl_mem *per_row[] = {&b->cut_scores_lower, &b->cut_scores_upper, &b->cut_cross_lower, &b->cut_cross_upper,
                             &b->cut_weights_lower, &b->cut_weights_upper, &b->cut_weights_cross};
        bool ok = b->category_map != nullptr;
        // After the first failure the remaining slots are skipped, so st still holds the code of
        // the call that failed.
        for (cl_mem *slot : per_row)
            if (ok) {
                *slot = mlk::create_fp_buffer(ctx, R, &st);
                ok = *slot != nullptr;
            }
        if (!ok) {
            mlk_free_ordered_choice_buffers(b);
            set_status(status, st);
            return nullptr;
        }
        return b;
    });
}

// Accepts null and also a set that is only partly built, as the creating function passes one here
// on failure. A buffer added to the struct has to be added to this list too, or it leaks.
void mlk_free_ordered_choice_buffers(MLKOrderedChoiceBuffers_s *b)
{
    if (!b)
        return;
    cl_mem *all[] = {&b->category_map,    &b->cut_scores_lower,  &b->cut_scores_upper, &b->cut_cross_lower,
                     &b->cut_cross_upper, &b->cut_weights_lower, &b->cut_weights_upper, &b->cut_weights_cross};
    for (cl_mem *slot : all)
        mlk::release(*slot);
    free(b);
}

void mlk_set_mle_ordered_choice_prefix_kernel_args(MLKKernelRun_s *run, const MLKMatrixBuffer_s *matrix,
                                                    int dependent_column, MLKOrderedChoiceBuffers_s *ordered,
                                                    MLKMLEBuffers_s *buffers)
{
    // The generic setter goes first and the family's arguments follow it. Cut points are
    // parameters, so the kernel needs the estimates as well as the fitted values.
    mlk_set_mle_prefix_kernel_args(run, matrix, buffers, dependent_column);
    mlk_set_kernel_arg_mem(run, buffers->estimates);
    mlk_set_kernel_arg_int(run, (int)buffers->column_count);
    mlk_set_kernel_arg_mem(run, ordered->category_map);
    mlk_set_kernel_arg_int(run, ordered->category_count);
    // The order of this list is the order of the kernel's parameters; the row log-likelihood comes
    // last.
    for (cl_mem mem : {ordered->cut_scores_lower, ordered->cut_scores_upper, ordered->cut_cross_lower,
                       ordered->cut_cross_upper, ordered->cut_weights_lower, ordered->cut_weights_upper,
                       ordered->cut_weights_cross, buffers->row_log_likelihood})
        mlk_set_kernel_arg_mem(run, mem);
}

void mlk_set_mle_ordered_choice_jacobian_nuisance_kernel_args(MLKKernelRun_s *run, const MLKMatrixBuffer_s *matrix,
                                                              const MLKVectorBuffer_s *fweights,
                                                              MLKMLEBuffers_s *buffers, int dependent_column,
                                                              MLKOrderedChoiceBuffers_s *ordered, int kc)
{
    common_args(run, matrix, fweights, dependent_column, ordered);
    mlk_set_kernel_arg_int(run, matrix->row_blocks);
    // Cut points follow the free coefficients in the gradient, so kc is where their entries start.
    mlk_set_kernel_arg_int(run, kc);
    mlk_set_kernel_arg_mem(run, buffers->gradient);
    mlk_set_kernel_arg_mem(run, ordered->cut_scores_lower);
    mlk_set_kernel_arg_mem(run, ordered->cut_scores_upper);
}

void mlk_set_mle_ordered_choice_hessian_cross_kernel_args(MLKKernelRun_s *run, const MLKMatrixBuffer_s *matrix,
                                                          const MLKVectorBuffer_s *fweights, MLKMLEBuffers_s *buffers,
                                                          MLKOrderedChoiceBuffers_s *ordered, int dependent_column,
                                                          int kc)
{
    common_args(run, matrix, fweights, dependent_column, ordered);
    mlk_set_kernel_arg_mem(run, buffers->columns);
    mlk_set_kernel_arg_int(run, matrix->row_blocks);
    mlk_set_kernel_arg_mem(run, buffers->free_columns);
    // The free count is the side of the Hessian, needed to place an entry; kc is again the offset
    // of the cut points within it.
    mlk_set_kernel_arg_int(run, (int)buffers->free_count);
    mlk_set_kernel_arg_int(run, kc);
    mlk_set_kernel_arg_mem(run, buffers->hessian);
    mlk_set_kernel_arg_mem(run, ordered->cut_cross_lower);
    mlk_set_kernel_arg_mem(run, ordered->cut_cross_upper);
}

// The diagonal and off-diagonal cut-point kernels take the same arguments.
static void nuisance_hessian_args(MLKKernelRun_s *run, const MLKMatrixBuffer_s *matrix,
                                  const MLKVectorBuffer_s *fweights, MLKMLEBuffers_s *buffers,
                                  MLKOrderedChoiceBuffers_s *ordered, int dependent_column, int kc)
{
    // One body for both kernels, so a change in the argument order must be made in both of them.
    common_args(run, matrix, fweights, dependent_column, ordered);
    mlk_set_kernel_arg_int(run, matrix->row_blocks);
    mlk_set_kernel_arg_int(run, (int)buffers->free_count);
    mlk_set_kernel_arg_int(run, kc);
    mlk_set_kernel_arg_mem(run, buffers->hessian);
    mlk_set_kernel_arg_mem(run, ordered->cut_weights_lower);
    mlk_set_kernel_arg_mem(run, ordered->cut_weights_upper);
    mlk_set_kernel_arg_mem(run, ordered->cut_weights_cross);
}

void mlk_set_mle_ordered_choice_hessian_diagonal_nuisance_kernel_args(MLKKernelRun_s *run,
                                                                      const MLKMatrixBuffer_s *matrix,
                                                                      const MLKVectorBuffer_s *fweights,
                                                                      MLKMLEBuffers_s *buffers,
                                                                      MLKOrderedChoiceBuffers_s *ordered,
                                                                      int dependent_column, int kc)
{
    nuisance_hessian_args(run, matrix, fweights, buffers, ordered, dependent_column, kc);
}

void mlk_set_mle_ordered_choice_hessian_offdiagonal_nuisance_kernel_args(MLKKernelRun_s *run,
                                                                         const MLKMatrixBuffer_s *matrix,
                                                                         const MLKVectorBuffer_s *fweights,
                                                                         MLKMLEBuffers_s *buffers,
                                                                         MLKOrderedChoiceBuffers_s *ordered,
                                                                         int dependent_column, int kc)
{
    nuisance_hessian_args(run, matrix, fweights, buffers, ordered, dependent_column, kc);
}

// The arguments of the three cut-point outer-product kernels.
void mlk_set_mle_ordered_choice_robust_kernel_args(MLKKernelRun_s *run, const MLKMatrixBuffer_s *matrix,
                                                   const MLKVectorBuffer_s *fweights, MLKMLEBuffers_s *buffers,
                                                   MLKOrderedChoiceBuffers_s *ordered, int dependent_column, int kc)
{
    // Also used for the within-panel cut-point kernel, to which variance_estimate appends the
    // panel arguments; anything added at the end here would move those.
    common_args(run, matrix, fweights, dependent_column, ordered);
    mlk_set_kernel_arg_mem(run, buffers->columns);
    mlk_set_kernel_arg_int(run, matrix->row_blocks);
    mlk_set_kernel_arg_mem(run, buffers->free_columns);
    mlk_set_kernel_arg_mem(run, buffers->scores);
    mlk_set_kernel_arg_mem(run, ordered->cut_scores_lower);
    mlk_set_kernel_arg_mem(run, ordered->cut_scores_upper);
    mlk_set_kernel_arg_mem(run, buffers->opg);
    // The free count and kc come after the output matrix here, unlike in the Hessian setters,
    // where they come before it.
    mlk_set_kernel_arg_int(run, (int)buffers->free_count);
    mlk_set_kernel_arg_int(run, kc);
}

void mlk_set_mle_fe_ordered_choice_hessian_cross_kernel_args(MLKKernelRun_s *run, const MLKMatrixBuffer_s *matrix,
                                                             const MLKVectorBuffer_s *fweights,
                                                             MLKMLEBuffers_s *buffers,
                                                             MLKOrderedChoiceBuffers_s *ordered, int dependent_column,
                                                             int kc)
{
    common_args(run, matrix, fweights, dependent_column, ordered);
    // A quarter of the padded row count, not the number of blocks that the other setters pass.
    mlk_set_kernel_arg_int(run, matrix->row_blocks * 4);
    mlk_set_kernel_arg_mem(run, buffers->panels);
    mlk_set_kernel_arg_mem(run, matrix->panel_groups);
    mlk_set_kernel_arg_mem(run, matrix->panel_offsets);
    // Holds the panel sums of the weights, so the run that fills it must come earlier in the
    // prefix list.
    mlk_set_kernel_arg_mem(run, buffers->fe_work_b);
    mlk_set_kernel_arg_mem(run, ordered->cut_cross_lower);
    mlk_set_kernel_arg_mem(run, ordered->cut_cross_upper);
    mlk_set_kernel_arg_int(run, kc);
    mlk_set_kernel_arg_mem(run, buffers->fe_work_d);
    mlk_set_kernel_arg_mem(run, buffers->fe_work_c);
}

int mlk_fit_ordered_choice(MLKRegression_s *reg, const char *model, double *diagnostics)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        // Lives inside the lambda, so its destructor releases everything whichever return is
        // taken.
        OrderedFit fit(reg, model);
        // Checked before the first step, since count_values uses the matrix and the outcome column
        // without testing them again.
        if (!fit.X || !fit.fw || fit.outcome < 0 || fit.outcome >= fit.X->cols)
            return CL_INVALID_VALUE;
        int st;
        // Stops at the first nonzero status, so no step runs on the incomplete state of a failed
        // one. effect_runs is skipped without effects and must otherwise stay between plain_runs
        // and iterate.
        if ((st = fit.count_values()) || (st = fit.fill_parameters()) || (st = fit.make_buffers()) ||
            (st = fit.plain_runs()) || (fit.with_fe && (st = fit.effect_runs())) || (st = fit.log_likelihood_runs()) ||
            (st = fit.iterate(diagnostics)) || (st = fit.predictions_and_residuals()) || (st = fit.variance_estimate()) ||
            (st = fit.write_outputs()))
            return st;
        return 0;
    });
}

// The model name is all that separates the two families: it goes into the prefix kernel lookup,
// the log-likelihood, the predictions and the variance, while the cut-point kernels are shared.
int mlk_fit_ordered_logit(MLKRegression_s *reg, double *diagnostics)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        return mlk_fit_ordered_choice(reg, "ordered_logit", diagnostics);
    });
}

int mlk_fit_ordered_probit(MLKRegression_s *reg, double *diagnostics)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        return mlk_fit_ordered_choice(reg, "ordered_probit", diagnostics);
    });
}

} // extern "C"
