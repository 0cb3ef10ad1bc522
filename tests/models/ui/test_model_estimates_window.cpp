// The estimates list of the families with parameters that are no
// coefficients, built in the window as a user does: an ordered logit lists its
// cut points after the constant, a negative binomial its alpha and theta, a
// Cox model no constant. The numbers are checked against polr and glm.nb in
// tests/models (test_model_ancillary.cpp); here, what the list shows.
#include <gtest/gtest.h>

#include <QAbstractButton>

#include <cstdlib>

#include "model_window_support.h"

namespace {

class ModelEstimatesWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { summary_window_ensure_application(); }
    void SetUp() override
    {
        ASSERT_TRUE(world.openWithCSV(KORVID_MODELS_TEST_SOURCE_DIR "/reference/model_fits_data.csv"));
    }
    void TearDown() override { world.close(); }

    DSModelViewController *controller()
    {
        auto *module = model_window_module<DSModelModule>(world);
        return module ? module->model_controller() : nullptr;
    }
    QStringList names()
    {
        QStringList out;
        QAbstractItemModel *items = controller()->explanatory_table->model();
        for (int r = 0; r < items->rowCount(); ++r)
            out << items->index(r, 1).data().toString();
        return out;
    }
    QString cell(const QString &name, const QString &title)
    {
        return cell_text(controller()->explanatory_table, int(names().indexOf(name)), title);
    }
    // The shown number of a cell, "(0.140)" read as 0.140.
    static double shown(const QString &text)
    {
        QString t = text;
        t.remove(QLatin1Char('(')).remove(QLatin1Char(')'));
        return t.toDouble();
    }
    // With KORVID_SHOTS_DIR set, the window as the test leaves it.
    void save(const char *name)
    {
        if (const char *dir = std::getenv("KORVID_SHOTS_DIR"); dir && *dir)
            world.document->document_window()->grab().save(
                QStringLiteral("%1/%2.png").arg(QString::fromLocal8Bit(dir), QString::fromLatin1(name)));
    }

    SummaryWindowWorld world;
};

TEST_F(ModelEstimatesWindow, AnOrderedLogitListsItsCutPoints)
{
    ASSERT_TRUE(build_model_in_summary(world, QStringLiteral("yord"), {QStringLiteral("x1"), QStringLiteral("x2")},
                                       OutcomeTreatment::Categories));
    QAbstractButton *ordered = controller()->category_model_matrix->button(400);
    ASSERT_TRUE(ordered && ordered->isVisible() && ordered->isEnabled());
    ordered->click();
    world.settle();
    world.settle();
    const QStringList rows = names();
    ASSERT_TRUE(rows.contains(QStringLiteral("(Constant)"))) << rows.join(", ").toStdString();
    // polr (tests/models/reference/ancillary_expected.txt): zeta_2 - zeta_1 = 1.33888 (0.13981),
    // zeta_3 - zeta_1 = 2.56267 (0.19715)
    const struct {
        const char *name;
        double value, error;
    } cuts[] = {{"Cut point 2|3 from 1|2", 1.338876, 0.139815}, {"Cut point 3|4 from 1|2", 2.562668, 0.197145}};
    for (const auto &cut : cuts) {
        const QString name = QString::fromLatin1(cut.name);
        ASSERT_TRUE(rows.contains(name)) << rows.join(", ").toStdString();
        EXPECT_GT(rows.indexOf(name), rows.indexOf(QStringLiteral("(Constant)")));
        EXPECT_NEAR(shown(cell(name, QStringLiteral("Coefficient"))), cut.value, 2e-3) << cut.name;
        EXPECT_NEAR(shown(cell(name, QStringLiteral("Standard Error"))), cut.error, 2e-3) << cut.name;
    }
    save("ordered-logit-cut-points");
}

TEST_F(ModelEstimatesWindow, ANegativeBinomialListsAlphaAndTheta)
{
    ASSERT_TRUE(build_model_in_summary(world, QStringLiteral("ynb"), {QStringLiteral("x1"), QStringLiteral("x2")},
                                       OutcomeTreatment::AsIs));
    auto *family = controller()->cardinal_model_options_view->findChild<QComboBox *>(
        QStringLiteral("cardinal_nontime_model_button"));
    ASSERT_TRUE(family && family->isVisible());
    ASSERT_TRUE(choose_popup_item(world, family, QStringLiteral("Negative Binomial")));
    world.settle();
    const QStringList rows = names();
    // glm.nb with the joint observed information: alpha 0.69438 (0.12499), theta 1.44014 (0.25922)
    ASSERT_TRUE(rows.contains(QStringLiteral("alpha"))) << rows.join(", ").toStdString();
    ASSERT_TRUE(rows.contains(QStringLiteral("theta (1/alpha)")));
    EXPECT_NEAR(shown(cell(QStringLiteral("alpha"), QStringLiteral("Coefficient"))), 0.694377, 2e-3);
    EXPECT_NEAR(shown(cell(QStringLiteral("alpha"), QStringLiteral("Standard Error"))), 0.124986, 2e-3);
    EXPECT_NEAR(shown(cell(QStringLiteral("theta (1/alpha)"), QStringLiteral("Coefficient"))), 1.440141, 2e-3);
    EXPECT_NEAR(shown(cell(QStringLiteral("theta (1/alpha)"), QStringLiteral("Standard Error"))), 0.259222, 2e-3);
    save("negative-binomial-alpha");
}

TEST_F(ModelEstimatesWindow, ACoxModelListsNoConstant)
{
    ASSERT_TRUE(build_stratified_cox_in_window(world));
    world.settle();
    const QStringList rows = names();
    EXPECT_FALSE(rows.contains(QStringLiteral("(Constant)"))) << rows.join(", ").toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral("x1")));
    save("cox-no-constant");
}

} // namespace
