#pragma once

#include <QObject>

#include <cstdint>
#include <string>
#include <vector>

class DSAggregation;
class DSPivotViewController;
class QAction;
class QMenu;

// The function list's context menu, and the builder of the menus that
// change a function or combine it with another (the result table's header
// menu uses it too). Operand codes hold a function's index in their low 32
// bits and the category index of one heading in their high 32 bits; an item
// that combines carries the first operand's code as data and the second's
// as its tag.
class DSPivotFunctionListTableMenuDelegate : public QObject {
    Q_OBJECT
public:
    explicit DSPivotFunctionListTableMenuDelegate(DSPivotViewController *controller, QObject *parent = nullptr);

    DSPivotViewController *pivot_controller() const { return controller_; }

    static int64_t operandCode(int64_t index, int64_t category);

    // The context menu of the function list, for its clicked row.
    void menuNeedsUpdate(QMenu *menu);
    void updateMenu(QMenu *menu, DSAggregation *function, QObject *submenuDelegate);
    void updateMenu(QMenu *menu, DSAggregation *function, int64_t category, QObject *submenuDelegate);

    void createDifferenceAggregation(QAction *item);
    void createSumAggregation(QAction *item);
    void createProductAggregation(QAction *item);
    void createDivisionAggregation(QAction *item);
    // A new computed function of the entity over the two operands, right
    // after the first, selected alone.
    DSAggregation *createAggregationWithEntity(const std::string &entity, const std::vector<int64_t> &operands);

private:
    DSPivotViewController *controller_;
};

// The delegate of the four function pickers' menus: ticks the visible
// functions and titles the entry for several.
class DSPivotFunctionListMenuDelegate : public QObject {
    Q_OBJECT
public:
    explicit DSPivotFunctionListMenuDelegate(DSPivotViewController *owner, QObject *parent = nullptr);
    void menuNeedsUpdate(QMenu *menu);

private:
    DSPivotViewController *owner_;
};
