#pragma once

#include "DSStatDocumentIndexedViewController.h"

#include <QCheckBox>
#include <QObject>
#include <QPointer>
#include <QToolButton>

#include <vector>

class DSColumn;
class DSPivotInput;
class DSPivotPopUpButton;
class DSPivotSelectViewController;
class DSPivotViewController;
class QMenu;

// Rebuilds the column pop-up of one input slot: an empty item (no column,
// tag -1), then every column of the active table by index, tagged with it.
class DSPivotInputColumnMenuDelegate : public QObject {
    Q_OBJECT
public:
    explicit DSPivotInputColumnMenuDelegate(DSPivotSelectViewController *slot, QObject *parent = nullptr)
        : QObject(parent), pivot_select_controller_(slot)
    {
    }
    void menuNeedsUpdate(QMenu *menu);

private:
    DSPivotSelectViewController *pivot_select_controller_;
};

// One of the six input slots of the Pivot view: a check box that enables
// the input, a pop-up of its column, a button that swaps it with the input
// before it and a button that opens the editor of its column's grouping.
// Slot s stands for the active pivot's input of index s, made when the slot
// is first enabled.
class DSPivotSelectViewController : public DSStatDocumentIndexedViewController {
    Q_OBJECT
public:
    DSPivotSelectViewController(QWidget *superview, int64_t index, int64_t count, QObject *parent = nullptr);

    QString nibName() const override { return QStringLiteral("DSStatDocumentPivotSelect"); }
    void didLoadNib() override;

    DSPivotViewController *pivot_controller() const { return pivot_controller_; }
    void setPivot_controller(DSPivotViewController *controller) { pivot_controller_ = controller; }

    int64_t numberOfPivotInputs() const;
    DSPivotInput *pivotInput() const;
    DSPivotInput *previousPivotInput() const;
    std::vector<DSColumn *> sortedColumns() const;
    void rebuildPivotInputButton();
    void refreshView(QObject *sender) override;
    // Whether the configure button can open an editor for the input's column.
    bool canConfigure() const;

    void togglePivotEnabled(QObject *sender);
    void selectPivotInputColumn(QObject *sender);
    void swapPivotInputs(QObject *sender);
    void configurePivotInput(QObject *sender);

    QWidget *select_view() const { return select_view_; }
    DSPivotPopUpButton *pivot_button() const { return pivot_button_; }
    QCheckBox *pivot_checkbox() const { return pivot_checkbox_; }
    QToolButton *configure_button() const { return configure_button_; }
    QToolButton *swap_button() const { return swap_button_; }
    DSPivotInputColumnMenuDelegate *menu_delegate() const { return menu_delegate_; }

private:
    friend bool DSStatDocumentPivotSelect_nib(QObject *owner, QObjectList &top_level_objects);
    DSPivotViewController *pivot_controller_ = nullptr;
    QPointer<QWidget> select_view_;
    QPointer<DSPivotPopUpButton> pivot_button_;
    QPointer<QCheckBox> pivot_checkbox_;
    QPointer<QToolButton> configure_button_, swap_button_;
    DSPivotInputColumnMenuDelegate *menu_delegate_ = nullptr;
};

bool DSStatDocumentPivotSelect_nib(QObject *owner, QObjectList &top_level_objects);
