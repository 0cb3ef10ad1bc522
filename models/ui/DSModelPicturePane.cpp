#include "DSModelPicturePane.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QResizeEvent>

#include "DSModelViewController.h"
#include "DSOutcomeVariable.h"
#include "DSRegression.h"
#include "DSRegressionModel.h"
#include "DSStatDocumentSubview.h"

#include <array>

namespace {

std::array<DSModelPictureFactory, 4> &factories()
{
    static std::array<DSModelPictureFactory, 4> all;
    return all;
}

} // namespace

void ds_set_model_picture_factory(DSModelPicture picture, DSModelPictureFactory factory)
{
    factories()[size_t(picture)] = std::move(factory);
}

const DSModelPictureFactory &ds_model_picture_factory(DSModelPicture picture)
{
    return factories()[size_t(picture)];
}

DSModelPicturePane::DSModelPicturePane(DSModelPicture picture, DSModelViewController *controller, QWidget *parent)
    : QWidget(parent), picture_(picture), controller_(controller)
{
    empty_ = new QLabel(emptyStateText(), this);
    empty_->setObjectName(QStringLiteral("empty_state_label"));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    empty_->setEnabled(false);
    if (const DSModelPictureFactory &factory = ds_model_picture_factory(picture))
        setPictureView(factory(controller, this));
}

QString DSModelPicturePane::emptyStateText() const
{
    switch (picture_) {
    case DSModelPicture::Coefficient:
        return QStringLiteral("The picture of the coefficients is not drawn in this version.");
    case DSModelPicture::Residual:
        return QStringLiteral("The picture of the residuals is not drawn in this version.");
    case DSModelPicture::Response:
        return QStringLiteral("The picture of the predicted value is not drawn in this version.");
    case DSModelPicture::Distribution:
        return QStringLiteral("The picture of the prediction's distribution is not drawn in this version.");
    }
    return QString();
}

void DSModelPicturePane::setPictureView(QWidget *view)
{
    if (view_ && view_ != view)
        delete view_.data();
    view_ = view;
    export_menu_ = nullptr;
    if (view) {
        view->setParent(this);
        view->setGeometry(rect());
        view->show();
    }
    empty_->setVisible(!view);
    // The Model view's own pictures export themselves from their context
    // menu, as the Summary's do; the Predict pictures bring their own.
    auto *subview = dynamic_cast<DSStatDocumentSubview *>(view);
    if (!subview || (picture_ != DSModelPicture::Coefficient && picture_ != DSModelPicture::Residual))
        return;
    const QString name = picture_ == DSModelPicture::Coefficient ? QStringLiteral("export_hypothesis_image_menu")
                                                                  : QStringLiteral("export_residual_image_menu");
    export_menu_ = subview->newExportMenu(name, [this] {
        DSRegressionModel *model = controller_ ? controller_->activeModel() : nullptr;
        DSOutcomeVariable *o = model ? model->active_outcome : nullptr;
        DSRegression *fit = o && !model->needs_regression ? o->temp_regression() : nullptr;
        return fit && fit->error_code == 0;
    });
}

void DSModelPicturePane::contextMenuEvent(QContextMenuEvent *event)
{
    if (!export_menu_)
        return QWidget::contextMenuEvent(event);
    export_menu_->popup(event->globalPos());
}

void DSModelPicturePane::pictureNeedsUpdate()
{
    if (view_)
        view_->update();
    emit pictureMarked();
}

void DSModelPicturePane::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    empty_->setGeometry(rect().adjusted(8, 8, -8, -8));
    if (view_)
        view_->setGeometry(rect());
}
