#pragma once

#include "DSStatDocumentPopoverViewController.h"

class QLabel;
class QListWidget;
class QPushButton;

// The filter-set list: a detachable popover naming the active table's
// filter sets. Selecting a row makes its set active; a row is renamed in
// place (an empty name shows the suggested one again); sets are added after
// the active one, deleted, and reordered by dragging.
class DSTableFilterSetViewController : public DSStatDocumentPopoverViewController {
    Q_OBJECT
public:
    explicit DSTableFilterSetViewController(QObject *parent = nullptr);
    ~DSTableFilterSetViewController() override;

    QListWidget *filter_set_table = nullptr;
    QPushButton *add_button = nullptr, *delete_button = nullptr;
    QLabel *drag_to_detach_label = nullptr;

    void refreshView(QObject *sender) override;
    void createFilterSet();
    void deleteFilterSet();
    // Moves the set of row from to row to.
    void moveFilterSet(int from, int to);
    // The drop of a dragged row before row drop_row (counted with the
    // dragged row still in place).
    void dropFilterSet(int from, int drop_row);

    void popoverWillShow(DSPopover *popover) override;
    void popoverDidClose(DSPopover *popover) override;
    bool popoverShouldDetach(DSPopover *) override { return true; }
    void popoverDidDetach(DSPopover *popover) override;

    // A dragged row travels as its row number ("%ld") under this type.
    static constexpr const char *kPasteboardType = "org.quillfen.korvid.filter-set-index";

private:
    void build();
    bool refreshing_ = false;
};

// The document's filter-set list, made once (the document owns it); the
// filters pane's first slot asks for it.
void ds_give_document_filter_set_list(DSStatDocument *document);
