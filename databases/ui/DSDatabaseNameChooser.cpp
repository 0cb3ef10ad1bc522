/*
 * Lets the user pick a database name from a menu or type it, and tells the delegate about each
 * choice. The nib function builds both widgets and hands them to the controller; refreshView then
 * asks the delegate for names and shows just one of the two. Both inputs write the same stored
 * name, which refreshView copies back into the widgets.
 */
#include "DSDatabaseNameChooser.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>

// A view placed in a parent widget is deleted by that parent, so only an unplaced one is deleted
// here.
DSDatabaseNameChooserViewController::~DSDatabaseNameChooserViewController()
{
    if (main_view && !main_view->parent())
        delete main_view;
}

void DSDatabaseNameChooserViewController::refreshView(QObject *)
{
    if (!main_view || refreshing_)
        return;
    // Blocks a nested refresh and any menu choice while the menu is half built.
    refreshing_ = true;
    const std::vector<std::string> names = databaseNames();
    text_field_view->setVisible(names.empty());
    popup_button_view->setVisible(!names.empty());
    if (database_name_text_field->text().toStdString() != database_name_)
        database_name_text_field->setText(QString::fromStdString(database_name_));
    // The menu: the empty item, then one per name; the current one selected.
    database_name_button->clear();
    database_name_button->addItem(QString());
    // Index 0 is the empty item, so names a and b with b current select 2. A current name that is
    // not listed selects 0 but stays stored.
    int selected = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        database_name_button->addItem(QString::fromStdString(names[i]));
        if (names[i] == database_name_)
            selected = int(i) + 1;
    }
    database_name_button->setCurrentIndex(selected);
    refreshing_ = false;
}

void DSDatabaseNameChooserViewController::setDatabaseNameFromMenuItem(int index)
{
    if (refreshing_ || !database_name_button)
        return;
    // The empty item stores an empty name, and the delegate is told of that too.
    database_name_ = database_name_button->itemText(index).toStdString();
    if (delegate_)
        delegate_->didSetDatabaseName(database_name_);
}

void DSDatabaseNameChooserViewController::setDatabaseNameFromTextField()
{
    if (!database_name_text_field)
        return;
    database_name_ = database_name_text_field->text().trimmed().toStdString();
    if (delegate_)
        delegate_->didSetDatabaseName(database_name_);
}

void DSDatabaseNameChooserViewController::teardown()
{
    // From here on databaseNames returns an empty list and no choice is reported.
    delegate_ = nullptr;
    database_name_.clear();
    DSStatDocumentViewController::teardown();
}

bool DSDatabaseNameChooser_nib(QObject *owner, QObjectList &)
{
    auto *c = qobject_cast<DSDatabaseNameChooserViewController *>(owner);
    if (!c)
        return false;
    auto *view = new QWidget;
    auto *layout = new QHBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *text_view = new QWidget(view);
    auto *text_layout = new QHBoxLayout(text_view);
    text_layout->setContentsMargins(0, 0, 0, 0);
    auto *field = new QLineEdit(text_view);
    field->setObjectName(QStringLiteral("database_name_text_field"));
    field->setPlaceholderText(QStringLiteral("Enter DB name"));
    text_layout->addWidget(field);
    auto *popup_view = new QWidget(view);
    auto *popup_layout = new QHBoxLayout(popup_view);
    popup_layout->setContentsMargins(0, 0, 0, 0);
    auto *popup = new QComboBox(popup_view);
    popup->setObjectName(QStringLiteral("database_name_button"));
    popup->setMinimumWidth(200);
    popup_layout->addWidget(popup);
    layout->addWidget(text_view);
    layout->addWidget(popup_view);
    QObject::connect(field, &QLineEdit::returnPressed, c, [c] { c->setDatabaseNameFromTextField(); });
    // Leaving the field with a new name chooses it too.
    QObject::connect(field, &QLineEdit::editingFinished, c, [c, field] {
        // Return emits editingFinished after returnPressed; by then the name is stored, so the
        // comparison avoids a second report.
        if (field->text().trimmed().toStdString() != c->database_name())
            c->setDatabaseNameFromTextField();
    });
    // The activated signal comes only from the user's choice, not from setCurrentIndex in
    // refreshView.
    QObject::connect(popup, qOverload<int>(&QComboBox::activated), c, [c](int i) { c->setDatabaseNameFromMenuItem(i); });
    c->main_view = view;
    c->text_field_view = text_view;
    c->database_name_text_field = field;
    c->popup_button_view = popup_view;
    c->database_name_button = popup;
    return true;
}
