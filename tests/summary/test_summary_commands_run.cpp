// The generated R and SPSS commands run as written: each is run by Rscript
// (or PSPP) on the same data, and the package's p-value (and statistic
// where the two share one) must be ours. Skipped where a program is absent.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "DSBottomLineReporters.h"
#include "DSColumnSurvival.h"
#include "DSComparisonPredicate.h"
#include "DSCompoundPredicate.h"
#include "DSStatisticalTestKinds.h"
#include "summary_fixture.h"

namespace {

bool has_program(const char *name)
{
    return std::system((std::string("command -v ") + name + " > /dev/null 2>&1").c_str()) == 0;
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

struct Scratch {
    std::string dir;
    Scratch()
    {
        char templ[] = "/tmp/korvid-commands-XXXXXX";
        dir = mkdtemp(templ) ? templ : "/tmp";
    }
    ~Scratch() { std::system(("rm -rf " + dir).c_str()); }
    std::string write(const std::string &name, const std::string &text) const
    {
        std::ofstream(dir + "/" + name) << text;
        return dir + "/" + name;
    }
};

std::string csv_of_fixture()
{
    std::ostringstream s;
    s.precision(17);
    s << "x,y,z,g,h,w,status\n";
    for (size_t i = 0; i < kX.size(); ++i)
        s << kX[i] << "," << kY[i] << "," << kZ[i] << "," << kG[i] << "," << kH[i] << "," << kW[i] << ","
          << (i % 4 == 3 ? 0 : 1) << "\n";
    return s.str();
}

DSColumnSelection selection(std::initializer_list<DSColumn *> columns)
{
    DSColumnSelection s;
    for (DSColumn *c : columns)
        s.addColumn(c);
    return s;
}

// Prints the p-value of whatever the last expression gave.
const char *kRPValue = R"R(p <- if (inherits(res, "htest")) res$p.value else if (inherits(res, "survdiff"))
  pchisq(res$chisq, length(res$n) - 1, lower.tail = FALSE) else { t <- summary(res)[[1]]; p <- t[["Pr(>F)"]];
  p[max(which(!is.na(p)))] }
cat(sprintf("%.17g\n", p))
)R";

TEST(CommandsRun, RCommandsGiveOurPValues)
{
    if (!has_program("Rscript"))
        GTEST_SKIP() << "Rscript is not installed";
    Scratch scratch;
    const std::string data = scratch.write("data.csv", csv_of_fixture());
    SummaryTable t(false);
    t.x->setContinuous_distribution(1);
    std::vector<double> status;
    for (size_t i = 0; i < kX.size(); ++i)
        status.push_back(i % 4 == 3 ? 0 : 1);
    t.world.numeric(t.table, status, "status");
    struct Case {
        const char *what;
        std::vector<DSColumn *> columns, covariates;
        int64_t graph = 2, paired = -1;
        bool repeated = false, survival = false;
    };
    const std::vector<Case> cases = {
        {"normality", {t.x}, {}},
        {"one-way", {t.x}, {t.g}},
        {"ranks of two groups", {t.x}, {t.h}, 3},
        {"ranks of three groups", {t.x}, {t.g}, 3},
        {"correlation", {t.x}, {t.y}, 1},
        {"two-way", {t.x}, {t.g, t.h}},
        {"pooled t", {t.x, t.y}, {}},
        {"k-sample ranks", {t.x, t.y, t.z}, {}, 3},
        {"paired t", {t.x, t.y}, {}, 2, 0},
        {"signed ranks", {t.x, t.z}, {}, 2, 3},
        {"independence", {t.g}, {t.h}},
        {"numeric covariate in groups", {t.x}, {t.y}, 2},
        {"two distributions", {t.x, t.y}, {}, 0},
        {"equal proportions", {t.g}, {}},
        {"independence of a grouped covariate", {t.g}, {t.z}},
        {"survival across groups", {t.x}, {t.g}, 2, -1, false, true},
        {"survival across a grouped numeric covariate", {t.x}, {t.z}, 2, -1, false, true},
    };
    for (const Case &c : cases) {
        t.table->setCovariate_graph_type(c.graph);
        t.table->setShow_paired_differences(c.paired >= 0);
        t.table->setPaired_differences_graph_type(c.paired);
        t.table->setRepeated_measures(c.repeated);
        t.y->setTreat_as_categories(false);
        // x as survival times, censored where status is 0.
        t.x->setTreat_as_survival_times(c.survival);
        t.x->setApply_right_censoring(c.survival);
        if (c.survival)
            DSColumnSurvival::setRight_censoring_predicate(
                t.x, DSCompoundPredicate::orPredicateWithSubpredicates(
                         {DSComparisonPredicate::predicateWithLeftExpression(
                             DSExpression::expressionForConstantValue("status"),
                             DSExpression::expressionForConstantValue(0.0), DSComparisonPredicate::Modifier::Direct,
                             DSComparisonPredicate::OperatorType::EqualTo)}));
        DSColumnSelection cols, covs;
        for (DSColumn *col : c.columns)
            cols.addColumn(col);
        for (DSColumn *col : c.covariates)
            covs.addColumn(col);
        auto reporters = ds_make_bottom_line_reporters();
        DSBottomLineReporter *reporter = ds_reporter_for_columns(reporters, cols, covs);
        ASSERT_NE(reporter, nullptr) << c.what;
        DSTestRef result = reporter->resultForColumns(cols, covs, nullptr, 0);
        ASSERT_TRUE(result) << c.what;
        const auto command = reporter->estimationCommandForResult(result.get(), cols, covs, kDSSyntaxR);
        ASSERT_TRUE(command) << c.what;
        // The last line is the test; recoding lines before it assign.
        std::string body = *command;
        const size_t last = body.rfind('\n');
        body = last == std::string::npos ? "res <- " + body : body.substr(0, last + 1) + "res <- " + body.substr(last + 1);
        const std::string script = scratch.write(
            "run.R", "df <- read.csv(\"" + data + "\")\nattach(df)\n" + body + "\n" + kRPValue);
        const std::string out = run("Rscript " + script + " 2>/dev/null");
        const double p = std::strtod(out.c_str(), nullptr);
        EXPECT_NEAR(p, result->p_value(), 1e-6 * std::max(1.0, p)) << c.what << "\n" << *command << "\n" << out;
    }
}

TEST(CommandsRun, SPSSCommandsRunInPSPP)
{
    if (!has_program("pspp"))
        GTEST_SKIP() << "pspp is not installed";
    Scratch scratch;
    const std::string data = scratch.write("data.csv", csv_of_fixture());
    SummaryTable t(true);
    t.x->setContinuous_distribution(1);
    // digits: the places PSPP prints the significance to; 0 where its
    // procedure reads the statistic otherwise (its signed-rank test has no
    // continuity correction, its Friedman test is the chi-square form).
    struct Case {
        const char *what;
        std::vector<DSColumn *> columns, covariates;
        int64_t graph = 2, paired = -1, digits = 3;
        bool repeated = false;
    };
    const std::vector<Case> cases = {
        {"one-way", {t.x}, {t.g}},
        {"paired t", {t.x, t.y}, {}, 2, 0},
        {"independence", {t.g}, {t.h}},
        {"correlation", {t.x}, {t.y}, 1},
        {"normality", {t.x}, {}, 2, -1, 2},
        {"equal proportions", {t.g}, {}},
        {"grouped covariate", {t.g}, {t.z}},
        {"normality of differences", {t.x, t.y}, {}, 2, 8, 2},
        {"signed ranks", {t.x, t.z}, {}, 2, 3, 0},
        {"ranks of repeated measures", {t.x, t.y, t.z}, {}, 0, -1, 0, true},
    };
    for (const Case &c : cases) {
        t.table->setCovariate_graph_type(c.graph);
        t.table->setShow_paired_differences(c.paired >= 0);
        t.table->setPaired_differences_graph_type(c.paired);
        t.table->setRepeated_measures(c.repeated);
        DSColumnSelection cols, covs;
        for (DSColumn *col : c.columns)
            cols.addColumn(col);
        for (DSColumn *col : c.covariates)
            covs.addColumn(col);
        auto reporters = ds_make_bottom_line_reporters();
        DSBottomLineReporter *reporter = ds_reporter_for_columns(reporters, cols, covs);
        ASSERT_NE(reporter, nullptr) << c.what;
        DSTestRef result = reporter->resultForColumns(cols, covs, nullptr, 0);
        ASSERT_TRUE(result) << c.what;
        const auto command = reporter->estimationCommandForResult(result.get(), cols, covs, kDSSyntaxSPSS);
        ASSERT_TRUE(command) << c.what;
        const std::string syntax = scratch.write(
            "run.sps", "get data /type=txt /file='" + data +
                           "' /delimiters=',' /firstcase=2 /variables=x f8.3 y f8.3 z f8.3 g f2.0 h f2.0 w f2.0 "
                           "status f2.0.\n" +
                           *command + "\n");
        const std::string out = run("pspp -O format=txt -o " + scratch.dir + "/out.txt " + syntax +
                                    " 2>&1; cat " + scratch.dir + "/out.txt");
        EXPECT_EQ(out.find("error"), std::string::npos) << c.what << "\n" << *command << "\n" << out;
        if (c.digits == 0)
            continue;
        char p[32];
        std::snprintf(p, sizeof p, "%.*f", int(c.digits), result->p_value());
        std::string shown = p;
        if (shown.rfind("0.", 0) == 0)
            shown = shown.substr(1);
        EXPECT_NE(out.find(shown), std::string::npos) << c.what << " p " << shown << "\n" << *command << "\n" << out;
    }
}

} // namespace
