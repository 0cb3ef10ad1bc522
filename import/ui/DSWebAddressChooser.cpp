/*
 * Builds a small form that asks for a web address and hosts it in two frames, a document sheet and
 * a separate Open URL window. The form's controller keeps the last answer of the host check and
 * turns it, with the current text, into an error message and the state of the save button. It asks
 * its delegate for button titles and validation, and reports the choice or the cancel to it. The
 * sheet frame closes itself and passes these on to its owner, while the window frame answers them
 * itself and imports into a new document. Both frames embed the form's view when their own views
 * load, then prepare it, show it and start the host check, which stops on closing.
 */
#include "DSWebAddressChooser.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "DSFileMenuDelegate.h"
#include "DSStatDocument.h"
#include "DSStatDocumentImport.h"
#include "DSWebDownload.h"

// ---- The chooser.

DSWebAddressChooserViewController::~DSWebAddressChooserViewController()
{
    // Adding the view to a frame's installed layout gives it a parent, so a missing parent means
    // that no frame has adopted it.
    if (main_view && !main_view->parent())
        delete main_view;
}

void DSWebAddressChooserViewController::willShow()
{
    awakeFromNib();
    // An empty url_ leaves just the scheme to type after. A stored address passes through
    // ds_url_without_credentials before it is displayed, and saveSheet reads the field, so the
    // choice reported is this text and not url_.
    if (web_address_text_field)
        web_address_text_field->setText(url_.isEmpty() ? QStringLiteral("http://")
                                                       : QString::fromStdString(ds_url_without_credentials(
                                                             url_.toString().toStdString())));
    if (save_button && delegate_)
        save_button->setText(delegate_->titleForButton(save_button, true));
    if (cancel_button && delegate_)
        cancel_button->setText(delegate_->titleForButton(cancel_button, false));
    // setText above may already have run refreshView through textChanged with the answer of an
    // earlier showing. Clearing the state and refreshing again removes that old message, and also
    // covers an unchanged text, for which QLineEdit emits no signal.
    reachability_state_ = 0;
    refreshView();
}

void DSWebAddressChooserViewController::didShow()
{
    if (web_address_text_field)
        web_address_text_field->startCheckingReachability();
}

void DSWebAddressChooserViewController::didClose()
{
    if (web_address_text_field)
        web_address_text_field->stopCheckingReachability();
}

// Receives the host check's progress. If the last answer was Unreachable and a new check reports
// Resolving, the message stays up until the next real answer instead of flickering.
void DSWebAddressChooserViewController::setHostnameState(int32_t state)
{
    // While a check runs the last answer stays.
    if (state != DSHostnameTextField::Resolving)
        reachability_state_ = state;
    refreshView();
}

void DSWebAddressChooserViewController::refreshView()
{
    const bool invalid = reachability_state_ == DSHostnameTextField::Invalid;
    const bool unreachable = reachability_state_ == DSHostnameTextField::Unreachable;
    if (connection_error_view)
        connection_error_view->setVisible(invalid || unreachable);
    if (connection_error_text_field)
        connection_error_text_field->setText(invalid       ? QStringLiteral("Invalid host")
                                             : unreachable ? QStringLiteral("Unreachable host")
                                                           : QString());
    // Only an invalid host blocks saving; an unreachable one shows its message but leaves the
    // decision to the delegate's validation, since the host may answer later. Without a delegate
    // the button stays disabled.
    if (save_button) {
        const QString text = web_address_text_field ? web_address_text_field->text() : QString();
        save_button->setEnabled(!invalid && delegate_ && delegate_->validateWebAddress(text));
    }
}

// Reports the trimmed text, so a field holding only spaces counts as empty and gives nullopt,
// which is still a save and not a cancel. The text is not validated again here; the callers rely
// on the save button's enabled state.
void DSWebAddressChooserViewController::saveSheet()
{
    if (!delegate_)
        return;
    const QString text = web_address_text_field ? web_address_text_field->text().trimmed() : QString();
    if (text.isEmpty())
        delegate_->didChooseWebAddress(std::nullopt);
    else
        delegate_->didChooseWebAddress(QUrl(text));
}

void DSWebAddressChooserViewController::closeSheet()
{
    if (delegate_)
        delegate_->didCancelWebAddressChoice();
}

bool DSWebAddressChooser_nib(QObject *owner, QObjectList &top_level_objects)
{
    auto *controller = qobject_cast<DSWebAddressChooserViewController *>(owner);
    if (!controller)
        return false;
    // Created without a parent, because the frame that will hold it is not known here.
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("main_view"));
    auto *layout = new QVBoxLayout(view);
    auto *prompt = new QLabel(QStringLiteral("Web address:"), view);
    layout->addWidget(prompt);
    auto *field = new DSWebAddressTextField(view);
    field->setObjectName(QStringLiteral("web_address_text_field"));
    field->setMinimumWidth(380);
    field->setReachabilityDelegate(controller);
    layout->addWidget(field);
    auto *error_view = new QWidget(view);
    error_view->setObjectName(QStringLiteral("connection_error_view"));
    auto *error_layout = new QHBoxLayout(error_view);
    error_layout->setContentsMargins(0, 0, 0, 0);
    auto *error_text = new QLabel(error_view);
    error_text->setObjectName(QStringLiteral("connection_error_text_field"));
    error_text->setStyleSheet(QStringLiteral("color: #b00020;"));
    error_layout->addWidget(error_text);
    error_view->hide();
    layout->addWidget(error_view);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), view);
    cancel->setObjectName(QStringLiteral("cancel_button"));
    auto *save = new QPushButton(QStringLiteral("Save"), view);
    save->setObjectName(QStringLiteral("save_button"));
    save->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    layout->addLayout(buttons);
    // The controller is the context object of these connections, so Qt drops them when it is
    // destroyed, even if a frame keeps the view alive longer.
    QObject::connect(field, &QLineEdit::textChanged, controller, [controller] { controller->refreshView(); });
    // The field emits this signal whatever the button's state, so the state is checked here.
    QObject::connect(field, &QLineEdit::returnPressed, controller, [controller] {
        if (controller->save_button && controller->save_button->isEnabled())
            controller->saveSheet();
    });
    QObject::connect(save, &QPushButton::clicked, controller, [controller] { controller->saveSheet(); });
    QObject::connect(cancel, &QPushButton::clicked, controller, [controller] { controller->closeSheet(); });
    controller->main_view = view;
    controller->web_address_text_field = field;
    controller->connection_error_view = error_view;
    controller->connection_error_text_field = error_text;
    controller->save_button = save;
    controller->cancel_button = cancel;
    // The frame that embeds the view owns it; the controller deletes it
    // only while no frame holds it.
    (void)top_level_objects;
    return true;
}

// ---- The sheet frame.

DSWebAddressChooserSheetDelegate::DSWebAddressChooserSheetDelegate(QObject *parent)
    : DSStatDocumentSheetDelegate(parent), chooser_(new DSWebAddressChooserViewController(this))
{
    // The form talks to this frame, not to owner_, so that the frame can close its sheet before
    // the owner hears of the result.
    chooser_->setDelegate(this);
}

DSWebAddressChooserSheetDelegate::~DSWebAddressChooserSheetDelegate() = default;

// Call it before the sheet is shown, as the field is filled in willShow.
void DSWebAddressChooserSheetDelegate::setURL(const QUrl &url) { chooser_->setURL(url); }

void DSWebAddressChooserSheetDelegate::didLoadNib()
{
    DSStatDocumentSheetDelegate::didLoadNib();
    // The chooser's view has to exist before it can be embedded; addWidget then makes it a child
    // of main_view, which takes over its deletion.
    chooser_->awakeFromNib();
    if (main_view && chooser_->main_view && main_view->layout())
        main_view->layout()->addWidget(chooser_->main_view);
}

void DSWebAddressChooserSheetDelegate::willShowSheet() { chooser_->willShow(); }
void DSWebAddressChooserSheetDelegate::didShowSheet() { chooser_->didShow(); }
void DSWebAddressChooserSheetDelegate::didEndSheet() { chooser_->didClose(); }

void DSWebAddressChooserSheetDelegate::teardown()
{
    // didClose uses the text field, so the check is stopped before the chooser and then the frame
    // are torn down.
    chooser_->didClose();
    chooser_->teardown();
    DSStatDocumentSheetDelegate::teardown();
}

QString DSWebAddressChooserSheetDelegate::titleForButton(QAbstractButton *button, bool is_save)
{
    return owner_ ? owner_->titleForButton(button, is_save) : (is_save ? QStringLiteral("Save") : QStringLiteral("Cancel"));
}

// Ends the sheet first, so the owner is free to show another one, such as a progress sheet, from
// its callback. An empty choice is passed on as nullopt.
void DSWebAddressChooserSheetDelegate::didChooseWebAddress(const std::optional<QUrl> &url)
{
    saveSheet(nullptr);
    if (owner_)
        owner_->didChooseWebAddress(url);
}

void DSWebAddressChooserSheetDelegate::didCancelWebAddressChoice()
{
    closeSheet(nullptr);
    if (owner_)
        owner_->didCancelWebAddressChoice();
}

// With no owner no text is accepted, so the form can only be cancelled.
bool DSWebAddressChooserSheetDelegate::validateWebAddress(const QString &text)
{
    return owner_ && owner_->validateWebAddress(text);
}

bool DSWebAddressChooserSheet_nib(QObject *owner, QObjectList &top_level_objects)
{
    auto *delegate = qobject_cast<DSWebAddressChooserSheetDelegate *>(owner);
    if (!delegate)
        return false;
    auto *sheet = new QDialog;
    sheet->setObjectName(QStringLiteral("WebAddressChooserSheet"));
    sheet->setWindowTitle(QStringLiteral("Import From a Web Address"));
    auto *layout = new QVBoxLayout(sheet);
    auto *main = new QWidget(sheet);
    main->setObjectName(QStringLiteral("main_view"));
    // didLoadNib embeds the chooser only if main_view has a layout, so this one is needed although
    // it starts empty.
    auto *inner = new QVBoxLayout(main);
    inner->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(main);
    delegate->main_view = main;
    delegate->setSheet(sheet);
    top_level_objects.append(sheet);
    return true;
}

// ---- The Open URL window.

DSOpenURLController::DSOpenURLController(QObject *parent)
    : DSNibController(parent), chooser_(new DSWebAddressChooserViewController(this))
{
    chooser_->setDelegate(this);
}

DSOpenURLController::~DSOpenURLController() = default;

void DSOpenURLController::didLoadNib()
{
    DSNibController::didLoadNib();
    chooser_->awakeFromNib();
    if (main_view && chooser_->main_view && main_view->layout())
        main_view->layout()->addWidget(chooser_->main_view);
}

void DSOpenURLController::teardown()
{
    chooser_->didClose();
    chooser_->teardown();
    DSNibController::teardown();
}

void DSOpenURLController::showOpenURLWindow()
{
    awakeFromNib();
    if (!window)
        return;
    // The window is reused, so the address of an earlier showing is cleared and the field starts
    // at the bare scheme again.
    chooser_->setURL(QUrl());
    chooser_->willShow();
    window->setWindowModality(Qt::ApplicationModal);
    // Each showing connects anew; without this, the third showing would run didClose three times
    // on closing.
    disconnect(window, &QDialog::finished, this, nullptr);
    connect(window, &QDialog::finished, this, [this] { chooser_->didClose(); });
    // open() returns at once instead of waiting for the dialog to finish, so the host check can
    // start on the next line.
    window->open();
    chooser_->didShow();
}

QString DSOpenURLController::titleForButton(QAbstractButton *, bool is_save)
{
    return is_save ? QStringLiteral("Open URL") : QStringLiteral("Cancel");
}

bool DSOpenURLController::validateWebAddress(const QString &text)
{
    // Trims as saveSheet does, so spaces around a pasted address do not disable the button.
    return ds_is_web_address(text.trimmed().toStdString());
}

void DSOpenURLController::didCancelWebAddressChoice()
{
    if (window)
        window->reject();
}

void DSOpenURLController::didChooseWebAddress(const std::optional<QUrl> &url)
{
    // Accepting emits finished, which stops the host check before a document is made. With nullopt
    // the window closes and nothing else happens.
    if (window)
        window->accept();
    if (!url)
        return;
    const auto &services = DSFileMenuDelegate::services();
    if (!services.makeDocument)
        return;
    DSError error;
    DSStatDocument *document = services.makeDocument(true, &error);
    if (!document) {
        if (services.presentApplicationError)
            services.presentApplicationError(error);
        return;
    }
    // The document may come without a window. It needs one on screen before the import starts,
    // because the download's progress is shown in a sheet.
    if (!document->document_window()) {
        document->makeWindowControllers();
        document->windowControllerDidLoadNib();
    }
    document->showWindows();
    ds_document_import::didChooseWebAddress(document, *url);
}

bool DSOpenURL_nib(QObject *owner, QObjectList &top_level_objects)
{
    auto *controller = qobject_cast<DSOpenURLController *>(owner);
    if (!controller)
        return false;
    auto *window = new QDialog;
    window->setObjectName(QStringLiteral("OpenURL"));
    window->setWindowTitle(QStringLiteral("Open URL"));
    auto *layout = new QVBoxLayout(window);
    auto *main = new QWidget(window);
    main->setObjectName(QStringLiteral("main_view"));
    auto *inner = new QVBoxLayout(main);
    inner->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(main);
    // showOpenURLWindow gives up while window is null, and didLoadNib needs main_view to embed the
    // form.
    controller->window = window;
    controller->main_view = main;
    top_level_objects.append(window);
    return true;
}
