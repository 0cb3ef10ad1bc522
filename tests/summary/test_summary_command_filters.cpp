// With a filter on, each command selects the records the filters keep: the
// filtered R command, run by Rscript on the whole data, gives the numbers
// the panel gives on the masked records. Filters the language cannot be
// told, and computed columns, are named in comments.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "DSArithmeticColumns.h"
#include "DSBottomLineReporters.h"
#include "DSColumnStatistics.h"
#include "DSDerivedServices.h"
#include "DSNumericColumnCategory.h"
#include "DSPartition.h"
#include "DSStatisticalTestKinds.h"
#include "DSTableFilter.h"
#include "DSTableFilterSet.h"
#include "DSTableWorkingState.h"
#include "derived_fixture.h"

namespace {

bool has_rscript()
{
    return std::system("command -v Rscript > /dev/null 2>&1") == 0;
}

std::string run(const std::string &command)
{
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

double number(const std::string &word)
{
    double v = std::nan("");
    std::from_chars(word.data(), word.data() + word.size(), v);
    return v;
}

const std::vector<double> kX = {12.1, 14.3, 11.8, 15.2, 13.7, 12.9, 16.4, 14.8,
                                13.1, 12.4, 15.9, 14.1, 17.0, 10.9, 13.3, 15.5};
const std::vector<double> kY = {11.5, 14.9, 12.2, 14.1, 13.0, 13.8, 15.1, 15.6,
                                12.2, 11.9, 16.3, 13.5, 16.1, 11.8, 12.7, 16.0};
const std::vector<double> kZ = {12.8, 13.9, 12.0, 15.0, 14.2, 13.3, 15.7, 15.1,
                                12.6, 12.0, 16.8, 14.4, 17.9, 11.1, 14.0, 14.9};
const std::vector<double> kG = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 1, 2, 3, 1};
const std::vector<double> kH = {1, 2, 1, 2, 1, 2, 1, 1, 1, 1, 2, 2, 2, 1, 2, 1};

struct FilteredWorld : DerivedWorld {
    DSDataTable *t = table(int64_t(kX.size()), "Trial");
    DSNumericDataColumn *x = numeric(t, kX, "x");
    DSNumericDataColumn *y = numeric(t, kY, "y");
    DSNumericDataColumn *z = numeric(t, kZ, "z");
    DSNumericDataColumn *g = numeric(t, kG, "g");
    DSNumericDataColumn *h = numeric(t, kH, "h");
    DSTableFilterSet *set = nullptr;

    FilteredWorld()
    {
        ds_install_derived_services();
        g->setTreat_as_categories(true);
        h->setTreat_as_categories(true);
        set = dynamic_cast<DSTableFilterSet *>(t->filterSetAtIndex(0));
        t->setActive_filter_set(set);
        t->setPin_table_filters(true);
    }
    // The index of g's category of the value.
    int64_t categoryOf(DSColumn *column, double value)
    {
        for (const auto &c : DSColumnStatistics::categoriesForMask(column, nullptr, 0))
            if (auto *n = dynamic_cast<const DSNumericColumnCategory *>(c.get()); n && n->numberValue == value)
                return c->index;
        ADD_FAILURE() << "no category " << value;
        return -1;
    }
    std::vector<uint8_t> mask()
    {
        std::vector<uint8_t> bits(size_t((t->numberOfRecords() + 7) / 8), 0xff);
        EXPECT_TRUE(set->clearUnmatchingBitsFromMask(bits.data(), int64_t(bits.size()), -1, ds_filter_everything));
        return bits;
    }
    std::string csv() const
    {
        std::ostringstream s;
        s.precision(17);
        s << "x,y,z,g,h\n";
        for (size_t i = 0; i < kX.size(); ++i)
            s << kX[i] << "," << kY[i] << "," << kZ[i] << "," << kG[i] << "," << kH[i] << "\n";
        return s.str();
    }
};

DSColumnSelection selection(std::initializer_list<DSColumn *> columns)
{
    DSColumnSelection s;
    for (DSColumn *c : columns)
        s.addColumn(c);
    return s;
}

// Prints "statistic df p" of the last expression (htest or summary.aov).
const char *kRNumbers = R"R(if (inherits(res, "htest")) {
  out <- c(unname(res$statistic), c(unname(res$parameter), NA)[1], res$p.value)
} else { t <- res[[1]]; f <- t[["F value"]]; k <- max(which(!is.na(f)))
  out <- c(f[k], t[["Df"]][k], t[["Pr(>F)"]][k]) }
cat(sprintf("%.17g", out), "\n")
)R";

TEST(CommandFilters, FilteredRCommandsGiveThePanelsNumbers)
{
    if (!has_rscript())
        GTEST_SKIP() << "Rscript is not installed";
    FilteredWorld w;
    // g in {1, 3} and x below 16 (x's intervals: below 13, 13 to 16, 16 and
    // up, listed from the highest down).
    w.set->replaceTableFilterAtIndex(0, w.g)
        ->setCategoryIndexSet(DSValue::indexSetOf({w.categoryOf(w.g, 1), w.categoryOf(w.g, 3)}));
    auto *partition = dynamic_cast<DSNumericPartition *>(w.x->filter_partition());
    ASSERT_NE(partition, nullptr);
    partition->setPartition_type(2);
    partition->setCustom_interval_cutoffs(DSValue::array({DSValue::real(13), DSValue::real(16)}));
    w.set->replaceTableFilterAtIndex(1, w.x)->setCategoryIndexSet(DSValue::indexSetOf({1, 2}));
    const std::vector<uint8_t> mask = w.mask();

    char dir_template[] = "/tmp/korvid-filters-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::string dir = dir_template;
    std::ofstream(dir + "/data.csv") << w.csv();

    struct Case {
        const char *what;
        std::vector<DSColumn *> columns, covariates;
        int64_t graph;
        bool repeated;
    };
    const std::vector<Case> cases = {
        {"signed ranks", {w.x, w.z}, {}, 3, true},
        {"one-way", {w.y}, {w.h}, 2, false},
        {"friedman", {w.x, w.y, w.z}, {}, 0, true},
    };
    for (const Case &c : cases) {
        w.t->setCovariate_graph_type(c.graph);
        w.t->setRepeated_measures(c.repeated);
        DSColumnSelection cols, covs;
        for (DSColumn *col : c.columns)
            cols.addColumn(col);
        for (DSColumn *col : c.covariates)
            covs.addColumn(col);
        auto reporters = ds_make_bottom_line_reporters();
        DSBottomLineReporter *reporter = ds_reporter_for_columns(reporters, cols, covs);
        ASSERT_NE(reporter, nullptr) << c.what;
        DSTestRef masked = reporter->resultForColumns(cols, covs, mask.data(), int64_t(mask.size()));
        DSTestRef whole = reporter->resultForColumns(cols, covs, nullptr, 0);
        ASSERT_TRUE(masked && whole) << c.what;
        const auto command = reporter->estimationCommandForResult(masked.get(), cols, covs, kDSSyntaxR);
        ASSERT_TRUE(command) << c.what;
        EXPECT_EQ(command->rfind("df <- subset(df, (g %in% c(1, 3)) & (x < 16 & !is.na(x)))\n", 0), 0u) << *command;
        std::string body = *command;
        const size_t last = body.rfind('\n');
        body = body.substr(0, last + 1) + "res <- " + body.substr(last + 1);
        std::ofstream(dir + "/run.R") << "df <- read.csv(\"" << dir << "/data.csv\")\n"
                                      << body << "\n"
                                      << kRNumbers;
        std::istringstream words(run("Rscript " + dir + "/run.R 2>/dev/null"));
        std::string s, d, p;
        words >> s >> d >> p;
        const double r_p = number(p);
        EXPECT_NEAR(r_p, masked->p_value(), 1e-6 * std::max(1.0, r_p)) << c.what << "\n" << *command;
        // The filter matters: on every record the test gives another p.
        EXPECT_GT(std::fabs(whole->p_value() - masked->p_value()), 1e-4) << c.what;
        if (auto *chi = dynamic_cast<const DSStatisticalTestChiSquare *>(masked.get())) {
            EXPECT_NEAR(number(s), masked->statisticValue(), 1e-9) << c.what;
            EXPECT_EQ(number(d), double(chi->degreesOfFreedom())) << c.what;
        }
        if (auto *f = dynamic_cast<const DSStatisticalTestANOVA *>(masked.get())) {
            const double shown = masked->statisticValue();
            EXPECT_NEAR(number(s), f->df1() == 1 ? shown * shown : shown, 1e-9) << c.what;
            EXPECT_EQ(number(d), double(f->df1())) << c.what;
        }
    }
    std::system(("rm -rf " + dir).c_str());
}

TEST(CommandFilters, EachLanguageSelectsOrSaysWhyNot)
{
    FilteredWorld w;
    w.set->replaceTableFilterAtIndex(0, w.g)->setCategoryIndexSet(DSValue::indexSetOf({w.categoryOf(w.g, 2)}));
    w.t->setCovariate_graph_type(2);
    auto reporters = ds_make_bottom_line_reporters();
    const DSColumnSelection cols = selection({w.x}), covs = selection({w.h});
    DSBottomLineReporter *reporter = ds_reporter_for_columns(reporters, cols, covs);
    ASSERT_NE(reporter, nullptr);
    const DSTestRef result = reporter->resultForColumns(cols, covs, nullptr, 0);
    ASSERT_TRUE(result);
    auto command = [&](int64_t syntax) {
        return reporter->estimationCommandForResult(result.get(), cols, covs, syntax).value_or("(none)");
    };
    EXPECT_EQ(command(kDSSyntaxStata), "preserve\nkeep if (g == 2)\noneway x h\nrestore");
    EXPECT_EQ(command(kDSSyntaxSPSS), "temporary.\nselect if (any(g, 2)).\noneway x by h.");
    EXPECT_EQ(command(kDSSyntaxSAS).rfind("data _filtered;\n  set _last_;\n  where (g in (2));\nrun;\n", 0), 0u)
        << command(kDSSyntaxSAS);

    // The missing category, and filters on computed columns: a comment.
    auto *doubled = w.derived<DSComputeScaledColumn>(w.t, "DSComputeScaledColumn", {w.y});
    doubled->setScalar(2);
    doubled->setTreat_as_categories(true);
    w.set->replaceTableFilterAtIndex(1, doubled)->setCategoryIndexSet(DSValue::indexSetOf({0}));
    const std::string r = command(kDSSyntaxR);
    EXPECT_NE(r.find("# The panel's numbers are on the records the filter on \"y × 2\" keeps; this command does "
                     "not select them.\n"),
              std::string::npos)
        << r;
    EXPECT_NE(r.find("df <- subset(df, (g %in% c(2)))\n"), std::string::npos) << r;

    // Without the filters applied, nothing is selected.
    w.t->setPin_table_filters(false);
    EXPECT_EQ(command(kDSSyntaxStata), "oneway x h");

    // A computed column the command names.
    const DSColumnSelection scaled = selection({doubled});
    doubled->setTreat_as_categories(false);
    DSBottomLineReporter *one = ds_reporter_for_columns(reporters, scaled, covs);
    ASSERT_NE(one, nullptr);
    const DSTestRef r2 = one->resultForColumns(scaled, covs, nullptr, 0);
    ASSERT_TRUE(r2);
    const std::string stata = one->estimationCommandForResult(r2.get(), scaled, covs, kDSSyntaxStata).value_or("");
    EXPECT_EQ(stata, "* y____2 is the column \"y × 2\"\n"
                     "* \"y × 2\" is a column the table computes: export it with the data.\noneway y____2 h");
}

} // namespace
