#pragma once

#include "DSStatDocumentPopoverViewController.h"
#include "DSStatDocumentTableDelegate.h"

#include <QPointer>
#include <QPushButton>

class DSPivotCellProxyModel;
class DSPivotViewController;
class DSPivotRowTableView;
class QAction;

// The popover that ticks several functions of the visible picker at once:
// a checklist of the picker's items ("enabled", "name") and two buttons.
class DSPivotFunctionSelectMultipleViewController : public DSStatDocumentPopoverViewController {
    Q_OBJECT
public:
    explicit DSPivotFunctionSelectMultipleViewController(QObject *parent = nullptr);

    QString nibName() const override { return QStringLiteral("DSStatDocumentPivotFunctionSelectMultiple"); }
    DSPivotViewController *pivot_controller() const;
    void refreshView(QObject *sender) override;
    void checkAll(QObject *sender);
    void uncheck(QObject *sender);

    DSPivotRowTableView *function_table() const { return function_table_; }
    QAbstractButton *check_all_button() const { return check_all_button_; }
    QAbstractButton *uncheck_button() const { return uncheck_button_; }

private:
    friend bool DSStatDocumentPivotFunctionSelectMultiple_nib(QObject *owner, QObjectList &top_level_objects);
    QPointer<DSPivotRowTableView> function_table_;
    QPointer<QAbstractButton> check_all_button_, uncheck_button_;
    class DSPivotFunctionSelectMultipleTableDelegate *delegate_ = nullptr;
    DSPivotCellProxyModel *proxy_ = nullptr;
};

// The checklist: row r is the r-th item of the visible picker with a tag of
// 0 or more that is not a separator.
class DSPivotFunctionSelectMultipleTableDelegate : public DSStatDocumentTableDelegate {
    Q_OBJECT
public:
    using DSStatDocumentTableDelegate::DSStatDocumentTableDelegate;
    DSPivotViewController *pivot_controller() const;
    QAction *itemAtRow(int64_t row) const;

    int64_t numberOfRowsInTableView() override;
    QVariant valueForRow(int64_t row, const QString &identifier) override;
    bool shouldEditRow(int64_t, const QString &identifier) override { return identifier == QLatin1String("enabled"); }
    bool setValue(const QVariant &value, int64_t row, const QString &identifier) override;
    void didSetValueForRow(int64_t row, const QString &identifier, uint32_t movement) override;
};

bool DSStatDocumentPivotFunctionSelectMultiple_nib(QObject *owner, QObjectList &top_level_objects);
