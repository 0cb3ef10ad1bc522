// Context, code loading, the runner, device layout, aggregates, buffer sets
// and the Wald test.
#include "mlk_test_support.h"

#include <climits>
#include <cstring>

using namespace mlktest;

namespace {

// In constraint arrays a NaN marks a free coefficient and a number marks one fixed at that value.
// NaN also stands for an unset value of interest and for an expected undefined result, so
// comparisons with it must use isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string test_kernels(const char *name) { return std::string(KORVID_TEST_SOURCE_DIR) + "/kernels/" + name; }

// Asks OpenCL for the function name of each kernel in the context, in the order of the context's
// own kernel array, so a comparison with a list also checks order and count.
std::vector<std::string> kernel_names(MLKContext_s *ctx)
{
    std::vector<std::string> names;
    for (uint32_t i = 0; i < ctx->kernel_count; i++) {
        char name[128] = {0};
        // The buffer starts zeroed and the query may fill at most 127 bytes, so the last byte
        // stays a terminator.
        clGetKernelInfo(ctx->kernels[i], CL_KERNEL_FUNCTION_NAME, sizeof name - 1, name, nullptr);
        names.push_back(name);
    }
    return names;
}

// Count is in ints, not bytes. The read is blocking, so the vector is filled before it is
// returned. A failed read is recorded without stopping the test, and the caller then compares
// zeros.
std::vector<int> read_ints(MLKContext_s *ctx, cl_mem buffer, size_t count)
{
    std::vector<int> out(count);
    EXPECT_EQ(clEnqueueReadBuffer(ctx->queue, buffer, CL_TRUE, 0, count * sizeof(int), out.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    return out;
}

// Reads through the library's own call rather than a raw OpenCL read, because the device's value
// size depends on the context (fp_size) while the tests compare doubles. Offset and count are in
// values and include any padding.
std::vector<double> read_fp(MLKContext_s *ctx, cl_mem buffer, size_t count)
{
    std::vector<double> out(count);
    EXPECT_EQ(mlk_read_fp_buffer(ctx, buffer, 0, count, out.data()), 0);
    return out;
}

// The tests of this suite share one context, built once with the linear (0x8) and general (0x80)
// families. Each test must unload what it loads and leave the loaded kernels alone, since later
// tests depend on them.
class Library : public ::testing::Test {
protected:
    static MLKContext_s *ctx;
    static void SetUpTestSuite() { ctx = make_context(0x8 | 0x80); }
    static void TearDownTestSuite() { mlk_context_free(ctx); }
};

MLKContext_s *Library::ctx = nullptr;

} // namespace

// A match needs the whole name to equal stem plus extension. For example mlk_linear2.cl begins
// with the stem and ends in .cl, but its extra character rules it out, and a trailing .bak does
// the same.
TEST(CodeFiles, NamesMatchStemAndExtensionExactly)
{
    struct {
        const char *name, *stem, *extension;
        int expected;
    } cases[] = {
        {"mlk_linear.cl", "mlk_linear", ".cl", 1}, {"mlk_linear2.cl", "mlk_linear", ".cl", 0},
        {"mlk_.cl", "mlk_linear", ".cl", 0},       {"linear.cl", "mlk_linear", ".cl", 0},
        {"mlk_linear.cl.bak", "mlk_linear", ".cl", 0}, {"mlk_linear.bc", "mlk_linear", ".bc", 1},
        {"mlk_linear.bc", "mlk_linear", ".cl", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(file_matches_name_and_extension(c.name, strlen(c.name), c.stem, c.extension), c.expected) << c.name;
}

TEST(CodeFiles, MessagesAreWrittenOnlyWhenTheyFit)
{
    char text[32];
    // Starts at a wrong value so that the check below proves the call wrote it.
    size_t length = 99;
    mlk_error_msg2(sizeof text, text, &length, "Failed to open file at ", "/x");
    EXPECT_STREQ(text, "Failed to open file at /x");
    // 23 characters of prefix plus 2 of path. The terminator is not counted.
    EXPECT_EQ(length, 25u);
    char small[8] = "keep";
    // The 35 characters of this message cannot fit in 8 bytes. The call then writes nothing at all
    // instead of a cut-off text, and reports length 0.
    mlk_error_msg2(sizeof small, small, &length, "Failed to open file at ", "/a/long/path");
    EXPECT_EQ(length, 0u);
    EXPECT_STREQ(small, "keep");
}

// Follows the order callers must use: compile a directory into a code object, load that into the
// context, then release the code object. The family mask picks which source names are looked for.
TEST(CodeFiles, CompileTakesOnlyTheRequestedFamiliesSources)
{
    int status = -1;
    MLKContext_s *ctx = mlk_context_init(CL_DEVICE_TYPE_CPU, 1, &status);
    ASSERT_NE(ctx, nullptr);
    char log[4096];
    size_t length = 0;
    std::string dir = test_kernels("names");

    // linear family: mlk_linear.cl only (the other names are ignored)
    MLKCode_s *code = mlk_compile_code(ctx, dir.c_str(), 0x8, &status, sizeof log, log, &length);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(code->program_count, 1u);
    EXPECT_EQ(code->families, 0x8u);
    EXPECT_EQ(mlk_load_code(ctx, code), 0);
    // The code object is released before the kernels are inspected, which shows that the context
    // keeps its kernels without it.
    mlk_release_code(code);
    EXPECT_EQ(kernel_names(ctx), std::vector<std::string>{"mlk_names_probe"});
    EXPECT_EQ(ctx->loaded_families, 0x8u);

    // general family: mlk_compute_ll.cl only
    code = mlk_compile_code(ctx, dir.c_str(), 0x80, &status, sizeof log, log, &length);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->program_count, 1u);
    EXPECT_EQ(mlk_load_code(ctx, code), 0);
    mlk_release_code(code);
    // Loading adds to what is there: 0x8 from the first load combined with 0x80 gives 0x88, and
    // the earlier kernels are kept.
    EXPECT_EQ(ctx->loaded_families, 0x88u);
    EXPECT_NE(mlk_find_kernel(ctx, "mlk_names_general"), nullptr);

    // count family: only a compiled binary, which is never loaded
    code = mlk_compile_code(ctx, dir.c_str(), 0x10, &status, sizeof log, log, &length);
    EXPECT_EQ(code, nullptr);
    EXPECT_EQ(status, 2);
    // The log is read by its reported length, not as a terminated string.
    EXPECT_EQ(std::string(log, length), "No .cl or .bc files found");

    // Dropping the kernels must also clear the family mask, or the context would claim families it
    // can no longer run. The context itself stays valid and is freed separately.
    mlk_release_kernels(ctx);
    EXPECT_EQ(ctx->kernel_count, 0u);
    EXPECT_EQ(ctx->loaded_families, 0u);
    mlk_context_free(ctx);
}

// A null directory and one that cannot be opened both give status 1, so only the log text tells
// them apart. A source that does not build passes on OpenCL's own status instead.
TEST(CodeFiles, MissingDirectoryAndBuildErrorsAreStatuses)
{
    int status = -1;
    MLKContext_s *ctx = mlk_context_init(CL_DEVICE_TYPE_CPU, 1, &status);
    ASSERT_NE(ctx, nullptr);
    char log[65536];
    size_t length = 0;
    EXPECT_EQ(mlk_compile_code(ctx, nullptr, 0x8, &status, sizeof log, log, &length), nullptr);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(std::string(log, length), "No code directory provided");
    EXPECT_EQ(mlk_compile_code(ctx, "/nonexistent/kernels", 0x8, &status, sizeof log, log, &length), nullptr);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(std::string(log, length), "Failed to open file at /nonexistent/kernels");

    std::string broken = test_kernels("broken");
    // The two reports go to different places: the name of the failing program goes to stderr,
    // while the compiler's messages, including the undefined identifier, go to the caller's log.
    testing::internal::CaptureStderr();
    EXPECT_EQ(mlk_compile_code(ctx, broken.c_str(), 0x8, &status, sizeof log, log, &length), nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, CL_BUILD_PROGRAM_FAILURE);
    EXPECT_NE(err.find("Error building program for mlk_linear"), std::string::npos);
    EXPECT_GT(length, 0u);
    EXPECT_NE(std::string(log, length).find("undefined_name"), std::string::npos);
    // With a log size of 0 and a null log the caller has asked for no text, so the length must be
    // left as it was. The odd starting value makes a stray write visible.
    size_t untouched = 12345;
    testing::internal::CaptureStderr();
    EXPECT_EQ(mlk_compile_code(ctx, broken.c_str(), 0x8, &status, 0, nullptr, &untouched), nullptr);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(untouched, 12345u);
    mlk_context_free(ctx);
}

TEST(CodeFiles, KernelDirectoryIsBesideTheProgram)
{
    std::string dir = code_directory();
    // The path is expected unresolved, with the ".." still in it, so the kernels are found
    // relative to the program wherever the tree is installed.
    EXPECT_NE(dir.find("/bin/../share/korvid/cl"), std::string::npos) << dir;
}

// Fit failures that a wrong or missing kernel causes: the status says which.
class FailingKernels : public ::testing::Test {
protected:
    // Fits column 2 on a constant and x = 0..4 and returns only the status of the run. With y = 1,
    // 3, 2, 5, 4 the least squares line has intercept 3 - 0.8 * 2 = 1.4 and slope 8 / 10 = 0.8.
    // The success value matters to the logit fit, and out receives two coefficients when given.
    int linear_fit(MLKContext_s *ctx, int type, double success = kNaN, double *out = nullptr)
    {
        // Stored column by column: five ones, then x, then y.
        const double values[] = {1, 1, 1, 1, 1, 0, 1, 2, 3, 4, 1, 3, 2, 5, 4};
        int st = 0;
        MLKMatrixBuffer_s *m = mlk_load_matrix(ctx, values, 5, 3, &st);
        MLKVectorBuffer_s *w = mlk_load_ones_vector(ctx, 5, &st);
        MLKRegression_s *reg = mlk_init_regression(ctx, type);
        mlk_set_reg_data(reg, m);
        mlk_set_reg_frequency_weights(reg, w);
        mlk_set_reg_dependent_column(reg, 2);
        mlk_set_reg_dependent_value_of_interest(reg, success);
        int columns[] = {0, 1};
        mlk_set_reg_independent_columns(reg, columns, 2);
        mlk_set_reg_constant_column(reg, 0);
        // The regression is handed a pointer to this array, so it has to stay in scope until the
        // run is over, even for callers that want only the status.
        double coef[2];
        mlk_set_reg_out_coefficients(reg, out ? out : coef);
        int status = mlk_run_regression(reg, nullptr);
        // The regression goes first because it was set up with the matrix and vector that are
        // released after it.
        mlk_free_regression(reg);
        mlk_unload_vector(w);
        mlk_unload_matrix(m);
        return status;
    }
};

// -46 is OpenCL's CL_INVALID_KERNEL_NAME. Only family 0x80 is loaded, so both the logit fit (type
// 5) and the linear fit (type 0) lack their own kernels and must return a status, not crash.
TEST_F(FailingKernels, MissingKernelGivesMinus46)
{
    MLKContext_s *ctx = make_context(0x80);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(linear_fit(ctx, 5, 1), -46); // no mlk_prefix_logit loaded
    EXPECT_EQ(linear_fit(ctx, 0), -46);
    mlk_context_free(ctx);
}

// The general kernels are the real ones, and only the linear family comes from a directory whose
// kernel takes one argument more than the library sets. -52 is CL_INVALID_KERNEL_ARGS. The message
// on stdout names the kernel and both counts.
TEST_F(FailingKernels, ArgumentCountMismatchGivesMinus52)
{
    MLKContext_s *ctx = make_context(0x80);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(load_families(ctx, test_kernels("extra_argument"), 0x8), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(linear_fit(ctx, 0), -52);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Wrong number of arguments for kernel `mlk_prefix_linear` (expected 6, got 5)"),
              std::string::npos)
        << out;
    mlk_context_free(ctx);
}

// 3000 is positive, unlike OpenCL's error codes, so a caller can tell a failed optimisation from a
// device or kernel error.
TEST_F(FailingKernels, ConvexLikelihoodGives3000)
{
    MLKContext_s *ctx = make_context(0x80);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(load_families(ctx, test_kernels("convex"), 0x8), 0);
    EXPECT_EQ(linear_fit(ctx, 0), 3000);
    mlk_context_free(ctx);
}

TEST_F(FailingKernels, SinglePrecisionContextFitsToItsPrecision)
{
    int status = 0;
    // The second argument 0 asks for single precision, where the other tests pass 1. Values are
    // then 4 bytes, and a block of 16 takes 64 bytes.
    MLKContext_s *ctx = mlk_context_init(CL_DEVICE_TYPE_CPU, 0, &status);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->fp_size, 4);
    EXPECT_EQ(ctx->block_bytes, 64);
    ASSERT_EQ(load_families(ctx, code_directory(), 0x88), 0);
    // NaN at the start makes the comparison fail if the fit returns 0 without writing
    // coefficients.
    double coef[2] = {kNaN, kNaN};
    EXPECT_EQ(linear_fit(ctx, 0, kNaN, coef), 0);
    // lm's coefficients (reference/family_masks.R) to float precision
    expect_close({coef[0], coef[1]}, read_expected(reference_path("family_masks_expected.txt")).at("single.coef"), 1e-5,
                 "single precision");
    mlk_context_free(ctx);
}

// Each column is padded to whole blocks of 16 values. 17 rows need 2 blocks, so a column takes 32
// values and the two columns take 64. Code that steps through device memory must use this padded
// length, not the row count.
TEST_F(Library, PlainLayoutPadsColumnsToBlocksOf16)
{
    std::vector<double> values(34);
    for (int i = 0; i < 34; i++)
        values[i] = i + 1;
    int st = 0;
    MLKMatrixBuffer_s *m = mlk_load_matrix(ctx, values.data(), 17, 2, &st);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->row_blocks, 2);
    std::vector<double> device = read_fp(ctx, m->data, 64);
    // Column 0 holds 1 to 17, so its last real value is at index 16 and the 15 after it must be
    // zero, since kernels work on whole blocks.
    EXPECT_EQ(device[16], 17);
    for (int i = 17; i < 32; i++)
        EXPECT_EQ(device[i], 0) << i;
    EXPECT_EQ(device[32], 18); // the second column starts at value 32
    std::vector<double> back(17);
    // Reading a column back drops the padding: exactly 17 values arrive, 18 to 34.
    EXPECT_EQ(mlk_read_data_buffer(ctx, m, m->data, 1, back.data()), 0);
    EXPECT_EQ(back[0], 18);
    EXPECT_EQ(back[16], 34);
    mlk_unload_matrix(m);
}

// Each panel is padded to groups of 4 values, and the groups are then padded to a block of 16.
// Sizes 5, 0 and 3 need 2, 0 and 1 groups. An empty panel takes no space but keeps its place in
// the per-panel tables.
TEST_F(Library, PanelLayoutPadsPanelsToGroupsOf4)
{
    const int sizes[] = {5, 0, 3};
    std::vector<double> values = {1, 2, 3, 4, 5, 6, 7, 8};
    int st = 0;
    MLKMatrixBuffer_s *m = mlk_load_unbalanced_panel_matrix(ctx, values.data(), 8, 1, sizes, 3, 1, &st);
    ASSERT_NE(m, nullptr) << st;
    EXPECT_EQ(m->row_blocks, 1);
    EXPECT_EQ(read_ints(ctx, m->panel_groups, 3), (std::vector<int>{2, 0, 1}));
    // Offsets count groups, not values. The empty panel shares offset 2 with the panel after it.
    EXPECT_EQ(read_ints(ctx, m->panel_offsets, 3), (std::vector<int>{0, 2, 2}));
    // Three groups are in use but a block holds four, so the padding group is assigned to the last
    // panel and every group maps to a valid panel index.
    EXPECT_EQ(read_ints(ctx, m->group_panels, 4), (std::vector<int>{0, 0, 2, 2}));
    std::vector<double> means = read_fp(ctx, m->panel_means, 3);
    EXPECT_EQ(means[0], 3);
    // An empty panel has no mean, and NaN keeps it from being taken for a mean of zero.
    EXPECT_TRUE(std::isnan(means[1]));
    EXPECT_EQ(means[2], 7);
    std::vector<double> back(8);
    EXPECT_EQ(mlk_read_data_buffer(ctx, m, m->data, 0, back.data()), 0);
    EXPECT_EQ(back, (std::vector<double>{-2, -1, 0, 1, 2, -1, 0, 1})); // within-panel deviations
    mlk_unload_matrix(m);

    // 10 rows do not divide evenly by 3, hence -50 (CL_INVALID_ARG_VALUE). The array holds only 8
    // values, so the refusal has to come before the data is read.
    EXPECT_EQ(mlk_load_balanced_panel_matrix(ctx, values.data(), 10, 1, 3, 0, &st), nullptr);
    EXPECT_EQ(st, -50);
    // Reset so that the next check cannot pass on a status left by the call before.
    st = 0;
    // A panel count of 0 is refused as a whole, unlike a single panel of size 0, which is allowed.
    EXPECT_EQ(mlk_load_unbalanced_panel_matrix(ctx, values.data(), 8, 1, sizes, 0, 0, &st), nullptr);
    EXPECT_EQ(st, -38);
}

// The data pointers are null, so each size must be refused before anything is read or allocated.
// The limits cover the product of rows and columns and the sum of panels, not only single
// arguments.
TEST_F(Library, SizesThatOverflow32BitIndexesAreRefused)
{
    int st = 0;
    // 300 million rows x 10 columns: more values than a 32-bit index reaches
    EXPECT_EQ(mlk_load_matrix(ctx, nullptr, 300000000L, 10, &st), nullptr);
    EXPECT_EQ(st, MLK_STATUS_TOO_LARGE);
    st = 0;
    EXPECT_EQ(mlk_load_matrix(ctx, nullptr, 5000000000L, 1, &st), nullptr);
    EXPECT_EQ(st, MLK_STATUS_TOO_LARGE);
    st = 0;
    // 3 billion would fit an unsigned 32-bit integer but is above the signed limit of 2147483647.
    EXPECT_EQ(mlk_load_ones_vector(ctx, 3000000000L, &st), nullptr);
    EXPECT_EQ(st, MLK_STATUS_TOO_LARGE);
    st = 0;
    const int sizes[] = {INT_MAX, INT_MAX};
    // Each panel size fits an int, but together they come to 4294967294, so the total has to be
    // added up in 64 bits.
    EXPECT_EQ(mlk_load_unbalanced_panel_ones_vector(ctx, 2L * INT_MAX, sizes, 2, &st), nullptr);
    EXPECT_EQ(st, MLK_STATUS_TOO_LARGE);
    st = 0;
    // With no columns or constraints given, the large last count alone must be enough for a
    // refusal.
    EXPECT_EQ(mlk_create_mle_buffers(ctx, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, nullptr, 0,
                                     200000000, &st),
              nullptr);
    EXPECT_EQ(st, MLK_STATUS_TOO_LARGE);
}

// The pattern repeats over the count and stops midway if need be: 1, 2 over 5 values gives 1, 2,
// 1, 2, 1. The other 11 values of the block are zero and do not follow the pattern.
TEST_F(Library, PatternAndOnesVectors)
{
    const double pattern[] = {1, 2};
    int st = 0;
    MLKVectorBuffer_s *v = mlk_load_pattern_vector(ctx, pattern, 2, 5, &st);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->count, 5u);
    EXPECT_EQ(v->blocks, 1);
    std::vector<double> expected(16, 0.0);
    for (int i = 0; i < 5; i++)
        expected[i] = pattern[i % 2];
    EXPECT_EQ(read_fp(ctx, v->mem, 16), expected);
    mlk_unload_vector(v);
}

// The weights are chosen so that weighted and plain results differ, and a row of weight 0 must
// count as absent in each aggregate.
TEST_F(Library, Aggregates)
{
    // outcomes (0, 1, 1), an indicator set only in the row of weight 0
    const double values[] = {0, 1, 1, 0, 0, 1};
    const double weights[] = {1, 2, 0};
    int st = 0;
    MLKMatrixBuffer_s *m = mlk_load_matrix(ctx, values, 3, 2, &st);
    MLKVectorBuffer_s *w = mlk_load_float_vector(ctx, weights, 3, &st);
    EXPECT_EQ(mlk_compute_fweight_sum(ctx, w, &st), 3);
    EXPECT_EQ(st, 0);
    const double wanted[] = {0, 1};
    double counts[2] = {-1, -1};
    EXPECT_EQ(mlk_count_these_values_in_this_column(ctx, m, w, m->data, wanted, 2, 0, counts), 0);
    EXPECT_EQ(counts[0], 1);
    // The value 1 is in two rows of weights 2 and 0, so its count is the sum of weights, 2, which
    // here equals the number of rows only by chance.
    EXPECT_EQ(counts[1], 2);
    int columns[] = {0, 1};
    int has[2] = {-1, -1};
    EXPECT_EQ(mlk_which_matrix_columns_have_data(ctx, m, w, columns, 2, has), 0);
    // The flag is checked only for being nonzero. Column 0 has a nonzero value in a row of weight
    // 2, while column 1 has its only one in the row of weight 0.
    EXPECT_NE(has[0], 0);
    EXPECT_EQ(has[1], 0);
    EXPECT_NEAR(mlk_compute_column_mean(ctx, m, w, 0, &st), 2.0 / 3, 1e-15);
    // Around the mean 2/3 the weighted squares are 1 * 4/9 + 2 * 1/9 = 2/3. The sum is not divided
    // by the weights.
    EXPECT_NEAR(mlk_compute_column_centered_sum_of_squares(ctx, m, w, 0, &st), 2.0 / 3, 1e-15);
    mlk_unload_vector(w);
    mlk_unload_matrix(m);

    const int sizes[] = {2, 3};
    const double panel_values[] = {1, 2, 3, 4, 5};
    const double panel_weights[] = {0, 0, 1, 1, 2};
    MLKMatrixBuffer_s *pm = mlk_load_unbalanced_panel_matrix(ctx, panel_values, 5, 1, sizes, 2, 0, &st);
    MLKVectorBuffer_s *pw = mlk_load_unbalanced_panel_float_vector(ctx, panel_weights, 5, sizes, 2, &st);
    double real[2] = {-1, -1}, means[2] = {-1, -1};
    EXPECT_EQ(mlk_compute_panel_real_sizes(ctx, pm, pw, real), 0);
    EXPECT_EQ(real[0], 0);
    // The real size is the number of rows with a nonzero weight, 3, and not the sum of the
    // weights, 4. The first panel has only zero weights and so counts as 0.
    EXPECT_EQ(real[1], 3);
    EXPECT_EQ(mlk_compute_panel_column_means(ctx, pm, pw, 0, means), 0);
    EXPECT_NEAR(means[1], (3 + 4 + 10) / 4.0, 1e-15);
    mlk_unload_vector(pw);
    mlk_unload_matrix(pm);

    MLKVectorBuffer_s *none = mlk_load_ones_vector(ctx, 1, &st);
    // A context without families has no kernels. The sum then returns NaN, which cannot pass for a
    // valid total, and the status gives the cause.
    MLKContext_s *bare = make_context(0);
    EXPECT_TRUE(std::isnan(mlk_compute_fweight_sum(bare, none, &st)));
    EXPECT_EQ(st, -46);
    mlk_context_free(bare);
    mlk_unload_vector(none);
}

TEST_F(Library, FreeCoefficientTables)
{
    // Two sets of two columns, set by set: the first set fixes its second coefficient at 1.5 and
    // the other three are free. The tables list the (set, column) pairs of the free ones: (0, 0),
    // (1, 0), (1, 1).
    const double constraints[] = {kNaN, 1.5, kNaN, kNaN};
    const int columns[] = {0, 1};
    int st = 0;
    MLKMLEBuffers_s *b =
        mlk_create_mle_buffers(ctx, columns, 2, constraints, 4, nullptr, 0, nullptr, 0, 0, 0, nullptr, 0, 1, &st);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->free_count, 3);
    EXPECT_EQ(read_ints(ctx, b->free_sets, 3), (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(read_ints(ctx, b->free_columns, 3), (std::vector<int>{0, 0, 1}));
    mlk_free_mle_buffers(b);

    // A model without coefficients is valid: the buffer set exists but its derivative and table
    // buffers are null, so users must check for that, and freeing has to cope with it.
    b = mlk_create_mle_buffers(ctx, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, nullptr, 0, 1, &st);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->gradient, nullptr);
    EXPECT_EQ(b->hessian, nullptr);
    EXPECT_EQ(b->free_columns, nullptr);
    mlk_free_mle_buffers(b);
}

// Tied values keep their original order in both directions and NaN goes last in both, so the
// ascending result is not the reverse of the descending one.
TEST_F(Library, RankedValuesSortStablyWithNaNLast)
{
    const double times[] = {5, 3, 5, 1, kNaN, 2};
    const double weights[] = {1, 1, 1, 1, 1, 1};
    int st = 0;
    MLKMatrixBuffer_s *m = mlk_load_matrix(ctx, times, 6, 1, &st);
    MLKVectorBuffer_s *w = mlk_load_float_vector(ctx, weights, 6, &st);
    // The values are passed in the padded layout, where six rows fill one block of 16. The padding
    // must not turn up in the result, hence the count of 6.
    std::vector<double> laid_out(16, 0.0);
    std::copy(times, times + 6, laid_out.begin());
    for (int order : {0, 1}) {
        MLKRankedValue_s *items = nullptr;
        int64_t count = 0;
        ASSERT_EQ(mlk_read_ranked_values(ctx, m, w, laid_out.data(), &items, &count, order), 0);
        ASSERT_EQ(count, 6);
        std::vector<uint32_t> positions;
        for (int64_t i = 0; i < count; i++)
            positions.push_back(items[i].position);
        // The array is allocated by the library and belongs to the caller, who releases it with
        // free.
        free(items);
        if (order == 0)
            EXPECT_EQ(positions, (std::vector<uint32_t>{0, 2, 1, 5, 3, 4}));
        else
            EXPECT_EQ(positions, (std::vector<uint32_t>{3, 5, 1, 0, 2, 4}));
    }
    MLKRankedValue_s a{kNaN, 0, 0}, b{1, 0, 1};
    EXPECT_EQ(mlk_compare_val_ranks_asc(&a, &b), 1);
    EXPECT_EQ(mlk_compare_val_ranks_asc(&b, &a), -1);
    // The descending comparison also puts NaN after a number, so it cannot be made by swapping the
    // arguments of the ascending one.
    EXPECT_EQ(mlk_compare_val_ranks_desc(&a, &b), 1);
    EXPECT_EQ(mlk_compare_val_ranks_asc(&a, &a), 0);
    mlk_unload_vector(w);
    mlk_unload_matrix(m);
}

TEST(HostArrays, ExpandAndCollapseBlocks)
{
    const double src[] = {1, 2, 3, 4};
    double dst[9];
    const double constraints[] = {kNaN, 0, kNaN};
    // The 2 x 2 matrix covers the free coefficients only. A row and a column of zeros are put in
    // for the fixed one, giving (1, 0, 2), (0, 0, 0), (3, 0, 4).
    expand_constrained_matrix(dst, constraints, 3, src, 2);
    EXPECT_EQ(std::vector<double>(dst, dst + 9), (std::vector<double>{1, 0, 2, 0, 0, 0, 3, 0, 4}));

    const int keep[] = {1, 0, 1};
    double buffer[6] = {1, 2, 3, 4, -1, -1};
    // Works in place on three blocks of two, so the buffer must have room for the full size. The
    // filler lands where the second kept block lay, so that block (3, 4) has to be moved before
    // the filler is written.
    expand_double_buffer(buffer, 2, 3, keep, kNaN);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_TRUE(std::isnan(buffer[2]) && std::isnan(buffer[3]));
    EXPECT_EQ(buffer[4], 3);
    EXPECT_EQ(buffer[5], 4);
    // The inverse step: kept blocks move back to the front. Only the first four values are defined
    // afterwards as far as callers may rely on them.
    collapse_double_buffer(buffer, 2, 3, keep);
    EXPECT_EQ(std::vector<double>(buffer, buffer + 4), (std::vector<double>{1, 2, 3, 4}));
    int64_t longs[3] = {7, 8, 0};
    expand_long_buffer(longs, 1, 3, keep, -1);
    EXPECT_EQ(std::vector<int64_t>(longs, longs + 3), (std::vector<int64_t>{7, -1, 8}));
}

// Wald statistics of small hand-checked cases.
TEST(WaldTest, Cases)
{
    // The variance matrix covers free coefficients only, while the estimates and the columns of R
    // cover all of them. In the last case 3 + 2 - 1 = 4, so the statistic is 4 * 4 / 4 = 4, with
    // the fixed coefficient adding its value but no variance.
    struct Case {
        const char *name;
        std::vector<double> variance, estimates, constraints, R, r;
        int64_t rows;
        double statistic;
        int64_t df;
    } cases[] = {
        {"identity", {1, 0, 0, 4}, {2, 4}, {}, {1, 0, 0, 1}, {0, 0}, 2, 8, 2},
        {"sum one", {0.01, 0, 0, 0.01}, {0.4, 0.5}, {}, {1, 1}, {1}, 1, 0.5, 1},
        {"collinear rows", {1, 0, 0, 1}, {1, 1}, {}, {1, 1, 1, 1}, {0, 0}, 2, kNaN, 0},
        {"no rows", {1, 0, 0, 1}, {1, 1}, {}, {}, {}, 0, kNaN, 0},
        {"restriction on a fixed coefficient only", {1}, {1, 0}, {kNaN, 0}, {0, 1}, {0}, 1, kNaN, 0},
        {"fixed coefficient held at its value", {4}, {3, 2}, {kNaN, 2}, {1, 1}, {1}, 1, 4.0 * 4 / 4, 1},
    };
    for (auto &c : cases) {
        MLKTestRestrictions_s *res = mlk_init_restrictions((int64_t)c.estimates.size(), 1);
        // The restrictions point into the case's own vectors, which therefore have to outlive
        // them.
        res->matrices[0] = c.R.empty() ? nullptr : c.R.data();
        res->vectors[0] = c.r.empty() ? nullptr : c.r.data();
        res->row_counts[0] = c.rows;
        double statistic = -1;
        int64_t df = -1;
        int64_t dim = (int64_t)std::sqrt((double)c.variance.size());
        // A test that cannot be computed, such as one with collinear rows, is still a success with
        // status 0. The NaN statistic and 0 degrees of freedom carry that result.
        EXPECT_EQ(mlk_wald_test(c.variance.data(), dim, c.estimates.data(),
                                c.constraints.empty() ? nullptr : c.constraints.data(), res, &statistic, &df),
                  0);
        if (std::isnan(c.statistic))
            EXPECT_TRUE(std::isnan(statistic)) << c.name;
        else
            EXPECT_NEAR(statistic, c.statistic, 1e-12) << c.name;
        EXPECT_EQ(df, c.df) << c.name;
        mlk_free_restrictions(res);
    }
}

// Each model type runs with only the code families of its mask loaded, and
// fits R's coefficients (reference/family_masks.R).
TEST(FamilyMasks, EveryTypeFitsWithItsOwnFamilies)
{
    const auto expected = read_expected(reference_path("family_masks_expected.txt"));
    // outcome y, regressors constant and x, a 0/1 outcome, a count, an order
    const long n = 12;
    // Columns are appended in the order of their indexes: 0 constant, 1 x, 2 y, 3 the 0/1 outcome,
    // 4 the count, 5 the order. The outcome field of each case refers to these.
    std::vector<double> values;
    const double x[n] = {0.1, -1.2, 0.7, 1.5, -0.3, 0.9, -0.8, 2.0, 0.4, -1.6, 1.1, -0.2};
    for (long i = 0; i < n; i++)
        values.push_back(1);
    for (long i = 0; i < n; i++)
        values.push_back(x[i]);
    const double y[n] = {1.2, -0.5, 1.9, 2.8, 0.4, 2.2, 0.1, 3.9, 1.0, -0.9, 2.1, 0.3};
    values.insert(values.end(), y, y + n);
    const double b[n] = {1, 0, 0, 1, 0, 1, 1, 1, 0, 0, 1, 0};
    values.insert(values.end(), b, b + n);
    const double c[n] = {0, 0, 9, 1, 0, 3, 0, 12, 0, 0, 6, 1}; // overdispersed
    values.insert(values.end(), c, c + n);
    const double o[n] = {1, 0, 2, 1, 1, 2, 0, 2, 0, 1, 2, 0};
    values.insert(values.end(), o, o + n);
    struct {
        int type, outcome;
        uint32_t families;
    } cases[] = {{0, 2, 0x88},  {2, 2, 0x88},  {4, 2, 0x180}, {5, 3, 0x81}, {6, 3, 0x81},  {7, 3, 0x81},
                 {8, 4, 0x90},  {9, 4, 0xa0},  {10, 4, 0x90}, {11, 4, 0xc0}, {12, 5, 0x84}, {13, 5, 0x82},
                 {14, 5, 0x82}};
    for (const auto &t : cases) {
        // A new context for each case, so that kernels loaded for one type cannot hide a family
        // missing from another type's mask.
        MLKContext_s *ctx = make_context(t.families);
        ASSERT_NE(ctx, nullptr);
        int st = 0;
        MLKMatrixBuffer_s *m = mlk_load_matrix(ctx, values.data(), n, 6, &st);
        MLKVectorBuffer_s *w = mlk_load_ones_vector(ctx, n, &st);
        MLKRegression_s *reg = mlk_init_regression(ctx, t.type);
        EXPECT_EQ(reg->families, t.families);
        mlk_set_reg_data(reg, m);
        mlk_set_reg_frequency_weights(reg, w);
        mlk_set_reg_dependent_column(reg, t.outcome);
        mlk_set_reg_dependent_value_of_interest(reg, 1);
        // The same options are set for each type, so one setup serves them all. Weights of one
        // leave the fit unweighted.
        mlk_set_reg_analytic_weights(reg, w);
        double levels[] = {0, 1, 2};
        mlk_set_reg_dependent_values(reg, levels, 3);
        int columns[] = {0, 1};
        mlk_set_reg_independent_columns(reg, columns, 2);
        mlk_set_reg_instrument_columns(reg, columns, 2);
        // Type 11 takes x alone and no constant, because a constant cancels out of a Cox partial
        // likelihood and could not be estimated. The later column call replaces the two columns
        // set above.
        if (t.type != 11)
            mlk_set_reg_constant_column(reg, 0);
        int cox_columns[] = {1};
        if (t.type == 11)
            mlk_set_reg_independent_columns(reg, cox_columns, 1);
        double coef[8] = {0};
        mlk_set_reg_out_coefficients(reg, coef);
        EXPECT_EQ(mlk_run_regression(reg, nullptr), 0) << "type " << t.type;
        const std::string key = "type" + std::to_string(t.type) + ".coef";
        const std::vector<double> &e = expected.at(key);
        // The reference decides how many coefficients are compared, as the number varies by type.
        // It must not exceed the 8 that the array holds.
        expect_close(std::vector<double>(coef, coef + e.size()), e, 1e-6, key);
        mlk_free_regression(reg);
        mlk_unload_vector(w);
        mlk_unload_matrix(m);
        mlk_context_free(ctx);
    }
}
