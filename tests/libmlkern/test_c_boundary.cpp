// Nothing is thrown through the C interface: an allocation that fails inside
// an exported function comes back as its status. The allocations are made to
// fail in a child whose address space is capped, so the machine's memory is
// never at stake.
#include "mlk_test_support.h"

#include "../ds_address_sanitizer.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <functional>

namespace {

// Leaves the process about 256 MB of address space beyond what it holds.
void cap_address_space()
{
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t cap = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(256) << 20);
    rlimit limit{cap, cap};
    setrlimit(RLIMIT_AS, &limit);
}

// Runs body in a child (body caps the address space once it has made what
// it needs); the child's exit code is body's, 2 when an exception got out.
int in_child(const std::function<int()> &body)
{
    fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        int code = 0;
        try {
            code = body();
        } catch (...) {
            code = 2;
        }
        _exit(code);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

TEST(CBoundary, AWaldTestOfTooManyParametersIsOutOfMemory)
{
    DS_SKIP_UNLESS_ALLOCATIONS_CAN_FAIL();
    // 100 million free parameters: the index of the free ones alone needs 800 MB.
    const int code = in_child([] {
        cap_address_space();
        MLKTestRestrictions_s *r = mlk_init_restrictions(100'000'000, 1);
        if (!r)
            return 3;
        double statistic = 0;
        int64_t df = 0;
        const int status = mlk_wald_test(nullptr, 0, nullptr, nullptr, r, &statistic, &df);
        mlk_free_restrictions(r);
        return status == MLK_STATUS_OUT_OF_MEMORY ? 0 : 4;
    });
    EXPECT_EQ(code, 0);
}

TEST(CBoundary, AFitWhoseCoefficientsDoNotFitIsOutOfMemory)
{
    DS_SKIP_UNLESS_ALLOCATIONS_CAN_FAIL();
    const int code = in_child([] {
        int status = 0;
        MLKContext_s *ctx = mlk_context_init(CL_DEVICE_TYPE_CPU, 1, &status);
        if (!ctx)
            return 3;
        const double values[32] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                   0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
        MLKMatrixBuffer_s *X = mlk_load_matrix(ctx, values, 16, 2, &status);
        MLKVectorBuffer_s *fw = mlk_load_ones_vector(ctx, 16, &status);
        MLKRegression_s *reg = mlk_init_regression(ctx, 5);
        if (!X || !fw || !reg)
            return 3;
        int columns[1] = {0};
        mlk_set_reg_data(reg, X);
        mlk_set_reg_frequency_weights(reg, fw);
        mlk_set_reg_dependent_column(reg, 1);
        // A billion coefficients (8 GB) and no output array of the caller's:
        // the library's own array cannot be had.
        mlk_set_reg_independent_columns(reg, columns, 1'000'000'000);
        cap_address_space();
        const int fit = mlk_fit_mle(reg, "logit", nullptr);
        mlk_free_regression(reg);
        mlk_unload_vector(fw);
        mlk_unload_matrix(X);
        mlk_context_free(ctx);
        return fit == MLK_STATUS_OUT_OF_MEMORY ? 0 : 4;
    });
    EXPECT_EQ(code, 0);
}

TEST(CBoundary, AMatrixWrittenInPlaceIsTheLoadedLayout)
{
    int status = 0;
    MLKContext_s *ctx = mlk_context_init(CL_DEVICE_TYPE_CPU, 1, &status);
    ASSERT_NE(ctx, nullptr) << status;
    // 17 rows: two blocks of 16, the 15 rows past the last one zero.
    std::vector<double> values(34);
    for (int i = 0; i < 34; i++)
        values[size_t(i)] = i + 1;
    MLKMatrixBuffer_s *loaded = mlk_load_matrix(ctx, values.data(), 17, 2, &status);
    MLKMatrixBuffer_s *made = mlk_create_matrix(ctx, 17, 2, &status);
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(made, nullptr) << status;
    long stride = 0;
    double *view = mlk_map_matrix(ctx, made, &stride, &status);
    ASSERT_NE(view, nullptr) << status;
    EXPECT_EQ(stride, 32);
    for (int c = 0; c < 2; c++)
        for (int r = 0; r < 17; r++)
            view[c * stride + r] = values[size_t(c * 17 + r)];
    ASSERT_EQ(mlk_unmap_matrix(ctx, made, view), 0);
    EXPECT_EQ(made->rows, loaded->rows);
    EXPECT_EQ(made->row_blocks, loaded->row_blocks);
    std::vector<double> a(64, -1), b(64, -2);
    ASSERT_EQ(mlk_read_fp_buffer(ctx, loaded->data, 0, 64, a.data()), 0);
    ASSERT_EQ(mlk_read_fp_buffer(ctx, made->data, 0, 64, b.data()), 0);
    EXPECT_EQ(a, b);
    mlk_unload_matrix(made);
    mlk_unload_matrix(loaded);
    // A panel matrix has its own layout and is not written in place.
    const int sizes[] = {1, 1};
    const double two[] = {1, 2};
    MLKMatrixBuffer_s *panels = mlk_load_unbalanced_panel_matrix(ctx, two, 2, 1, sizes, 2, 0, &status);
    ASSERT_NE(panels, nullptr);
    status = 0;
    EXPECT_EQ(mlk_map_matrix(ctx, panels, &stride, &status), nullptr);
    EXPECT_EQ(status, CL_INVALID_VALUE);
    mlk_unload_matrix(panels);
    status = 0;
    EXPECT_EQ(mlk_create_matrix(ctx, 300000000L, 10, &status), nullptr);
    EXPECT_EQ(status, MLK_STATUS_TOO_LARGE);
    mlk_context_free(ctx);
}

} // namespace
