// The places of the Model and Predict views where a model picture goes,
// and the small interface through which the pictures subsystem fills them.
//
// Each place is a DSModelPicturePane: until a picture view is put in it, it
// shows its empty state (a short grey sentence). A subsystem that draws one
// of these pictures installs a factory once at start-up:
//
//     ds_set_model_picture_factory(DSModelPicture::Coefficient,
//         [](DSModelViewController *controller, QWidget *parent) -> QWidget * {
//             auto *view = new DSCoefficientPictureView(parent);  // a DSStatDocumentSubview
//             view->setOwner(controller);
//             return view;
//         });
//
// Every pane made after that holds the factory's view (the pane owns it and
// resizes it to fill itself). The controller calls the pane's
// pictureNeedsUpdate() whenever the picture's data changed (a new fit, a
// new active outcome, estimate or prediction); the pane calls update() on
// the view, so a view needs nothing more than to draw from the controller's
// active model when it paints.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class DSModelViewController;
class QLabel;
class QMenu;

enum class DSModelPicture {
    Coefficient, // hypothesis picture of the selected estimates (Model view)
    Residual,    // residual picture of the active outcome (Model view)
    Response,    // picture of the predicted value against the active variable (Predict view)
    Distribution // distribution of the prediction (Predict view)
};

using DSModelPictureFactory = std::function<QWidget *(DSModelViewController *controller, QWidget *parent)>;

// Installs (or with an empty function removes) the factory of a picture.
void ds_set_model_picture_factory(DSModelPicture picture, DSModelPictureFactory factory);
const DSModelPictureFactory &ds_model_picture_factory(DSModelPicture picture);

class DSModelPicturePane : public QWidget {
    Q_OBJECT
public:
    DSModelPicturePane(DSModelPicture picture, DSModelViewController *controller, QWidget *parent = nullptr);

    DSModelPicture picture() const { return picture_; }
    // The factory's view, or null while the pane shows its empty state.
    QWidget *pictureView() const { return view_; }
    // Puts a view in the pane (owned by the pane), replacing the empty
    // state or the view before it; null brings the empty state back.
    void setPictureView(QWidget *view);
    // Asks the view to draw again; told by pictureMarked().
    void pictureNeedsUpdate();
    // The sentence of the empty state.
    QString emptyStateText() const;
    // The context menu of a model picture (Copy Picture, Save Picture...),
    // made for a picture view that can export itself; null otherwise.
    QMenu *exportMenu() const { return export_menu_; }

signals:
    void pictureMarked();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    DSModelPicture picture_;
    QPointer<QWidget> view_;
    QPointer<QMenu> export_menu_;
    DSModelViewController *controller_ = nullptr;
    QLabel *empty_ = nullptr;
};
