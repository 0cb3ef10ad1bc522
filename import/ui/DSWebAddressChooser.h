#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <optional>

#include "DSHostnameTextField.h"
#include "DSNibController.h"
#include "DSStatDocumentSheetDelegate.h"

class QAbstractButton;
class QLabel;
class QPushButton;
class QWidget;

// The owner of a web address chooser decides what may be chosen and what
// its buttons read, and receives the choice.
class DSWebAddressChooserDelegate {
public:
    virtual ~DSWebAddressChooserDelegate() = default;
    virtual QString titleForButton(QAbstractButton *button, bool is_save) = 0;
    // None for the empty text.
    virtual void didChooseWebAddress(const std::optional<QUrl> &url) = 0;
    virtual void didCancelWebAddressChoice() = 0;
    virtual bool validateWebAddress(const QString &text) = 0;
};

// One small view: a web address field that checks its host while the user
// types, a line naming a bad or unreachable host, Save and Cancel.
class DSWebAddressChooserViewController : public DSNibController, public DSReachabilityDelegate {
    Q_OBJECT
public:
    using DSNibController::DSNibController;
    ~DSWebAddressChooserViewController() override;

    QUrl URL() const { return url_; }
    void setURL(const QUrl &url) { url_ = url; }
    DSWebAddressChooserDelegate *delegate() const { return delegate_; }
    void setDelegate(DSWebAddressChooserDelegate *delegate) { delegate_ = delegate; }
    int32_t reachability_state() const { return reachability_state_; }

    void willShow();
    void didShow();
    void didClose();
    void setHostnameState(int32_t state) override;
    void refreshView();
    void saveSheet();
    void closeSheet();

    QPointer<QWidget> main_view;
    QPointer<DSWebAddressTextField> web_address_text_field;
    QPointer<QLabel> connection_error_text_field; // in connection_error_view
    QPointer<QWidget> connection_error_view;
    QPointer<QPushButton> save_button;
    QPointer<QPushButton> cancel_button;

private:
    QUrl url_;
    DSWebAddressChooserDelegate *delegate_ = nullptr;
    int32_t reachability_state_ = 0;
};

// The chooser as a document sheet; the owner is told after the sheet ends.
class DSWebAddressChooserSheetDelegate : public DSStatDocumentSheetDelegate, public DSWebAddressChooserDelegate {
    Q_OBJECT
public:
    explicit DSWebAddressChooserSheetDelegate(QObject *parent = nullptr);
    ~DSWebAddressChooserSheetDelegate() override;

    bool isMakingChanges() const override { return false; }
    void setDelegate(DSWebAddressChooserDelegate *owner) { owner_ = owner; }
    DSWebAddressChooserDelegate *delegate() const { return owner_; }
    void setURL(const QUrl &url);
    DSWebAddressChooserViewController *web_address_chooser() const { return chooser_; }

    void didLoadNib() override;
    void willShowSheet() override;
    void didShowSheet() override;
    void didEndSheet() override;
    void teardown() override;

    QString titleForButton(QAbstractButton *button, bool is_save) override;
    void didChooseWebAddress(const std::optional<QUrl> &url) override;
    void didCancelWebAddressChoice() override;
    bool validateWebAddress(const QString &text) override;

    QPointer<QWidget> main_view;

private:
    DSWebAddressChooserViewController *chooser_ = nullptr;
    DSWebAddressChooserDelegate *owner_ = nullptr;
};

// The application's Open URL window: an address opens in a new document,
// which imports it.
class DSOpenURLController : public DSNibController, public DSWebAddressChooserDelegate {
    Q_OBJECT
public:
    explicit DSOpenURLController(QObject *parent = nullptr);
    ~DSOpenURLController() override;

    QString nibName() const override { return QStringLiteral("OpenURL"); }
    // Shows the window (modal while it is open; returns at once).
    void showOpenURLWindow();
    void didLoadNib() override;
    void teardown() override;

    QString titleForButton(QAbstractButton *button, bool is_save) override;
    void didChooseWebAddress(const std::optional<QUrl> &url) override;
    void didCancelWebAddressChoice() override;
    bool validateWebAddress(const QString &text) override;

    DSWebAddressChooserViewController *web_address_controller() const { return chooser_; }
    QPointer<QDialog> window;
    QPointer<QWidget> main_view;

private:
    DSWebAddressChooserViewController *chooser_ = nullptr;
};

bool DSWebAddressChooser_nib(QObject *owner, QObjectList &top_level_objects);
bool DSWebAddressChooserSheet_nib(QObject *owner, QObjectList &top_level_objects);
bool DSOpenURL_nib(QObject *owner, QObjectList &top_level_objects);
