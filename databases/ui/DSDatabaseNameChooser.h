/*
 * Declares a controller that holds a chosen database name and a delegate that supplies the
 * candidates and hears of choices. The controller keeps no copy of the list: it asks the delegate
 * whenever names are needed.
 */
#pragma once

#include <QPointer>
#include <QString>
#include <string>
#include <vector>

#include "DSStatDocumentViewController.h"

class QComboBox;
class QLineEdit;
class QWidget;

class DSDatabaseNameChooserDelegate {
public:
    virtual ~DSDatabaseNameChooserDelegate() = default;
    virtual std::vector<std::string> databaseNames() = 0;
    virtual void didSetDatabaseName(const std::string &name) = 0;
};

// A database of a server chosen by name: a pop-up when the server listed
// its databases, a text field when it did not.
class DSDatabaseNameChooserViewController : public DSStatDocumentViewController {
    Q_OBJECT
public:
    using DSStatDocumentViewController::DSStatDocumentViewController;
    ~DSDatabaseNameChooserViewController() override;
    QString nibName() const override { return QStringLiteral("DatabaseNameChooser"); }

    // The delegate is not owned; it must outlive the controller or be cleared first, which
    // teardown does.
    void setDelegate(DSDatabaseNameChooserDelegate *delegate) { delegate_ = delegate; }
    size_t numberOfDatabaseNames() const { return delegate_ ? delegate_->databaseNames().size() : 0; }
    std::vector<std::string> databaseNames() const
    {
        return delegate_ ? delegate_->databaseNames() : std::vector<std::string>();
    }
    const std::string &database_name() const { return database_name_; }
    // Stores the name without telling the delegate or touching the widgets; call refreshView
    // afterwards to show it.
    void setDatabase_name(const std::string &name) { database_name_ = name; }

    void refreshView(QObject *sender = nullptr) override;
    void setDatabaseNameFromMenuItem(int index);
    void setDatabaseNameFromTextField();
    void teardown() override;

    // These pointers turn null when Qt deletes the widgets, which the null checks in the methods
    // rely on.
    QPointer<QWidget> main_view;
    QPointer<QWidget> popup_button_view;
    QPointer<QComboBox> database_name_button;
    QPointer<QWidget> text_field_view;
    QPointer<QLineEdit> database_name_text_field;

private:
    std::string database_name_;
    DSDatabaseNameChooserDelegate *delegate_ = nullptr;
    bool refreshing_ = false;
};

bool DSDatabaseNameChooser_nib(QObject *owner, QObjectList &top_level_objects);
