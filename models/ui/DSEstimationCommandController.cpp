#include "DSEstimationCommandController.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QScreen>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QMimeData>
#include <QRadioButton>
#include <QVBoxLayout>

#include "DSDocumentServices.h"
#include "DSNibRegistry.h"
#include "DSStatDocument.h"
#include "DSStatDocumentModule.h"
#include "DSStatDocumentWindow.h"
#include "DSUserDefaults.h"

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
    // A normal window with its title bar, placed by the controller when shown.
    auto *window = new QWidget(nullptr, Qt::Window);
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
    window->installEventFilter(c);
    top_level_objects << window;
    return true;
}

// Where the user last left the window, kept in the user defaults.
constexpr const char *kFrameKeys[4] = {"estimation_command_window_x", "estimation_command_window_y",
                                       "estimation_command_window_width", "estimation_command_window_height"};
// The gap between the document window and the window placed beside it.
constexpr int kBesideGap = 12;

} // namespace

bool DSEstimationCommandController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window.data()) {
        if (event->type() == QEvent::Show)
            placeWindow();
        else if (event->type() == QEvent::Hide || (event->type() == QEvent::Move && window->isVisible()))
            rememberFrame();
    }
    return DSNibController::eventFilter(watched, event);
}

void DSEstimationCommandController::placeWindow()
{
    if (!window)
        return;
    placed_ = true;
    DSUserDefaults &defaults = DSUserDefaults::standardUserDefaults();
    QRect frame;
    if (defaults.objectForKey(kFrameKeys[0]) && defaults.objectForKey(kFrameKeys[1]))
        frame = QRect(int(defaults.integerForKey(kFrameKeys[0])), int(defaults.integerForKey(kFrameKeys[1])),
                      std::max(int(defaults.integerForKey(kFrameKeys[2])), window->minimumSizeHint().width()),
                      std::max(int(defaults.integerForKey(kFrameKeys[3])), window->minimumSizeHint().height()));
    else
        frame = QRect(QPoint(), window->size());
    QWidget *beside = nullptr;
    if (DSApplicationServices *app = DSApplicationServices::shared())
        if (DSStatDocument *document = app->mainDocument() ? app->mainDocument() : document_.data())
            beside = document->document_window();
    if (!defaults.objectForKey(kFrameKeys[0])) {
        // First shown: to the right of the document window, its top level
        // with the window's, or to the left when the right has no room.
        if (beside) {
            const QRect doc = beside->frameGeometry();
            frame.moveTopLeft(QPoint(doc.right() + kBesideGap, doc.top()));
        }
    }
    QScreen *screen = beside ? beside->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        if (frame.right() > area.right() && beside && !defaults.objectForKey(kFrameKeys[0]))
            frame.moveRight(beside->frameGeometry().left() - kBesideGap);
        // Wholly on the screen, clear of its edges.
        frame.moveLeft(std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() - frame.width())));
        frame.moveTop(std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() - frame.height())));
    }
    window->resize(frame.size());
    window->move(frame.topLeft());
}

void DSEstimationCommandController::rememberFrame()
{
    if (!window || !placed_)
        return;
    const QRect frame(window->pos(), window->size());
    DSUserDefaults &defaults = DSUserDefaults::standardUserDefaults();
    const int values[4] = {frame.x(), frame.y(), frame.width(), frame.height()};
    for (int i = 0; i < 4; ++i)
        if (defaults.integerForKey(kFrameKeys[i]) != values[i] || !defaults.objectForKey(kFrameKeys[i]))
            (void)defaults.setInteger(values[i], kFrameKeys[i]);
}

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
        command = module->estimationCommandForTable(document->session().activeTable(), int32_t(syntax));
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
