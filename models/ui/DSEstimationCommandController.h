// The window that shows the command reproducing the active
// module's result in R, SAS, SPSS or Stata, with a button per syntax and a
// copy button.
#pragma once

#include <QButtonGroup>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include "DSNibController.h"

class DSStatDocument;

class DSEstimationCommandController : public DSNibController {
    Q_OBJECT
public:
    using DSNibController::DSNibController;
    QString nibName() const override { return QStringLiteral("EstimationCommand"); }

    // 1 R, 2 SAS, 3 SPSS, 4 Stata; 0 until the first refresh.
    int64_t syntax = 0;
    void refreshViewForDocument(DSStatDocument *document);
    void setEstimationCommandSyntax(int64_t tag);
    void copyEstimationCommand();
    QString commandText() const;

    QPointer<QWidget> window;
    QPointer<QPlainTextEdit> text_field;
    QPointer<QPushButton> clipboard_copy_button;
    QPointer<QWidget> syntax_buttons_view;
    QButtonGroup *syntax_matrix = nullptr;

protected:
    // Each showing places the window; its moves are remembered.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Where the user last left the window, or beside the document window
    // the first time; always wholly on the screen.
    void placeWindow();
    void rememberFrame();
    QPointer<DSStatDocument> document_;
    bool placed_ = false;
};

// The controller the application makes at launch.
DSNibController *ds_make_estimation_command_controller();
void ds_install_estimation_command_window();
