/*
 * Runs the sheets that import plain text described by a second file, a Stata dictionary or SPSS or
 * SAS commands. The two nib functions build the dialog and hand its controls to the delegate;
 * willShowSheet resets and connects the file boxes, and didEndSheet undoes the connections. Begin
 * Import calls saveSheet; willSaveSheet parses the describing file and keeps the result in
 * pending_schema_ and pending_labels_, and didSaveSheet moves both into an importer and starts it.
 * A file that does not parse is reported and nothing is handed on.
 */
#include "DSImportDictionarySheetDelegate.h"

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "DSDataImporterDCT.h"
#include "DSFileBox.h"
#include "DSFileMenuDelegate.h"
#include "DSStatDocument.h"
#include "DSStatDocumentImport.h"
#include "ds_described_text.h"

DSImportDictionarySheetDelegate::DSImportDictionarySheetDelegate(QObject *parent)
    : DSStatDocumentSheetDelegate(parent)
{
}

// Frees a schema that willSaveSheet parsed but didSaveSheet did not hand to an importer.
DSImportDictionarySheetDelegate::~DSImportDictionarySheetDelegate() { ds_stata_dct_free(pending_schema_); }

// The caller owns the schema returned and must release it with ds_stata_dct_free; null means
// failure, with the reason in error.
ds_stata_dct_s *DSImportDictionarySheetDelegate::parseDictionary(const QString &path, DSError *error)
{
    return ds_layout_from_describing_file(path.toStdString(), error);
}

// An empty optional is the failure sign; an empty dictionary inside it still counts as success in
// willSaveSheet.
std::optional<DSValue::Dictionary> DSImportDictionarySheetDelegate::parseValueLabels(const QString &path,
                                                                                     DSError *error)
{
    return ds_value_labels_from_describing_file(path.toStdString(), error);
}

void DSImportDictionarySheetDelegate::willShowSheet()
{
    if (data_file_box) {
        // Cleared before the signal is connected, so the reset does not run refreshView; the call
        // at the end does that once and disables the button.
        data_file_box->setFileURLs({});
        data_file_box->setAllowsMultipleURLs(true);
        connect(data_file_box, &DSFileBox::fileURLsChanged, this, [this] { refreshView(); });
    }
    if (dct_file_box) {
        dct_file_box->setFileURLs({});
        dct_file_box->setAllowsMultipleURLs(false);
        dct_file_box->setAllowedPathExtensions(pathExtensions());
        connect(dct_file_box, &DSFileBox::fileURLsChanged, this, [this] { refreshView(); });
    }
    refreshView();
}

void DSImportDictionarySheetDelegate::didEndSheet()
{
    // The slots are lambdas and cannot be named, so the null slot drops every connection of this
    // signal to the delegate. Without it a second showing would connect again and refresh twice
    // for each change.
    if (data_file_box)
        disconnect(data_file_box, &DSFileBox::fileURLsChanged, this, nullptr);
    if (dct_file_box)
        disconnect(dct_file_box, &DSFileBox::fileURLsChanged, this, nullptr);
}

void DSImportDictionarySheetDelegate::refreshView(QObject *)
{
    if (begin_import_button)
        begin_import_button->setEnabled(data_file_box && dct_file_box && !data_file_box->fileURLs().isEmpty() &&
                                        !dct_file_box->fileURLs().isEmpty());
}

void DSImportDictionarySheetDelegate::presentError(const DSError &error)
{
    if (document())
        document()->presentError(error);
}

void DSImportDictionarySheetDelegate::chooseDataFile()
{
    const auto &open = DSFileMenuDelegate::services().openFiles;
    // openFiles may be unset, and then the button does nothing.
    if (!open || !data_file_box)
        return;
    const QStringList files = open({}, QStringLiteral("Choose data file(s)"), nullptr);
    // An empty list leaves the files chosen before in place.
    if (!files.isEmpty())
        data_file_box->setFileURLs(files);
    refreshView();
}

void DSImportDictionarySheetDelegate::chooseDictionaryFile()
{
    const auto &open = DSFileMenuDelegate::services().openFiles;
    if (!open || !dct_file_box)
        return;
    const QStringList files =
        open(pathExtensions(), QStringLiteral("Choose dictionary file (.%1)").arg(defaultPathExtension()), nullptr);
    if (files.isEmpty())
        return;
    // Parsed at once as a check: a file that does not parse stays out.
    DSError error;
    ds_stata_dct_s *schema = parseDictionary(files.front(), &error);
    if (!schema) {
        presentError(error);
        return;
    }
    // The schema served only as the check; willSaveSheet parses the file again, so an edit made to
    // it in between counts. The value labels are not read here, so an error in them shows up only
    // on saving.
    ds_stata_dct_free(schema);
    dct_file_box->setFileURLs({files.front()});
    refreshView();
}

bool DSImportDictionarySheetDelegate::willSaveSheet()
{
    if (!data_file_box || !dct_file_box || data_file_box->fileURLs().isEmpty() || dct_file_box->fileURLs().isEmpty())
        return false;
    const QString path = dct_file_box->fileURLs().front();
    DSError error;
    ds_stata_dct_s *schema = parseDictionary(path, &error);
    if (!schema) {
        presentError(error);
        return false;
    }
    // Both parses must succeed before the pending members change. Until then the schema is held
    // only by the local pointer, so this failure has to free it.
    std::optional<DSValue::Dictionary> labels = parseValueLabels(path, &error);
    if (!labels) {
        ds_stata_dct_free(schema);
        presentError(error);
        return false;
    }
    // An earlier save may have left a schema that didSaveSheet returned without using.
    ds_stata_dct_free(pending_schema_);
    pending_schema_ = schema;
    pending_labels_ = std::move(labels);
    return true;
}

void DSImportDictionarySheetDelegate::didSaveSheet()
{
    if (!pending_schema_ || !document() || !data_file_box)
        return;
    std::vector<std::string> paths;
    for (const QString &p : data_file_box->fileURLs())
        paths.push_back(p.toStdString());
    auto importer = std::make_shared<DSDataImporterDCT>(paths);
    importer->setDct(pending_schema_);
    // The importer has the schema now; clearing the pointer keeps the destructor and the next
    // willSaveSheet from freeing it too.
    pending_schema_ = nullptr;
    importer->setValue_labels(std::move(pending_labels_));
    // A moved-from optional still holds a value, so it is emptied explicitly.
    pending_labels_.reset();
    ds_document_import::beginImport(document(), importer, 0);
}

void DSImportCommandsSheetDelegate::refreshView(QObject *sender)
{
    // DSImportCommandsSheet_nib leaves both labels empty; their texts come from here, with the
    // extension the delegate reports.
    if (step2_label)
        step2_label->setText(QStringLiteral("Step 2: %1 commands").arg(QStringLiteral("SPSS or SAS")));
    if (step2_instructions)
        step2_instructions->setText(
            QStringLiteral("Choose a .%1 file to describe the data:").arg(defaultPathExtension()));
    DSImportDictionarySheetDelegate::refreshView(sender);
}

namespace {

// Builds nothing and returns false when the owner is not the expected delegate. The dialog has no
// parent; it reaches the caller through top_level_objects and the delegate through setSheet.
bool build_sheet(QObject *owner, QObjectList &top_level_objects, const QString &name, const QString &title,
                 const QString &step2, const QString &instructions)
{
    auto *delegate = qobject_cast<DSImportDictionarySheetDelegate *>(owner);
    if (!delegate)
        return false;
    auto *sheet = new QDialog;
    sheet->setObjectName(name);
    sheet->setWindowTitle(title);
    auto *layout = new QVBoxLayout(sheet);
    layout->addWidget(new QLabel(QStringLiteral("Step 1: Data file(s)"), sheet));
    layout->addWidget(new QLabel(QStringLiteral("Choose the plain-text data to import:"), sheet));
    auto *data_box = new DSFileBox(sheet);
    data_box->setObjectName(QStringLiteral("data_file_box"));
    auto *choose_data = new QPushButton(QStringLiteral("Choose…"), sheet);
    choose_data->setObjectName(QStringLiteral("choose_data_button"));
    auto *row1 = new QHBoxLayout;
    row1->addWidget(data_box, 1);
    row1->addWidget(choose_data);
    layout->addLayout(row1);
    auto *step2_label = new QLabel(step2, sheet);
    auto *step2_text = new QLabel(instructions, sheet);
    layout->addWidget(step2_label);
    layout->addWidget(step2_text);
    auto *dct_box = new DSFileBox(sheet);
    dct_box->setObjectName(QStringLiteral("dct_file_box"));
    auto *choose_dct = new QPushButton(QStringLiteral("Choose…"), sheet);
    choose_dct->setObjectName(QStringLiteral("choose_dictionary_button"));
    auto *row2 = new QHBoxLayout;
    row2->addWidget(dct_box, 1);
    row2->addWidget(choose_dct);
    layout->addLayout(row2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), sheet);
    auto *begin = new QPushButton(QStringLiteral("Begin Import"), sheet);
    begin->setObjectName(QStringLiteral("begin_import_button"));
    begin->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(begin);
    layout->addLayout(buttons);
    // The delegate is the context object, so these connections end when it is destroyed and no
    // lambda runs on a dangling pointer.
    QObject::connect(choose_data, &QPushButton::clicked, delegate, [delegate] { delegate->chooseDataFile(); });
    QObject::connect(choose_dct, &QPushButton::clicked, delegate, [delegate] { delegate->chooseDictionaryFile(); });
    QObject::connect(cancel, &QPushButton::clicked, delegate, [delegate] { delegate->closeSheet(nullptr); });
    QObject::connect(begin, &QPushButton::clicked, delegate, [delegate] { delegate->saveSheet(nullptr); });
    delegate->data_file_box = data_box;
    delegate->dct_file_box = dct_box;
    delegate->begin_import_button = begin;
    delegate->step2_label = step2_label;
    delegate->step2_instructions = step2_text;
    delegate->setSheet(sheet);
    top_level_objects.append(sheet);
    return true;
}

} // namespace

bool DSImportStataDictionarySheet_nib(QObject *owner, QObjectList &top_level_objects)
{
    return build_sheet(owner, top_level_objects, QStringLiteral("ImportStataDictionarySheet"),
                       QStringLiteral("Import Text Using a Stata Dictionary"), QStringLiteral("Step 2: Stata dictionary"),
                       QStringLiteral("Choose a .dct file to describe the data:"));
}

bool DSImportCommandsSheet_nib(QObject *owner, QObjectList &top_level_objects)
{
    return build_sheet(owner, top_level_objects, QStringLiteral("ImportCommandsSheet"),
                       QStringLiteral("Import Text Using SPSS or SAS Commands"), QString(), QString());
}
