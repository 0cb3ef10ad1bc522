#pragma once

// The grouping editors: one popover each for numeric, text and time
// partitions, listing the intervals with their bounds and record counts over
// the mask they were opened with. Every change is written to the partition
// at once and the document's visible module is refreshed.

#include <QPointer>

#include <cstdint>
#include <vector>

#include "DSPartitionEditing.h"
#include "DSStatDocument.h"
#include "DSStatDocumentPopoverViewController.h"

class DSManagedObject;
class DSPartition;
class DSTimePartition;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QStackedWidget;
class QTableWidget;

class DSPartitionViewController : public DSStatDocumentPopoverViewController {
    Q_OBJECT
public:
    explicit DSPartitionViewController(QObject *parent = nullptr);
    ~DSPartitionViewController() override;

    void setDocument(DSStatDocument *document) override;
    DSPartition *partition() const { return partition_; }
    const uint8_t *mask() const { return mask_; }
    uint64_t mask_len() const { return mask_len_; }

    // Toggles: closes the popover when shown, else shows it for the
    // partition with the mask (borrowed from the document; null for all).
    void showWithPartition(DSManagedObject *partition, const uint8_t *mask, uint64_t length, QWidget *view,
                           DSRectEdge edge);
    void refreshView(QObject *sender) override;
    virtual void refreshStats() {}
    void teardown() override;
    // While the controls are set from the partition, their signals change
    // nothing.
    bool isRefreshing() const { return refreshing_; }

    void popoverWillShow(DSPopover *popover) override;
    void popoverDidClose(DSPopover *popover) override;

protected:
    // Lets go of the partition and its mask when its column is gone; true
    // when it did.
    bool dropIfOrphaned();
    void changed();
    virtual void refreshControls() = 0;
    QWidget *content_ = nullptr;
    bool refreshing_ = false;

private:
    DSPartition *partition_ = nullptr;
    const uint8_t *mask_ = nullptr;
    uint64_t mask_len_ = 0;
    uint64_t subscription_ = 0;
    QPointer<DSStatDocument> subscribed_;
};

class DSNumericPartitionViewController : public DSPartitionViewController {
    Q_OBJECT
public:
    explicit DSNumericPartitionViewController(QObject *parent = nullptr);
    DSNumericPartition *num_partition() const;
    void refreshStats() override;
    void popoverWillShow(DSPopover *popover) override;

    void setSliceType(int type);
    void setQuantileCount(int count);
    void setFixedIntervalWidth(int value);
    void addCutoff();
    void deleteCutoffs();

    QButtonGroup *partition_type_matrix = nullptr;
    QStackedWidget *options = nullptr;
    QComboBox *quantile_count_button = nullptr;
    QSlider *fixed_width_slider = nullptr;
    QLabel *fixed_width_label = nullptr;
    QLineEdit *custom_intervals_text_field = nullptr;
    QPushButton *custom_intervals_add_button = nullptr;
    QPushButton *custom_intervals_delete_button = nullptr;
    QTableWidget *cutoffs_table = nullptr;
    double last_cutoff = 0;

protected:
    void refreshControls() override;

private:
    ds_partition_editing::NumericIntervals intervals_;
};

class DSTextPartitionViewController : public DSPartitionViewController {
    Q_OBJECT
public:
    explicit DSTextPartitionViewController(QObject *parent = nullptr);
    DSTextPartition *txt_partition() const;
    void refreshStats() override;
    void popoverWillShow(DSPopover *popover) override;

    void setPartitionType(int type);
    void setQuantileCount(int count);
    void setCommonPrefixLength(int length);
    void addCutoff();
    void deleteCutoffs();

    QButtonGroup *partition_type_matrix = nullptr;
    QStackedWidget *options = nullptr;
    QComboBox *quantile_count_button = nullptr;
    QSlider *common_prefix_slider = nullptr;
    QLabel *common_prefix_label = nullptr;
    QLineEdit *custom_cutoffs_text_field = nullptr;
    QPushButton *custom_cutoffs_add_button = nullptr;
    QPushButton *custom_cutoffs_delete_button = nullptr;
    QTableWidget *cutoffs_table = nullptr;

protected:
    void refreshControls() override;

private:
    ds_partition_editing::TextIntervals intervals_;
};

class DSTimePartitionViewController : public DSPartitionViewController {
    Q_OBJECT
public:
    explicit DSTimePartitionViewController(QObject *parent = nullptr);
    DSTimePartition *time_partition() const;

    void setTimeResolutionLevel(int level);
    void toggleTimeResolutionIsFixed(int tag);
    void selectTimeResolution(int index);
    // Enables, hides and selects the items of a unit pop-up (item data: the
    // tag) for a column's finest unit.
    static void updateTimeResolutionButton(QComboBox *button, int selectedTag, int32_t minimumTimeUnit,
                                           bool isTimeOfDay);
    static QString labelForTimeUnit(int32_t unit);

    QSlider *interval_slider = nullptr;
    QLineEdit *interval_text_field = nullptr;
    QRadioButton *automatic_resolution_radio_button = nullptr;
    QRadioButton *fixed_resolution_radio_button = nullptr;
    QComboBox *fixed_resolution_popup_button = nullptr;

protected:
    void refreshControls() override;
};

// Gives the document its three grouping editors (once) and wires the
// document's popover hook to them.
void ds_give_document_partition_editors(DSStatDocument *document);
void ds_install_partition_popovers();
