/* Ordered logit and probit. A row of category c lies between the cut points
 * kappa_c and kappa_{c+1}, held in estimates[column_count + c] and the next;
 * the outer ones are -inf and +inf, and every term of an infinite cut point is
 * 0. category_map gives each outcome value its category, -1 for a value
 * without one. The host sizes it to cover every whole value in the outcome
 * column and refuses a fit whose column holds a whole value beyond it (or
 * +inf), before any kernel runs, so a lookup never passes its end. */
#if defined(cl_khr_fp64)
typedef double fp;
#else
typedef float fp;
#endif

#define SQRT1_2 ((fp)0.70710678118654752440)
#define INV_SQRT_2PI ((fp)0.39894228040143267794)

/* distribution function, density and the density's derivative */
static void logistic_terms(fp z, fp *F, fp *f, fp *g)
{
    fp e = exp(-fabs(z));
    fp p = 1 / (1 + e); /* F(|z|) */
    *F = z >= 0 ? p : 1 - p;
    *f = e / ((1 + e) * (1 + e));
    *g = *f * (1 - 2 * *F);
}

static void normal_terms(fp z, fp *F, fp *f, fp *g)
{
    *F = 0.5 * erfc(-z * SQRT1_2);
    *f = INV_SQRT_2PI * exp(-0.5 * z * z);
    *g = -z * *f;
}

/* F(U - eta) - F(L - eta), the probability of the category between the cut
 * points L and U; an infinite cut point contributes 0 or 1. */
static fp category_probability(int probit, fp eta, fp L, fp U)
{
    fp FU = 1, FL = 0, f, g;
    if (!isinf(U)) {
        if (probit)
            normal_terms(U - eta, &FU, &f, &g);
        else
            logistic_terms(U - eta, &FU, &f, &g);
    }
    if (!isinf(L)) {
        if (probit)
            normal_terms(L - eta, &FL, &f, &g);
        else
            logistic_terms(L - eta, &FL, &f, &g);
    }
    return FU - FL;
}

static int category_of(__global const fp *data, int outcome, int R, int r, __global const int *category_map)
{
    fp y = data[outcome * R + r];
    if (!(y >= 0) || y != floor(y))
        return -1;
    return category_map[(int)y];
}

/* The row's terms; returns 0 and clears them for a row without category. */
static int row_terms(int probit, fp eta, fp L, fp U, fp *ll, fp *s_eta, fp *w_eta, fp *s_lower, fp *s_upper,
                     fp *x_lower, fp *x_upper, fp *w_lower, fp *w_upper, fp *w_cross)
{
    fp FU = 1, fU = 0, gU = 0, FL = 0, fL = 0, gL = 0;
    if (!isinf(U)) {
        if (probit)
            normal_terms(U - eta, &FU, &fU, &gU);
        else
            logistic_terms(U - eta, &FU, &fU, &gU);
    }
    if (!isinf(L)) {
        if (probit)
            normal_terms(L - eta, &FL, &fL, &gL);
        else
            logistic_terms(L - eta, &FL, &fL, &gL);
    }
    fp P = FU - FL;
    fp A = fU - fL;
    *ll = log(P);
    *s_eta = -A / P;
    *w_eta = (gU - gL) / P - A * A / (P * P);
    *s_upper = fU / P;
    *s_lower = -fL / P;
    *x_upper = -gU / P + fU * A / (P * P);
    *x_lower = gL / P - fL * A / (P * P);
    *w_upper = gU / P - fU * fU / (P * P);
    *w_lower = -gL / P - fL * fL / (P * P);
    *w_cross = fU * fL / (P * P);
    return 1;
}

static void prefix(int probit, __global const fp *data, int outcome, __global const fp *fitted, __global fp *scores,
                   __global fp *weights, __global const fp *estimates, int column_count,
                   __global const int *category_map, int b, __global fp *csl, __global fp *csu, __global fp *ccl,
                   __global fp *ccu, __global fp *cwl, __global fp *cwu, __global fp *cwx, __global fp *row_ll)
{
    int r = get_global_id(0);
    int R = get_global_size(0);
    int c = category_of(data, outcome, R, r, category_map);
    if (c < 0 || c >= b) {
        scores[r] = weights[r] = csl[r] = csu[r] = ccl[r] = ccu[r] = cwl[r] = cwu[r] = cwx[r] = row_ll[r] = 0;
        return;
    }
    fp ll, se, we, sl, su, xl, xu, wl, wu, wx;
    row_terms(probit, fitted[r], estimates[column_count + c], estimates[column_count + c + 1], &ll, &se, &we, &sl,
              &su, &xl, &xu, &wl, &wu, &wx);
    scores[r] = se;
    weights[r] = we;
    csl[r] = sl;
    csu[r] = su;
    ccl[r] = xl;
    ccu[r] = xu;
    cwl[r] = wl;
    cwu[r] = wu;
    cwx[r] = wx;
    row_ll[r] = ll;
}

__kernel void mlk_prefix_ordered_logit(__global const fp *data, int outcome, __global const fp *fitted,
                                       __global fp *scores, __global fp *weights, __global const fp *estimates,
                                       int column_count, __global const int *category_map, int b, __global fp *csl,
                                       __global fp *csu, __global fp *ccl, __global fp *ccu, __global fp *cwl,
                                       __global fp *cwu, __global fp *cwx, __global fp *row_ll)
{
    prefix(0, data, outcome, fitted, scores, weights, estimates, column_count, category_map, b, csl, csu, ccl, ccu,
           cwl, cwu, cwx, row_ll);
}

__kernel void mlk_prefix_ordered_probit(__global const fp *data, int outcome, __global const fp *fitted,
                                        __global fp *scores, __global fp *weights, __global const fp *estimates,
                                        int column_count, __global const int *category_map, int b, __global fp *csl,
                                        __global fp *csu, __global fp *ccl, __global fp *ccu, __global fp *cwl,
                                        __global fp *cwu, __global fp *cwx, __global fp *row_ll)
{
    prefix(1, data, outcome, fitted, scores, weights, estimates, column_count, category_map, b, csl, csu, ccl, ccu,
           cwl, cwu, cwx, row_ll);
}

/* Each row's log-likelihood at the current estimates: ln(F(U - eta) - F(L - eta))
 * for the cut points L, U of its category, 0 for a row without category. */
static void ordered_row_log_likelihood(int probit, __global const fp *data, int outcome, __global const fp *fitted,
                               __global fp *row_ll, __global const fp *estimates, int column_count,
                               __global const int *category_map, int b)
{
    int r = get_global_id(0);
    int R = get_global_size(0);
    int c = category_of(data, outcome, R, r, category_map);
    if (c < 0 || c >= b) {
        row_ll[r] = 0;
        return;
    }
    row_ll[r] = log(category_probability(probit, fitted[r], estimates[column_count + c],
                                         estimates[column_count + c + 1]));
}

__kernel void mlk_log_likelihood_ordered_logit(__global const fp *data, int outcome, __global const fp *fitted,
                                               __global const fp *scores, __global fp *row_log_likelihood,
                                               __global const fp *estimates, int column_count,
                                               __global const int *category_map, int b)
{
    ordered_row_log_likelihood(0, data, outcome, fitted, row_log_likelihood, estimates, column_count, category_map, b);
    (void)scores;
}

__kernel void mlk_log_likelihood_ordered_probit(__global const fp *data, int outcome, __global const fp *fitted,
                                                __global const fp *scores, __global fp *row_log_likelihood,
                                                __global const fp *estimates, int column_count,
                                                __global const int *category_map, int b)
{
    ordered_row_log_likelihood(1, data, outcome, fitted, row_log_likelihood, estimates, column_count, category_map, b);
    (void)scores;
}

/* The rows of free cut point j (2 <= j <= b - 2... b - 1) take their lower term
 * when their category is j, their upper term when it is j - 1. */
static fp cut_sum(__global const fp *data, __global const fp *fweights, int outcome,
                  __global const int *category_map, int R, int j, __global const fp *lower, __global const fp *upper,
                  __global const fp *x, __global const fp *other)
{
    fp s = 0;
    for (int r = 0; r < R; r++) {
        fp w = fweights[r];
        if (w == 0)
            continue;
        int c = category_of(data, outcome, R, r, category_map);
        fp t = c == j ? lower[r] : (c == j - 1 ? upper[r] : 0);
        if (t == 0)
            continue;
        if (x)
            t *= x[r];
        if (other)
            t *= other[r];
        s += w * t;
    }
    return s;
}

__kernel void mlk_compute_nuisance_jacobian_ordered_choice(__global const fp *data, __global const fp *fweights,
                                                           int outcome, __global const int *category_map,
                                                           int row_blocks, int kc, __global fp *gradient,
                                                           __global const fp *csl, __global const fp *csu)
{
    int j = get_global_id(0) + 2;
    gradient[kc + j - 2] = cut_sum(data, fweights, outcome, category_map, row_blocks * 16, j, csl, csu, 0, 0);
}

__kernel void mlk_compute_cross_hessian_ordered_choice(__global const fp *data, __global const fp *fweights,
                                                       int outcome, __global const int *category_map,
                                                       __global const int *columns, int row_blocks,
                                                       __global const int *free_columns, int kf, int kc,
                                                       __global fp *hessian, __global const fp *ccl,
                                                       __global const fp *ccu)
{
    int a = get_global_id(0);
    int j = get_global_id(1) + 2;
    int R = row_blocks * 16;
    fp s = cut_sum(data, fweights, outcome, category_map, R, j, ccl, ccu, data + columns[free_columns[a]] * R, 0);
    int n = kc + j - 2;
    hessian[a + kf * n] = s;
    hessian[n + kf * a] = s;
}

__kernel void mlk_compute_diagonal_nuisance_hessian_ordered_choice(
    __global const fp *data, __global const fp *fweights, int outcome, __global const int *category_map,
    int row_blocks, int kf, int kc, __global fp *hessian, __global const fp *cwl, __global const fp *cwu,
    __global const fp *cwx)
{
    int j = get_global_id(0) + 2;
    int n = kc + j - 2;
    hessian[n + kf * n] = cut_sum(data, fweights, outcome, category_map, row_blocks * 16, j, cwl, cwu, 0, 0);
    (void)cwx;
}

/* kappa_j and kappa_{j+1} meet only in the rows of category j */
static fp category_sum(__global const fp *data, __global const fp *fweights, int outcome,
                       __global const int *category_map, int R, int c, __global const fp *v, __global const fp *v2)
{
    fp s = 0;
    for (int r = 0; r < R; r++) {
        fp w = fweights[r];
        if (w != 0 && category_of(data, outcome, R, r, category_map) == c)
            s += w * v[r] * (v2 ? v2[r] : 1);
    }
    return s;
}

__kernel void mlk_compute_offdiagonal_nuisance_hessian_ordered_choice(
    __global const fp *data, __global const fp *fweights, int outcome, __global const int *category_map,
    int row_blocks, int kf, int kc, __global fp *hessian, __global const fp *cwl, __global const fp *cwu,
    __global const fp *cwx)
{
    int j = get_global_id(0) + 2;
    int n = kc + j - 2;
    fp s = category_sum(data, fweights, outcome, category_map, row_blocks * 16, j, cwx, 0);
    hessian[n + kf * (n + 1)] = s;
    hessian[(n + 1) + kf * n] = s;
    (void)cwl;
    (void)cwu;
}

__kernel void mlk_sum_log_likelihood_ordered_choice(__global const fp *data, __global const fp *fweights,
                                                    int row_blocks, int outcome, __global const int *category_map,
                                                    __global const fp *row_log_likelihood,
                                                    __global fp *choice_log_likelihood)
{
    int c = get_global_id(0);
    choice_log_likelihood[c] =
        category_sum(data, fweights, outcome, category_map, row_blocks * 16, c, row_log_likelihood, 0);
}

__kernel void mlk_compute_cross_opg_robust_ordered_choice(
    __global const fp *data, __global const fp *fweights, int outcome, __global const int *category_map,
    __global const int *columns, int row_blocks, __global const int *free_columns, __global const fp *scores,
    __global const fp *csl, __global const fp *csu, __global fp *opg, int kf, int kc)
{
    int a = get_global_id(0);
    int j = get_global_id(1) + 2;
    int R = row_blocks * 16;
    fp s = cut_sum(data, fweights, outcome, category_map, R, j, csl, csu, data + columns[free_columns[a]] * R, scores);
    int n = kc + j - 2;
    opg[a + kf * n] = s;
    opg[n + kf * a] = s;
}

__kernel void mlk_compute_diagonal_nuisance_opg_robust_ordered_choice(
    __global const fp *data, __global const fp *fweights, int outcome, __global const int *category_map,
    __global const int *columns, int row_blocks, __global const int *free_columns, __global const fp *scores,
    __global const fp *csl, __global const fp *csu, __global fp *opg, int kf, int kc)
{
    int j = get_global_id(0) + 2;
    int R = row_blocks * 16;
    fp s = 0;
    for (int r = 0; r < R; r++) {
        fp w = fweights[r];
        if (w == 0)
            continue;
        int c = category_of(data, outcome, R, r, category_map);
        fp t = c == j ? csl[r] : (c == j - 1 ? csu[r] : 0);
        s += w * t * t;
    }
    int n = kc + j - 2;
    opg[n + kf * n] = s;
    (void)columns;
    (void)free_columns;
    (void)scores;
}

__kernel void mlk_compute_offdiagonal_nuisance_opg_robust_ordered_choice(
    __global const fp *data, __global const fp *fweights, int outcome, __global const int *category_map,
    __global const int *columns, int row_blocks, __global const int *free_columns, __global const fp *scores,
    __global const fp *csl, __global const fp *csu, __global fp *opg, int kf, int kc)
{
    int j = get_global_id(0) + 2;
    int n = kc + j - 2;
    fp s = category_sum(data, fweights, outcome, category_map, row_blocks * 16, j, csl, csu);
    opg[n + kf * (n + 1)] = s;
    opg[(n + 1) + kf * n] = s;
    (void)columns;
    (void)free_columns;
    (void)scores;
}

__kernel void mlk_compute_nuisance_opg_cluster_pass1_ordered_choice(
    __global const fp *data, __global const fp *fweights, __global const int *columns, int group_count,
    __global const int *free_columns, __global const int *panels, __global const int *panel_groups,
    __global const int *panel_offsets, __global const fp *scores, __global fp *cluster_scores,
    __global const fp *csl, __global const fp *csu, int kc, int outcome, __global const int *category_map)
{
    int j = get_global_id(0) + 2;
    int g = get_global_id(1);
    int G = get_global_size(1);
    int R = group_count * 4;
    int p = panels[g];
    int first = panel_offsets[p] * 4;
    int last = first + panel_groups[p] * 4;
    fp s = 0;
    for (int r = first; r < last; r++) {
        fp w = fweights[r];
        if (w == 0)
            continue;
        int c = category_of(data, outcome, R, r, category_map);
        s += w * (c == j ? csl[r] : (c == j - 1 ? csu[r] : 0));
    }
    cluster_scores[(kc + j - 2) * G + g] = s;
    (void)columns;
    (void)free_columns;
    (void)scores;
}

/* Probability of each category, category-major: category c of row r at c x R + r. */
static void predict(int probit, int column_count, __global const fp *estimates, __global const fp *fitted,
                    __global fp *predicted)
{
    int r = get_global_id(0);
    int c = get_global_id(1);
    int R = get_global_size(0);
    predicted[c * R + r] =
        category_probability(probit, fitted[r], estimates[column_count + c], estimates[column_count + c + 1]);
}

__kernel void mlk_predict_ordered_logit(int column_count, __global const fp *estimates, __global const fp *fitted,
                                        __global fp *predicted)
{
    predict(0, column_count, estimates, fitted, predicted);
}

__kernel void mlk_predict_ordered_probit(int column_count, __global const fp *estimates, __global const fp *fitted,
                                         __global fp *predicted)
{
    predict(1, column_count, estimates, fitted, predicted);
}

/* Panel effects: the cut points' cross entries with panel j' (parameter-major
 * fe_work_c and fe_work_d, the cut point of free index kc + j - 2). */
__kernel void mlk_compute_fixed_effects_nuisance_cross_hessian_ordered_choice(
    __global const fp *data, __global const fp *fweights, int outcome, __global const int *category_map,
    int group_count, __global const int *panels, __global const int *panel_groups,
    __global const int *panel_offsets, __global const fp *fe_work_b, __global const fp *ccl,
    __global const fp *ccu, int kc, __global fp *fe_work_d, __global fp *fe_work_c)
{
    int j = get_global_id(0) + 2;
    int jj = get_global_id(1);
    int J = get_global_size(1);
    int R = group_count * 4;
    int p = panels[jj];
    int first = panel_offsets[p] * 4;
    int last = first + panel_groups[p] * 4;
    fp s = 0;
    for (int r = first; r < last; r++) {
        fp w = fweights[r];
        if (w == 0)
            continue;
        int c = category_of(data, outcome, R, r, category_map);
        s += w * (c == j ? ccl[r] : (c == j - 1 ? ccu[r] : 0));
    }
    int n = kc + j - 2;
    fe_work_d[n * J + jj] = s;
    fe_work_c[n * J + jj] = s / fe_work_b[jj];
}

/* With panel effects the cut points' rows of the sandwich's middle: each
 * cut point's scores less their part along the effects (fe_work_c times the
 * row's score), paired with every parameter's (a coefficient's less its
 * panel mean). The partialled scores of cut points that are not neighbours
 * meet on every row of a panel, so the whole block is summed. */
__kernel void mlk_compute_nuisance_opg_robust_fe_ordered_choice(
    __global const fp *data, __global const fp *fweights, int outcome, __global const int *category_map,
    __global const int *columns, int row_blocks, __global const int *free_columns, __global const fp *scores,
    __global const fp *csl, __global const fp *csu, __global fp *opg, int kf, int kc, __global const int *panels,
    int panel_count, __global const int *panel_groups, __global const int *panel_offsets,
    __global const fp *fe_work_c)
{
    int a = get_global_id(0);
    int j = get_global_id(1) + 2;
    int n = kc + j - 2;
    int R = row_blocks * 16;
    int ja = a - kc + 2; /* a's cut index when a is a cut point */
    __global const fp *x = a < kc ? data + columns[free_columns[a]] * R : data;
    fp s = 0;
    for (int jj = 0; jj < panel_count; jj++) {
        int p = panels[jj];
        fp cn = fe_work_c[n * panel_count + jj];
        fp ca = fe_work_c[a * panel_count + jj];
        int first = panel_offsets[p] * 4;
        int last = first + panel_groups[p] * 4;
        for (int r = first; r < last; r++) {
            fp w = fweights[r];
            if (w == 0)
                continue;
            int c = category_of(data, outcome, R, r, category_map);
            if (c < 0)
                continue;
            fp un = (c == j ? csl[r] : (c == j - 1 ? csu[r] : 0)) - cn * scores[r];
            fp ua = a < kc ? scores[r] * (x[r] - ca)
                           : (c == ja ? csl[r] : (c == ja - 1 ? csu[r] : 0)) - ca * scores[r];
            s += w * un * ua;
        }
    }
    opg[a + kf * n] = s;
    opg[n + kf * a] = s;
}
