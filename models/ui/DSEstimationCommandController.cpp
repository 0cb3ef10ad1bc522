#include "DSEstimationCommandController.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QMimeData>
#include <QRadioButton>
#include <QVBoxLayout>

#include "DSDocumentServices.h"
#include "DSNibRegistry.h"
#include "DSStatDocument.h"
#include "DSStatDocumentModule.h"

namespace {

struct SyntaxButton {
    const char *title;
    int tag;
};
const SyntaxButton kSyntaxButtons[] = {{"Stata", 4}, {"SPSS", 3}, {"SAS", 2}, {"R", 1}};

bool EstimationCommand_nib(QObject *owner, QObjectList &top_level_objects)
{
    auto *c = qobject_cast<DSEstimationCommandController *>(owner);
    if (!c)
        return false;
    auto *window = new QWidget(nullptr, Qt::Tool);
    window->setObjectName(QStringLiteral("estimation_command_window"));
    window->setWindowTitle(QStringLiteral("Estimation Command"));
    window->resize(560, 240);
    auto *layout = new QVBoxLayout(window);
    auto *buttons = new QWidget;
    buttons->setObjectName(QStringLiteral("syntax_buttons_view"));
    new QHBoxLayout(buttons);
    layout->addWidget(buttons);
    auto *text = new QPlainTextEdit;
    text->setObjectName(QStringLiteral("text_field"));
    text->setReadOnly(true);
    text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(text, 1);
    auto *copy = new QPushButton(QStringLiteral("Copy"));
    copy->setObjectName(QStringLiteral("clipboard_copy_button"));
    auto *bar = new QHBoxLayout;
    bar->addStretch(1);
    bar->addWidget(copy);
    layout->addLayout(bar);
    c->window = window;
    c->text_field = text;
    c->clipboard_copy_button = copy;
    c->syntax_buttons_view = buttons;
    c->syntax_matrix = new QButtonGroup(window);
    QObject::connect(c->syntax_matrix, &QButtonGroup::idClicked, c, [c](int id) { c->setEstimationCommandSyntax(id); });
    QObject::connect(copy, &QPushButton::clicked, c, [c] { c->copyEstimationCommand(); });
    top_level_objects << window;
    return true;
}

} // namespace

void DSEstimationCommandController::refreshViewForDocument(DSStatDocument *document)
{
    if (!window)
        return;
    // Without a main document window (a window being closed, or none
    // focused) the last document shown stays.
    if (!document)
        document = document_;
    document_ = document;
    if (syntax == 0)
        syntax = 1;
    QString command;
    DSStatDocumentModule *module = document ? document->active_module() : nullptr;
    if (module)
        command = module->estimationCommandForTable(document->active_table(), int32_t(syntax));
    // The buttons are made again each time, one per syntax.
    for (QAbstractButton *button : syntax_matrix->buttons()) {
        syntax_matrix->removeButton(button);
        button->hide();
        button->deleteLater();
    }
    for (const SyntaxButton &b : kSyntaxButtons) {
        auto *radio = new QRadioButton(QString::fromLatin1(b.title));
        radio->setObjectName(QStringLiteral("syntax_%1").arg(b.tag));
        syntax_matrix->addButton(radio, b.tag);
        syntax_buttons_view->layout()->addWidget(radio);
    }
    if (QAbstractButton *chosen = syntax_matrix->button(int(syntax)))
        chosen->setChecked(true);
    text_field->setPlainText(command);
    clipboard_copy_button->setEnabled(!command.isEmpty());
}

void DSEstimationCommandController::setEstimationCommandSyntax(int64_t tag)
{
    syntax = tag;
    DSApplicationServices *app = DSApplicationServices::shared();
    DSStatDocument *document = app && app->mainDocument() ? app->mainDocument() : document_.data();
    refreshViewForDocument(document);
}

QString DSEstimationCommandController::commandText() const
{
    return text_field ? text_field->toPlainText() : QString();
}

void DSEstimationCommandController::copyEstimationCommand()
{
    QClipboard *clipboard = QApplication::clipboard();
    if (!clipboard) {
        QApplication::beep();
        return;
    }
    clipboard->setText(commandText());
}

DSNibController *ds_make_estimation_command_controller() { return new DSEstimationCommandController; }

void ds_install_estimation_command_window()
{
    ds_register_nib(QStringLiteral("EstimationCommand"), EstimationCommand_nib);
}
