// Pictures of the Model and Predict modules on a virtual display, written
// into this build folder: a logit on MASS::birthwt, a fit that fails, the
// Predict view of the logit and that of a stratified Cox model.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "DSStatDocumentWindow.h"
#include "model_window_support.h"

namespace {

void save(SummaryWindowWorld &world, const char *name)
{
    world.settle();
    QTest::qWait(200);
    world.settle();
    const QString path = QStringLiteral(KORVID_TEST_BINARY_DIR "/%1.png").arg(QString::fromLatin1(name));
    EXPECT_TRUE(world.document->document_window()->grab().save(path)) << path.toStdString();
}

TEST(ModelScreenshots, LogitFailureAndPredict)
{
    summary_window_ensure_application();
    {
        SummaryWindowWorld world;
        ASSERT_TRUE(world.openWithCSV(summary_fixture_path("birthwt_full.csv")));
        ASSERT_TRUE(build_model_in_summary(world, QStringLiteral("low"),
                                           {QStringLiteral("age"), QStringLiteral("lwt"), QStringLiteral("smoke"),
                                            QStringLiteral("ht"), QStringLiteral("ui")},
                                           OutcomeTreatment::Categories));
        save(world, "model_logit_birthwt");
        ASSERT_TRUE(world.choose(world.menu(QStringLiteral("View")), QStringLiteral("Predict")));
        auto *predict = model_window_module<DSPredictModule>(world);
        DSPredictViewController *p = predict->predict_controller();
        for (auto &[v, editor] : p->value_controls)
            if (auto *field = qobject_cast<QLineEdit *>(editor); field && v->name() == "age") {
                field->setFocus();
                field->selectAll();
                QTest::keyClicks(field, QStringLiteral("25"));
                QTest::keyClick(field, Qt::Key_Return);
                world.settle();
            }
        save(world, "predict_logit_birthwt");
        world.close();
    }
    {
        SummaryWindowWorld world;
        ASSERT_TRUE(world.openWithCSV(summary_fixture_path("birthwt_full.csv")));
        ASSERT_TRUE(build_model_in_summary(world, QStringLiteral("low"), {QStringLiteral("bwt")}, OutcomeTreatment::Categories));
        save(world, "model_failed_fit");
        world.close();
    }
    {
        // A stratified Cox model's prediction: the stratum pop-up and the
        // predicted survival curve of stratum b.
        SummaryWindowWorld world;
        ASSERT_TRUE(world.openWithCSV(KORVID_MODELS_TEST_SOURCE_DIR "/reference/model_fits_data.csv"));
        ASSERT_TRUE(build_stratified_cox_in_window(world));
        ASSERT_TRUE(world.choose(world.menu(QStringLiteral("View")), QStringLiteral("Predict")));
        DSPredictViewController *p = model_window_module<DSPredictModule>(world)->predict_controller();
        const int at = p->stratum_button->findText(QStringLiteral("b"));
        ASSERT_GE(at, 0);
        p->stratum_button->setCurrentIndex(at);
        emit p->stratum_button->activated(at);
        world.settle();
        // The first row chosen, as by a click.
        QTest::mouseClick(p->prediction_equation_view, Qt::LeftButton, {}, QPoint(30, 20));
        save(world, "predict_cox_strata");
        world.close();
    }
}

} // namespace
