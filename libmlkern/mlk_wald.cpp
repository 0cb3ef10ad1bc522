// Joint linear hypotheses R b = r and their Wald statistics.
#include "mlk_internal.h"

#include <cblas.h>

extern "C" {

MLKTestRestrictions_s *mlk_init_restrictions(int64_t parameter_count, int64_t set_count)
{
    return mlk::guard_pointer(nullptr, [&]() -> MLKTestRestrictions_s * {
        if (set_count < 0 || parameter_count < 0)
            return nullptr;
        auto *r = static_cast<MLKTestRestrictions_s *>(calloc(1, sizeof(MLKTestRestrictions_s)));
        if (!r)
            return nullptr;
        size_t n = (size_t)(set_count > 0 ? set_count : 1);
        r->matrices = static_cast<double **>(calloc(n, sizeof(double *)));
        r->row_counts = static_cast<int64_t *>(calloc(n, sizeof(int64_t)));
        r->vectors = static_cast<double **>(calloc(n, sizeof(double *)));
        if (!r->matrices || !r->row_counts || !r->vectors) {
            mlk_free_restrictions(r);
            return nullptr;
        }
        r->set_count = set_count;
        r->parameter_count = parameter_count;
        return r;
    });
}

void mlk_free_restrictions(MLKTestRestrictions_s *restrictions)
{
    if (!restrictions)
        return;
    free(restrictions->matrices);
    free(restrictions->row_counts);
    free(restrictions->vectors);
    free(restrictions);
}

int mlk_wald_test(const double *variance, int64_t variance_dimension, const double *estimates,
                  const double *constraints, const MLKTestRestrictions_s *restrictions, double *statistics,
                  int64_t *degrees_of_freedom)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        const int64_t k = restrictions->parameter_count;
        std::vector<int64_t> free_index;
        for (int64_t j = 0; j < k; j++)
            if (!constraints || std::isnan(constraints[j]))
                free_index.push_back(j);
        const int64_t kf = (int64_t)free_index.size();
        const int64_t ld = variance_dimension;

        for (int64_t s = 0; s < restrictions->set_count; s++) {
            const int64_t c = restrictions->row_counts[s];
            const double *R = restrictions->matrices[s];
            const double *r = restrictions->vectors[s];
            statistics[s] = mlk::kNaN;
            if (degrees_of_freedom)
                degrees_of_freedom[s] = 0;
            if (c <= 0 || !R)
                continue;
            std::vector<double> Rp, rp, beta;
            std::vector<int64_t> kept_rows;
            try {
                beta.resize((size_t)kf);
                for (int64_t f = 0; f < kf; f++)
                    beta[f] = estimates[free_index[f]];
                for (int64_t i = 0; i < c; i++) {
                    // the known part of the fixed coefficients moves to the right-hand side
                    double rhs = r ? r[i] : 0.0;
                    if (constraints)
                        for (int64_t j = 0; j < k; j++)
                            if (!std::isnan(constraints[j]) && R[j * c + i] != 0)
                                rhs -= R[j * c + i] * estimates[j]; // (an infinite held cut point has R 0)
                    bool all_zero = true;
                    for (int64_t f = 0; f < kf; f++) {
                        double v = R[free_index[f] * c + i];
                        if (!(v == 0))
                            all_zero = false; // a NaN keeps its row
                    }
                    if (constraints && all_zero)
                        continue;
                    kept_rows.push_back(i);
                    rp.push_back(rhs);
                }
                const int64_t cp = (int64_t)kept_rows.size();
                if (cp == 0)
                    continue;
                Rp.assign((size_t)(cp * kf), 0.0); // cp x kf, column-major
                for (int64_t a = 0; a < cp; a++)
                    for (int64_t f = 0; f < kf; f++)
                        Rp[f * cp + a] = R[free_index[f] * c + kept_rows[a]];
                // d = R' b' - r'
                std::vector<double> d(rp.size());
                for (int64_t a = 0; a < cp; a++) {
                    double v = -rp[a];
                    for (int64_t f = 0; f < kf; f++)
                        v += Rp[f * cp + a] * beta[f];
                    d[a] = v;
                }
                // S = R' V R'^T
                std::vector<double> VRt((size_t)(kf * cp)), S((size_t)(cp * cp));
                if (kf > 0) {
                    // VRt (kf x cp) = V (kf x kf) * R'^T
                    cblas_dgemm(CblasColMajor, CblasNoTrans, CblasTrans, (int)kf, (int)cp, (int)kf, 1.0, variance,
                                (int)ld, Rp.data(), (int)cp, 0.0, VRt.data(), (int)kf);
                    cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, (int)cp, (int)cp, (int)kf, 1.0, Rp.data(),
                                (int)cp, VRt.data(), (int)kf, 0.0, S.data(), (int)cp);
                }
                std::vector<int> pivots((size_t)cp);
                int work_length = mlk_optimal_iwork_dim((int)cp);
                std::vector<double> work((size_t)work_length);
                if (mlk_invert_matrix(S.data(), (int)cp, pivots.data(), work.data(), work_length) != 0)
                    continue; // singular: NaN and 0
                double W = 0;
                for (int64_t a = 0; a < cp; a++)
                    for (int64_t b = 0; b < cp; b++)
                        W += d[a] * S[b * cp + a] * d[b];
                statistics[s] = W;
                if (degrees_of_freedom)
                    degrees_of_freedom[s] = cp;
            } catch (...) {
                return MLK_STATUS_OUT_OF_MEMORY;
            }
        }
        return 0;
    });
}

} // extern "C"
