#pragma once

#include "DSPivotControls.h"
#include "DSStatDocumentViewController.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QWidget>

#include <cstdint>
#include <set>
#include <vector>

class DSAggregation;
class DSColumn;
class DSColumnAggregation;
class DSPivot;
class DSPivotCellProxyModel;
class DSPivotFunctionListMenuDelegate;
class DSPivotFunctionListTableDelegate;
class DSPivotFunctionListTableMenuDelegate;
class DSPivotFunctionSelectMultipleViewController;
class DSPivotListTableDelegate;
class DSPivotPopUpButton;
class DSPivotRowTableView;
class DSPivotSearchTableDelegate;
class DSPivotSelectViewController;
class DSPivotTableDelegate;
class DSPivotTableHeaderMenuDelegate;
class DSPivotTableHeaderView;
class DSTable;
struct DSUndoReach;

// The main controller of the Pivot module: the column list, the four
// function pickers, the function list, the six input slots, the result
// table and the pane of the table's pivots. It never computes a pivot: each
// refresh asks the active pivot to recompute under the document's record
// mask, then rebuilds the result table's columns and reloads every list.
class DSPivotViewController : public DSStatDocumentViewController {
    Q_OBJECT
public:
    // The number of input slots, and the first opening height of the pivots pane.
    static constexpr int kSlotCount = 6;
    static constexpr double kFirstPivotsPaneHeight = 150.0;

    explicit DSPivotViewController(QObject *parent = nullptr);
    ~DSPivotViewController() override;

    QString nibName() const override { return QStringLiteral("DSStatDocumentPivot"); }
    void didLoadNib() override;
    void unregisterObservers() override;
    void teardown() override;

    void refreshView(QObject *sender) override;
    // An undo or redo was absorbed: until the event loop turns, refreshes
    // keep the pivot's table when the undo reached none of its inputs'
    // columns, functions and settings and left the row mask as it was, and
    // keep its row labels when it reached only the functions' columns.
    void didUndo(const DSUndoReach &reach);
    void rebuildPivotTable();
    void rebuildPivotInputButtons();

    // ---- Pickers and their functions
    DSPivotPopUpButton *functionButtonForColumn(DSColumn *column) const;
    QMenu *functionMenuForColumn(DSColumn *column) const;
    DSPivotPopUpButton *visibleFunctionButton() const;
    std::set<int64_t> visiblePivotFunctions() const;
    void setVisiblePivotFunctions(const std::set<int64_t> &tags);
    // Copies of the picker items for the function's column, ticked at its
    // tag and aimed at setAggregationTagFromTable.
    QList<QAction *> menuItemsForColumnAggregation(DSColumnAggregation *function, QObject *parent);

    // ---- Selections
    QList<DSColumn *> selectedColumns() const;
    QList<DSColumn *> clickedOrSelectedColumns() const;
    std::vector<DSAggregation *> active_aggregations() const;
    const std::vector<int64_t> &filtered_column_indices() const { return filtered_column_indices_; }
    DSTable *activeTable() const;
    DSPivot *activePivot() const;

    // ---- Actions
    void newPivot(QObject *sender);
    void deletePivot(QObject *sender);
    void setNumberOfPivotInputs(int64_t count);
    void updateFilter(const QString &text);
    void selectPivotFunction(DSPivotPopUpButton *sender);
    void newAggregations(QObject *sender);
    void deleteAggregations(QObject *sender);
    void setAggregationTagFromTable(QAction *item);
    void checkAll(QObject *sender);
    void uncheckAll(QObject *sender);
    void setFixedInputCount(QAbstractButton *sender);
    void showHidePivots(QObject *sender);
    void showHideFormattingOptions(QObject *sender);

    // ---- Pivots pane
    void showPivotsPane();
    void hidePivotsPane();
    bool isPivotsPaneCollapsed() const;
    double lastPivotsPaneHeight() const { return last_pivots_pane_height_; }
    void pivotsSplitterDidMove();

    // ---- Outlets
    QWidget *pivot_view() const { return pivot_view_; }
    DSPivotRowTableView *column_search_table() const { return column_search_table_; }
    QLineEdit *column_search_text_field() const { return column_search_text_field_; }
    DSPivotRowTableView *pivot_function_list_table() const { return pivot_function_list_table_; }
    DSPivotPopUpButton *numeric_aggregate_function_button() const { return numeric_button_; }
    DSPivotPopUpButton *category_aggregate_function_button() const { return category_button_; }
    DSPivotPopUpButton *time_aggregate_function_button() const { return time_button_; }
    DSPivotPopUpButton *text_aggregate_function_button() const { return text_button_; }
    QWidget *numeric_aggregate_options_view() const { return numeric_options_; }
    QWidget *category_aggregate_options_view() const { return category_options_; }
    QWidget *time_aggregate_options_view() const { return time_options_; }
    QWidget *text_aggregate_options_view() const { return text_options_; }
    QLabel *pivot_instruction_text() const { return pivot_instruction_text_; }
    QLabel *pivot_instruction_arrow() const { return pivot_instruction_arrow_; }
    QAbstractButton *pivot_function_add_button() const { return pivot_function_add_button_; }
    QAbstractButton *pivot_function_delete_button() const { return pivot_function_delete_button_; }
    QAbstractButton *pivot_function_format_button() const { return pivot_function_format_button_; }
    DSPivotRowTableView *pivot_list_table() const { return pivot_list_table_; }
    QAbstractButton *pivot_delete_button() const { return pivot_delete_button_; }
    DSPivotPopUpButton *pivot_input_count_button() const { return pivot_input_count_button_; }
    QTableView *pivot_table() const { return pivot_table_; }
    QSplitter *pivots_splitter() const { return pivots_splitter_; }
    QWidget *pivots_pane() const { return pivots_pane_; }
    QAbstractButton *pivots_reveal_button() const { return pivots_reveal_button_; }
    QAbstractButton *check_all_button() const { return check_all_button_; }
    QAbstractButton *uncheck_all_button() const { return uncheck_all_button_; }
    QWidget *pivot_input_select_view() const { return pivot_input_select_view_; }
    QCheckBox *sort_within_checkbox() const { return sort_within_checkbox_; }
    const QList<DSPivotSelectViewController *> &pivot_select_controllers() const { return pivot_select_controllers_; }
    DSPivotFunctionSelectMultipleViewController *pivot_function_select_multiple_controller() const
    {
        return select_multiple_controller_;
    }
    DSPivotTableDelegate *pivot_table_delegate() const { return pivot_table_delegate_; }
    DSPivotTableHeaderView *pivot_table_header() const { return pivot_table_header_; }
    DSPivotFunctionListTableDelegate *function_list_delegate() const { return function_list_delegate_; }
    DSPivotFunctionListTableMenuDelegate *function_list_menu_delegate() const { return function_list_menu_delegate_; }
    DSPivotListTableDelegate *pivot_list_delegate() const { return pivot_list_delegate_; }
    DSPivotSearchTableDelegate *search_delegate() const { return search_delegate_; }

    // How much of the table computed before a refresh keeps when the
    // pivot's inputs, the table's records and weights and the record mask
    // are as they were: its label indexes, also its rows (the functions
    // alone are computed), or everything.
    enum class Kept { Nothing, Labels, Rows, Everything };
    // While one lives, the controller's refreshes keep what `kept` names:
    // for a change made in this view that reaches no input, record or
    // function value (the column list's selection, a slot without a
    // column switched on or off), or only adds functions.
    class KeepingComputed {
    public:
        KeepingComputed(DSPivotViewController *controller, Kept kept);
        ~KeepingComputed();
        KeepingComputed(const KeepingComputed &) = delete;
        KeepingComputed &operator=(const KeepingComputed &) = delete;

    private:
        QPointer<DSPivotViewController> controller_;
        Kept was_;
    };

private:
    friend bool DSStatDocumentPivot_nib(QObject *owner, QObjectList &top_level_objects);
    void selectFunctionRows(const std::vector<DSAggregation *> &functions);
    void rebuildPivotsList(DSTable *table, DSPivot *pivot);
    void refreshPickers(DSTable *table);

    // What the active pivot's table was last computed from.
    struct Computed {
        DSPivot *pivot = nullptr;
        DSTable *table = nullptr;
        int64_t records = 0;
        int64_t input_count = 0;
        DSColumn *weights = nullptr;
        std::vector<std::pair<int64_t, DSColumn *>> inputs;
        bool operator==(const Computed &) const = default;
    };
    static Computed computedFrom(DSTable *table, DSPivot *pivot);
    Computed computed_;
    bool computed_masked_ = false;
    std::vector<uint8_t> computed_mask_;
    // Kept by an undo that reached nothing computed, and by a change of
    // this view (KeepingComputed).
    Kept kept_ = Kept::Nothing;
    Kept keeping_ = Kept::Nothing;

    std::vector<int64_t> filtered_column_indices_;
    QList<DSPivotSelectViewController *> pivot_select_controllers_;
    double last_pivots_pane_height_ = kFirstPivotsPaneHeight;

    QPointer<QWidget> pivot_view_;
    QPointer<DSPivotRowTableView> column_search_table_;
    QPointer<QLineEdit> column_search_text_field_;
    QPointer<DSPivotRowTableView> pivot_function_list_table_;
    QPointer<DSPivotPopUpButton> numeric_button_, category_button_, time_button_, text_button_;
    QPointer<QWidget> numeric_options_, category_options_, time_options_, text_options_;
    QPointer<QLabel> pivot_instruction_text_, pivot_instruction_arrow_;
    QPointer<QAbstractButton> pivot_function_add_button_, pivot_function_delete_button_, pivot_function_format_button_;
    QPointer<DSPivotRowTableView> pivot_list_table_;
    QPointer<QAbstractButton> pivot_delete_button_;
    QPointer<DSPivotPopUpButton> pivot_input_count_button_;
    QPointer<QTableView> pivot_table_;
    QPointer<QSplitter> pivots_splitter_;
    QPointer<QWidget> pivots_pane_;
    QPointer<QAbstractButton> pivots_reveal_button_;
    QPointer<QAbstractButton> check_all_button_, uncheck_all_button_;
    QPointer<QWidget> pivot_input_select_view_;
    QPointer<QCheckBox> sort_within_checkbox_;

    DSPivotFunctionSelectMultipleViewController *select_multiple_controller_ = nullptr;
    DSPivotTableDelegate *pivot_table_delegate_ = nullptr;
    DSPivotTableHeaderMenuDelegate *pivot_table_menus_ = nullptr;
    DSPivotTableHeaderView *pivot_table_header_ = nullptr;
    DSPivotFunctionListTableDelegate *function_list_delegate_ = nullptr;
    DSPivotFunctionListTableMenuDelegate *function_list_menu_delegate_ = nullptr;
    DSPivotFunctionListMenuDelegate *picker_menu_delegate_ = nullptr;
    DSPivotListTableDelegate *pivot_list_delegate_ = nullptr;
    DSPivotSearchTableDelegate *search_delegate_ = nullptr;
    DSPivotCellProxyModel *function_list_proxy_ = nullptr;
    DSPivotCellProxyModel *search_proxy_ = nullptr;
};

// Builds the Pivot view with the controller as owner.
bool DSStatDocumentPivot_nib(QObject *owner, QObjectList &top_level_objects);
