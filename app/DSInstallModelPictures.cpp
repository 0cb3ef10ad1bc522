#include "DSInstallModelPictures.h"

#include <QItemSelectionModel>
#include <QPointer>

#include "DSCoefficientPictureView.h"
#include "DSExplanatoryVariable.h"
#include "DSModelPicturePane.h"
#include "DSModelViewController.h"
#include "DSPredictionViews.h"
#include "DSOutcomeVariable.h"
#include "DSRegression.h"
#include "DSRegressionModel.h"
#include "DSResidualPictureView.h"
#include "DSResponsePictureView.h"
#include "DSStatDocument.h"

namespace {

// The Model module as the coefficient picture's owner: the rows selected in
// its explanatory table, its refresh, and the application's fit context.
class ModelCoefficientOwner : public QObject, public DSCoefficientPictureViewOwner {
public:
    ModelCoefficientOwner(DSModelViewController *controller, QObject *parent)
        : QObject(parent), controller_(controller)
    {
    }

    std::vector<DSExplanatoryItem> selectedExplanatoryItems() const override
    {
        std::vector<DSExplanatoryItem> out;
        if (!controller_ || !controller_->explanatory_table || !controller_->explanatory_table->selectionModel())
            return out;
        DSRegressionModel *model = controller_->activeModel();
        for (const QModelIndex &index : controller_->explanatory_table->selectionModel()->selectedRows()) {
            const int kind = index.data(DSModelRowKind).toInt();
            if (kind == DSModelRowConstant) {
                DSOutcomeVariable *outcome = model ? model->active_outcome : nullptr;
                if (outcome && outcome->temp_regression())
                    out.push_back(&outcome->temp_regression()->constant_estimate);
                continue;
            }
            auto *variable = reinterpret_cast<DSExplanatoryVariable *>(index.data(DSModelRowObject).value<quintptr>());
            if (!variable)
                continue;
            if (kind == DSModelRowEstimate) {
                if (DSRegressionEstimate *e = variable->estimateAtIndex(index.data(DSModelRowIndex).toLongLong()))
                    out.push_back(e);
            } else if (kind == DSModelRowVariable) {
                out.push_back(variable);
            }
        }
        return out;
    }

    void refreshExplanatoryView(QObject *sender) override
    {
        if (controller_)
            controller_->refreshExplanatoryView(sender);
    }

    // The Model module fits on its refresh, with progress and a stop; a
    // stopped fit is not started again by a repaint.
    bool drawingMayFit() const override { return false; }

    MLKContext_s *mlkernContext() const override
    {
        const auto &provider = DSModelViewController::contextProvider();
        return provider ? provider() : nullptr;
    }

private:
    QPointer<DSModelViewController> controller_;
};

// The Predict module as the response picture's owner: a changed assumption
// redraws the document's views, the Predict module's controls among them.
class PredictResponseOwner : public QObject, public DSResponsePictureViewOwner {
public:
    PredictResponseOwner(DSModelViewController *controller, QWidget *view) : QObject(view), controller_(controller), view_(view) {}
    void updateControlForAssumption(DSPredictionAssumption *) override {}
    void refreshView(const void *) override
    {
        if (DSStatDocument *document = controller_ ? controller_->document() : nullptr)
            document->refreshView(view_);
    }

private:
    QPointer<DSModelViewController> controller_;
    QPointer<QWidget> view_;
};

} // namespace

void ds_install_model_pictures()
{
    ds_set_model_picture_factory(DSModelPicture::Coefficient, [](DSModelViewController *controller, QWidget *parent) {
        auto *view = new DSCoefficientPictureView(parent);
        view->setOwner(controller);
        view->setCoefficientOwner(new ModelCoefficientOwner(controller, view));
        return static_cast<QWidget *>(view);
    });
    ds_set_model_picture_factory(DSModelPicture::Residual, [](DSModelViewController *controller, QWidget *parent) {
        auto *view = new DSResidualPictureView(parent);
        view->setOwner(controller);
        return static_cast<QWidget *>(view);
    });
    ds_set_model_picture_factory(DSModelPicture::Response, [](DSModelViewController *controller, QWidget *parent) {
        auto *view = new DSResponsePictureView(parent);
        view->setOwner(controller);
        view->setResponseOwner(new PredictResponseOwner(controller, view));
        return static_cast<QWidget *>(view);
    });
    ds_set_model_picture_factory(DSModelPicture::Distribution, [](DSModelViewController *controller, QWidget *parent) {
        auto *view = new DSPredictionCoefficientDistributionView(parent);
        view->setOwner(controller);
        return static_cast<QWidget *>(view);
    });
}
