// Shows each coefficient and residual picture of the linear and logit
// models of MASS::birthwt on a real display (Xvfb) and writes a picture of
// the window for each, and the picture exported as PNG, to the build
// folder's output/.
#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>

#include <cstdio>

#include "DSCoefficientPictureView.h"
#include "DSExplanatoryVariable.h"
#include "DSOutcomeVariable.h"
#include "DSRegressionEstimate.h"
#include "DSRegressionModel.h"
#include "DSPrediction.h"
#include "DSResidualPictureView.h"
#include "DSResponsePictureView.h"
#include "DSStatDocument.h"
#include "DSStatDocumentViewController.h"
#include "model_pictures_fixture.h"
#include "pictures_fixture.h"

namespace {

// Keeps handling events until the time is up, so that a window just shown gets mapped and painted.
// Each pass handles events for at most 20 ms, so the clock is checked often.
void wait_for_events(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Writes two files for a view: the window as it appears, and the picture from the view's own
// export. The result is true only if both succeed; when the first can't be saved, the export isn't
// tried.
bool shoot(DSStatDocumentSubview &view, const std::string &name)
{
    view.resize(640, 480);
    view.setWindowTitle(QString::fromStdString(name));
    view.show();
    view.raise();
    view.update();
    wait_for_events(400);
    QPixmap shot;
    if (QScreen *screen = view.screen())
        shot = screen->grabWindow(view.winId());
    // A screen grab that is null or under 100 pixels wide counts as failed, and the widget is then
    // rendered directly instead.
    if (shot.isNull() || shot.width() < 100)
        shot = view.grab();
    const std::string path = pictures_output_path("model_" + name + "_window.png");
    const std::string exported = pictures_output_path("model_" + name + ".png");
    const bool ok = shot.save(QString::fromStdString(path), "PNG") &&
                    view.exportPicture(DSImageFormat::PNG, QString::fromStdString(exported));
    std::printf("%s: %dx%d%s\n", path.c_str(), shot.width(), shot.height(), ok ? "" : " (failed)");
    // Views outlive their shots, so each is hidden to keep its window from covering the next one
    // in a screen grab.
    view.hide();
    return ok;
}

} // namespace

int main()
{
    // This comes first because it creates the QApplication, which must exist before any widget.
    PicturesWorld &world = PicturesWorld::shared();
    BirthwtModels &models = BirthwtModels::shared();
    DSStatDocumentViewController controller;
    controller.setDocument(world.document);
    // Stands in for the selection of rows: the coefficient view asks it for items, so items must
    // be set before each shot.
    StubCoefficientOwner owner;
    bool ok = true;
    struct Model {
        DSRegressionModel *model;
        const char *name;
    };
    for (const Model &m : {Model{models.linear, "linear"}, Model{models.logit, "logit"}}) {
        // Table, model and outcome are made active before the views of this model are created.
        models.activate(m.model);
        DSCoefficientPictureView coefficients;
        coefficients.setOwner(&controller);
        coefficients.setCoefficientOwner(&owner);
        DSExplanatoryVariable *lwt = models.variable(m.model, "lwt");
        DSExplanatoryVariable *race = models.variable(m.model, "race");
        m.model->active_explanatory = lwt;
        owner.items = {lwt};
        // The call to shoot stands left of && so that it still runs after an earlier failure; the
        // other way round, one failure would skip all later pictures.
        ok = shoot(coefficients, std::string(m.name) + "_estimate_lwt") && ok;
        m.model->active_explanatory = race;
        owner.items = {race};
        ok = shoot(coefficients, std::string(m.name) + "_estimates_race") && ok;
        m.model->active_explanatory = race;
        // Race has base category "1", so estimate 0 belongs to race 2 and estimate 1 to race 3.
        owner.items = {race->estimateAtIndex(0, 255)};
        ok = shoot(coefficients, std::string(m.name) + "_estimate_race2") && ok;
        m.model->active_explanatory = nullptr;
        // Three estimates from two variables are selected here, so no single variable is left
        // active.
        owner.items = {lwt->estimateAtIndex(0, 255), race->estimateAtIndex(0, 255), race->estimateAtIndex(1, 255)};
        ok = shoot(coefficients, std::string(m.name) + "_joint_test") && ok;

        DSResidualPictureView residuals;
        residuals.setOwner(&controller);
        // The plot type is stored on the model, not the view, so setNeedsUpdate follows each
        // change to have the same view drawn anew.
        m.model->setInt64ForKey("residual_scatterplot_type", 2);
        residuals.setNeedsUpdate();
        ok = shoot(residuals, std::string(m.name) + "_qq_plot") && ok;
        m.model->setInt64ForKey("residual_scatterplot_type", 3);
        residuals.setNeedsUpdate();
        ok = shoot(residuals, std::string(m.name) + "_residuals_predicted") && ok;
        m.model->setInt64ForKey("residual_scatterplot_type", 1);
        m.model->active_explanatory = race;
        race->active_estimate = race->estimateAtIndex(1, 255);
        residuals.setNeedsUpdate();
        ok = shoot(residuals, std::string(m.name) + "_residuals_race") && ok;
        // Cleared because the models are shared, and the choice would otherwise carry over into
        // later pictures.
        race->active_estimate = nullptr;
        // The ROC curve needs a binary outcome, so the linear model has no such picture.
        if (m.model == models.logit) {
            m.model->setInt64ForKey("residual_scatterplot_type", 0);
            m.model->setInt64ForKey("residual_binary_graph_type", 12);
            residuals.setNeedsUpdate();
            ok = shoot(residuals, "logit_roc_curve") && ok;
        }
    }
    // The response pictures: the value curve with its band, the bars by
    // race, the proportions of low, and the logit's range bars.
    struct Response {
        DSRegressionModel *model;
        int64_t category;
        const char *column;
        int64_t type;
        const char *name;
    };
    // Each row gives the model, outcome category, column to vary, prediction type and file name.
    // The two logit rows for lwt differ only in type, 0 against 2, and so give two pictures of one
    // prediction.
    const Response responses[] = {{models.linear, 0, "lwt", 2, "linear_response_lwt"},
                                  {models.linear, 0, "race", 0, "linear_response_race"},
                                  {models.logit, 1, "lwt", 0, "logit_response_lwt"},
                                  {models.logit, 1, "lwt", 2, "logit_response_lwt_intervals"},
                                  {models.logit, 1, "race", 2, "logit_response_race_ranges"}};
    for (const Response &r : responses) {
        DSPrediction *prediction = models.predict(r.model, r.category, r.column);
        // Must follow predict, which resets the type to 0.
        prediction->setPrediction_type(r.type);
        DSResponsePictureView response;
        response.setOwner(&controller);
        ok = shoot(response, r.name) && ok;
    }
    // The exit code is 1 if a single picture failed, though all were attempted.
    return ok ? 0 : 1;
}
