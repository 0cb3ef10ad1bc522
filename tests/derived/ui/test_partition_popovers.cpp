// The grouping editors opened from a filter slot's "…" button and from the
// document: a custom cut-off typed and added regroups the slot's list and
// the records it keeps; a text column's prefix length and a time column's
// fixed unit are written at once; deleting the column closes the editor and
// lets go of its mask.
#include "derived_ui_fixture.h"

#include "DSFilterViewController.h"
#include "DSPartitionPopovers.h"

#include "DSPartition.h"
#include "DSPopover.h"

#include "DSNumberFormatter.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

namespace {

// The six values of x split evenly at 20, with 4, 9, 16 below and 25, 36, 49 above; the counts in
// the first test rest on this.
class PartitionPopovers : public DerivedWindow {
protected:
    void SetUp() override
    {
        DerivedWindow::SetUp();
        x = addNumbers("x", {4, 9, 16, 25, 36, 49});
        doc->refreshView(nullptr);
        settle();
    }
    DSFilterViewController *slot(int64_t index)
    {
        return qobject_cast<DSFilterViewController *>(doc->filterControllerAtIndex(index));
    }
    // The filters are switched on and settled first, because the slot's controller is fetched only
    // after that.
    void showFiltersWith(DSColumn *column)
    {
        ds_table_state::setShow_filters(table, true);
        doc->refreshView(nullptr);
        settle();
        DSFilterViewController *s = slot(0);
        // The entry is found by the column's index stored as item data, not by its visible text.
        // findData gives -1 when there is none, hence the check that follows.
        const int item = s->filter_button->findData(qlonglong(column->index()));
        ASSERT_GE(item, 0);
        s->filter_button->setCurrentIndex(item);
        // Qt sends activated only for a choice made by the user, not for setCurrentIndex, so the
        // signal is sent by hand.
        emit s->filter_button->activated(item);
        settle();
    }
    // The records table is rebuilt and the view refreshed before the label is read, so the text
    // reflects the current filter. Without a label the result is an empty string.
    QString recordCount()
    {
        DSRawDataViewController *c = controller();
        c->rebuildRecordsTable();
        c->refreshView(nullptr);
        return c->number_of_records_label() ? c->number_of_records_label()->text() : QString();
    }
    DSColumn *x = nullptr;
};

TEST_F(PartitionPopovers, ACustomCutoffRegroupsTheFilterSlot)
{
    showFiltersWith(x);
    DSFilterViewController *s = slot(0);
    ASSERT_TRUE(s->configure_button->isEnabled());
    s->configure_button->click();
    settle();
    auto *editor = dynamic_cast<DSNumericPartitionViewController *>(doc->numeric_partition_controller);
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->popover()->isShown());
    // The slot's button edits the column's own filter partition, so changes made in the editor
    // reach the slot through that shared object.
    EXPECT_EQ(editor->partition(), x->filter_partition());

    editor->partition_type_matrix->button(2)->click();
    settle();
    editor->custom_intervals_text_field->setText(QStringLiteral("20"));
    editor->custom_intervals_add_button->click();
    settle();
    auto *partition = dynamic_cast<DSNumericPartition *>(x->filter_partition());
    EXPECT_EQ(partition->customCutoffs(), (std::vector<double>{20}));
    // The editor's table: the highest interval first, with its count.
    ASSERT_EQ(editor->cutoffs_table->rowCount(), 2);
    // Column 0 is the lower bound and column 2 the count: 25, 36, 49 lie above the cut-off and 4,
    // 9, 16 below it, so both rows show 3.
    EXPECT_EQ(editor->cutoffs_table->item(0, 0)->text(), "20");
    EXPECT_EQ(editor->cutoffs_table->item(0, 2)->text(), "3");
    EXPECT_EQ(editor->cutoffs_table->item(1, 2)->text(), "3");
    // A value at the extremes is refused.
    editor->custom_intervals_text_field->setText(QStringLiteral("49"));
    editor->custom_intervals_add_button->click();
    EXPECT_EQ(partition->customCutoffs(), (std::vector<double>{20}));

    // The slot lists the two groups; the upper one keeps 25, 36 and 49.
    ASSERT_EQ(s->filter_table->count(), 3);
    // The list has one entry more than there are groups, so row 1 is the first group, the upper
    // one. The selection is cleared first so that this group alone decides which records are kept.
    s->filter_table->clearSelection();
    s->filter_table->item(1)->setSelected(true);
    settle();
    EXPECT_EQ(recordCount(), "3 records");

    // Deleting the cut-off leaves one group.
    editor->cutoffs_table->selectRow(0);
    // The delete button depends on the selected row, so the selection is settled before the button
    // is checked.
    settle();
    ASSERT_TRUE(editor->custom_intervals_delete_button->isEnabled());
    editor->custom_intervals_delete_button->click();
    settle();
    EXPECT_TRUE(partition->customCutoffs().empty());
    // With no cut-off left, a single interval covers all six values.
    EXPECT_EQ(editor->cutoffs_table->rowCount(), 1);

    // The button toggles the editor closed.
    s->configure_button->click();
    settle();
    EXPECT_FALSE(editor->popover()->isShown());
    // Closing also lets go of the partition, so a closed editor holds no pointer into the column.
    EXPECT_EQ(editor->partition(), nullptr);
}

TEST_F(PartitionPopovers, DeletingTheColumnClosesTheEditorAndDropsItsMask)
{
    const uint8_t *mask = nullptr;
    // The document's mask length is read before the editor opens and serves as the expected length
    // of the editor's mask.
    const uint64_t length = doc->getMask(&mask);
    ASSERT_TRUE(doc->numeric_partition_controller);
    ASSERT_TRUE(doc->showPopoverForPartition(x->filter_partition(), true, controller()->records_table(), DSMaxYEdge));
    settle();
    // The base class is enough here, since only the popover, partition and mask are looked at.
    auto *editor = dynamic_cast<DSPartitionViewController *>(doc->numeric_partition_controller);
    ASSERT_TRUE(editor->popover()->isShown());
    EXPECT_EQ(editor->mask_len(), length);
    (void)mask;
    selectColumns({x});
    choose(menu("Column"), "Delete Column");
    settle();
    // x was the only column, so the table is left with none.
    EXPECT_EQ(names(), std::vector<std::string>{});
    EXPECT_FALSE(editor->popover()->isShown());
    // The editor object outlives the column. It has to drop the partition and the mask, or it
    // would keep pointers to things that may be gone.
    EXPECT_EQ(editor->partition(), nullptr);
    EXPECT_EQ(editor->mask(), nullptr);
    EXPECT_EQ(editor->mask_len(), 0u);
}

TEST_F(PartitionPopovers, TextPrefixAndTimeUnitAreWrittenAtOnce)
{
    // The first letters give groups of three, two and one.
    DSColumn *city = addTexts("city", {"Berlin", "Bern", "Boston", "Paris", "Perth", "Rome"});
    doc->refreshView(nullptr);
    settle();
    ASSERT_TRUE(doc->showPopoverForPartition(city->filter_partition(), false, controller()->records_table(),
                                             DSMaxYEdge));
    settle();
    auto *text = dynamic_cast<DSTextPartitionViewController *>(doc->text_partition_controller);
    ASSERT_TRUE(text && text->popover()->isShown());
    // The type is chosen before the slider sets the length. The button's number is the value
    // partition_type() reports below.
    text->partition_type_matrix->button(3)->click();
    text->common_prefix_slider->setValue(1);
    settle();
    auto *p = dynamic_cast<DSTextPartition *>(city->filter_partition());
    // Nothing has been accepted and the popover is still open, yet the partition already holds the
    // new values.
    EXPECT_EQ(p->partition_type(), 3);
    EXPECT_EQ(p->common_prefix_length(), 1);
    // B…, P…, R…
    ASSERT_EQ(text->cutoffs_table->rowCount(), 3);
    // Berlin, Bern and Boston share the B. A prefix of two letters would give five groups instead:
    // Be, Bo, Pa, Pe and Ro.
    EXPECT_EQ(text->cutoffs_table->item(0, 2)->text(), "3");
    text->closePopover();
    settle();

    DSColumn *when = addTimes("when", {0, 86400, 2 * 86400, 40 * 86400}, 86400);
    doc->refreshView(nullptr);
    settle();
    // This part edits the pivot partition, not the filter one; both kinds go through the same
    // call.
    ASSERT_TRUE(when->pivot_partition());
    ASSERT_TRUE(doc->showPopoverForPartition(when->pivot_partition(), false, controller()->records_table(),
                                             DSMaxYEdge));
    settle();
    auto *time = dynamic_cast<DSTimePartitionViewController *>(doc->time_partition_controller);
    ASSERT_TRUE(time && time->popover()->isShown());
    EXPECT_FALSE(time->interval_text_field->text().isEmpty());
    time->fixed_resolution_radio_button->click();
    settle();
    auto *tp = dynamic_cast<DSTimePartition *>(when->pivot_partition());
    EXPECT_EQ(tp->partition_type(), 4);
    EXPECT_TRUE(time->fixed_resolution_popup_button->isEnabled());
    // The unit is looked up by its data value, not its position, and the same number is what the
    // partition stores at the end.
    const int week = time->fixed_resolution_popup_button->findData(13);
    ASSERT_GE(week, 0);
    EXPECT_EQ(time->fixed_resolution_popup_button->itemText(week), "7 days");
    time->fixed_resolution_popup_button->setCurrentIndex(week);
    // As with the filter button, activated has to be sent by hand after setCurrentIndex.
    emit time->fixed_resolution_popup_button->activated(week);
    settle();
    EXPECT_EQ(tp->fixed_time_unit(), 13);
    time->closePopover();
}

} // namespace

namespace {

class PartitionFormats : public PartitionPopovers {
protected:
    // The column must be numeric, because the static_cast does not check it. With digits at 0 the
    // fraction is switched off altogether.
    static void setFormat(DSColumn *column, int64_t style, int64_t digits)
    {
        auto *format = dynamic_cast<DSNumberFormatter *>(static_cast<DSNumericColumn *>(column)->number_formatter());
        ASSERT_TRUE(format);
        format->setNumber_style(style);
        format->setShow_grouping_separator(false);
        format->setShow_fractional_digits(digits > 0);
        format->setApply_minimum_fractional_digits(false);
        format->setMaximum_fractional_digits(digits);
    }
    // The button toggles, so this must be called while the editor is closed. EXPECT is used
    // because ASSERT cannot stand in a function that returns a value; callers check the pointer
    // themselves.
    DSNumericPartitionViewController *openEditor()
    {
        slot(0)->configure_button->click();
        settle();
        auto *editor = dynamic_cast<DSNumericPartitionViewController *>(doc->numeric_partition_controller);
        EXPECT_TRUE(editor && editor->popover()->isShown());
        return editor;
    }
};

// A width finer than the column's format shows the digits it needs: no two
// bounds of an interval read the same, in the editor and in the slot.
TEST_F(PartitionFormats, FixedWidthBoundsShowTheDigitsTheWidthNeeds)
{
    // The values are 0.01 apart, but the format set next shows one decimal at most, so bounds such
    // as 1.06 and 1.08 would both read 1.1.
    DSColumn *w = addNumbers("w", {1.00, 1.01, 1.02, 1.03, 1.04, 1.05, 1.06, 1.07, 1.08, 1.09});
    setFormat(w, 1, 1);
    showFiltersWith(w);
    DSNumericPartitionViewController *editor = openEditor();
    ASSERT_TRUE(editor);
    editor->partition_type_matrix->button(1)->click();
    settle();
    auto *partition = dynamic_cast<DSNumericPartition *>(w->filter_partition());
    ASSERT_EQ(partition->partition_type(), 1);
    // The finest width the slider offers over 1.00 to 1.09.
    editor->fixed_width_slider->setValue(editor->fixed_width_slider->maximum());
    settle();
    // The values span 0.09, which takes at least five intervals of width 0.02.
    ASSERT_GE(editor->cutoffs_table->rowCount(), 5);
    const QString width = editor->fixed_width_label->text();
    EXPECT_EQ(width, "0.02");
    for (int r = 0; r < editor->cutoffs_table->rowCount(); ++r) {
        // Columns 0 and 1 are the lower and upper bounds. The section after the point must have
        // two digits, such as "06" in "1.06".
        const QString lower = editor->cutoffs_table->item(r, 0)->text(), upper = editor->cutoffs_table->item(r, 1)->text();
        EXPECT_NE(lower, upper) << r;
        EXPECT_EQ(lower.section(QLatin1Char('.'), 1).size(), 2) << lower.toStdString();
    }
    // The slot's intervals too.
    QListWidget *list = slot(0)->filter_table;
    ASSERT_GE(list->count(), 3);
    QStringList labels;
    // Row 0 is skipped because it is not an interval.
    for (int r = 1; r < list->count(); ++r)
        labels << list->item(r)->text();
    // The lower bound belongs to the interval and the upper one does not, so a value of 1.08 falls
    // into the next.
    EXPECT_TRUE(labels.filter(QStringLiteral("1.06 \u2264 w < 1.08")).size() >= 1) << labels.join(QLatin1Char('|')).toStdString();
    // removeDuplicates returns how many entries it took out, so 0 means that all labels differ. It
    // changes the list and therefore comes last.
    EXPECT_EQ(labels.removeDuplicates(), 0);
}

// A cut-off is read with the column's own format: "50%" in a percent column.
TEST_F(PartitionFormats, ATypedCutoffIsReadWithTheColumnsFormat)
{
    // Half of the values lie on each side of 0.5, and none equals it.
    DSColumn *p = addNumbers("p", {0.1, 0.2, 0.4, 0.6, 0.8, 0.9});
    setFormat(p, 3, 0);
    showFiltersWith(p);
    DSNumericPartitionViewController *editor = openEditor();
    ASSERT_TRUE(editor);
    editor->partition_type_matrix->button(2)->click();
    settle();
    auto *partition = dynamic_cast<DSNumericPartition *>(p->filter_partition());
    editor->custom_intervals_text_field->setText(QStringLiteral("50%"));
    // The Return key adds the cut-off here, where the earlier test used the button.
    QTest::keyClick(editor->custom_intervals_text_field, Qt::Key_Return);
    settle();
    // The percent text is stored as the fraction 0.5, which a double holds exactly, so comparing
    // for equality is sound. The table below writes it back as "50%".
    EXPECT_EQ(partition->customCutoffs(), (std::vector<double>{0.5}));
    EXPECT_EQ(editor->cutoffs_table->item(0, 0)->text(), "50%");
    // The slot lists the two groups at once.
    EXPECT_EQ(slot(0)->filter_table->count(), 3);
}

} // namespace
