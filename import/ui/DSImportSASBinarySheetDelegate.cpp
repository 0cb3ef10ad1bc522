#include "DSImportSASBinarySheetDelegate.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "DSDataImporterReadStat.h"
#include "DSFileBox.h"
#include "DSFileMenuDelegate.h"
#include "DSImportError.h"
#include "DSStatDocument.h"
#include "DSStatDocumentImport.h"

DSImportSASBinarySheetDelegate::DSImportSASBinarySheetDelegate(QObject *parent) : DSStatDocumentSheetDelegate(parent)
{
}

std::optional<DSValue::Dictionary> DSImportSASBinarySheetDelegate::parseValueLabels(const QString &path,
                                                                                    DSError *error)
{
    return ds_readstat_read_catalog(path.toLocal8Bit().toStdString(), error);
}

void DSImportSASBinarySheetDelegate::willShowSheet()
{
    data_urls_.clear();
    pending_ = false;
    if (data_file_box) {
        data_file_box->setFileURLs({});
        data_file_box->setAllowsMultipleURLs(true);
        data_file_box->setAllowedUTIs(
            {QStringLiteral("org.quillfen.korvid.sas7bdat"), QStringLiteral("org.quillfen.korvid.xport")});
        disconnect(data_file_box, &DSFileBox::fileURLsChanged, this, nullptr);
        connect(data_file_box, &DSFileBox::fileURLsChanged, this, [this] {
            data_urls_ = data_file_box->fileURLs();
            refreshView();
        });
    }
    if (catalog_file_box) {
        catalog_file_box->setFileURLs({});
        catalog_file_box->setAllowsMultipleURLs(false);
        catalog_file_box->setAllowedUTIs({QStringLiteral("org.quillfen.korvid.sas7bcat")});
    }
    refreshView();
}

void DSImportSASBinarySheetDelegate::refreshView(QObject *)
{
    if (begin_import_button)
        begin_import_button->setEnabled(data_file_box && !data_file_box->fileURLs().isEmpty());
}

void DSImportSASBinarySheetDelegate::presentError(const DSError &error)
{
    if (document())
        document()->presentError(error);
}

void DSImportSASBinarySheetDelegate::chooseDataFile()
{
    const auto &open = DSFileMenuDelegate::services().openFiles;
    if (!open || !data_file_box)
        return;
    const QStringList files = open({QStringLiteral("sas7bdat"), QStringLiteral("SAS7BDAT"), QStringLiteral("xpt"),
                                    QStringLiteral("XPT"), QStringLiteral("ssp"), QStringLiteral("SSP")},
                                   QStringLiteral("Choose SAS data file (.sas7bdat, .ssp, or .xpt)"), nullptr);
    if (!files.isEmpty()) {
        data_file_box->setFileURLs(files);
        data_urls_ = files;
    }
    refreshView();
}

void DSImportSASBinarySheetDelegate::chooseDictionaryFile()
{
    const auto &open = DSFileMenuDelegate::services().openFiles;
    if (!open || !catalog_file_box)
        return;
    const QStringList files = open({QStringLiteral("sas7bcat"), QStringLiteral("SAS7BCAT")},
                                   QStringLiteral("Choose SAS catalog file (.sas7bcat)"), nullptr);
    if (files.isEmpty())
        return;
    DSError error;
    if (!parseValueLabels(files.front(), &error)) {
        presentError(error);
        return;
    }
    catalog_file_box->setFileURLs({files.front()});
    refreshView();
}

bool DSImportSASBinarySheetDelegate::willSaveSheet()
{
    if (!data_file_box || data_file_box->fileURLs().isEmpty())
        return false;
    pending_labels_.reset();
    if (catalog_file_box && !catalog_file_box->fileURLs().isEmpty()) {
        DSError error;
        pending_labels_ = parseValueLabels(catalog_file_box->fileURLs().front(), &error);
        if (!pending_labels_) {
            presentError(error);
            return false;
        }
    }
    pending_ = true;
    return true;
}

void DSImportSASBinarySheetDelegate::didSaveSheet()
{
    if (!pending_ || !document() || !data_file_box)
        return;
    pending_ = false;
    std::vector<std::string> paths;
    for (const QString &p : data_file_box->fileURLs())
        paths.push_back(p.toStdString());
    auto importer = std::make_shared<DSDataImporterReadStat>(paths);
    importer->setValue_label_dict(std::move(pending_labels_));
    pending_labels_.reset();
    ds_document_import::beginImport(document(), importer, 0);
}

bool DSImportSASBinarySheet_nib(QObject *owner, QObjectList &top_level_objects)
{
    auto *delegate = qobject_cast<DSImportSASBinarySheetDelegate *>(owner);
    if (!delegate)
        return false;
    auto *sheet = new QDialog;
    sheet->setObjectName(QStringLiteral("ImportSASBinarySheet"));
    sheet->setWindowTitle(QStringLiteral("Import SAS Data File"));
    auto *layout = new QVBoxLayout(sheet);
    layout->addWidget(new QLabel(QStringLiteral("Step 1: SAS data file(s) (.sas7bdat, .ssp, or .xpt)"), sheet));
    auto *data_box = new DSFileBox(sheet);
    data_box->setObjectName(QStringLiteral("data_file_box"));
    auto *choose_data = new QPushButton(QStringLiteral("Choose…"), sheet);
    choose_data->setObjectName(QStringLiteral("choose_data_button"));
    auto *row1 = new QHBoxLayout;
    row1->addWidget(data_box, 1);
    row1->addWidget(choose_data);
    layout->addLayout(row1);
    layout->addWidget(new QLabel(QStringLiteral("Step 2 (optional): SAS catalog file with value labels (.sas7bcat)"),
                                 sheet));
    auto *catalog_box = new DSFileBox(sheet);
    catalog_box->setObjectName(QStringLiteral("catalog_file_box"));
    auto *choose_catalog = new QPushButton(QStringLiteral("Choose…"), sheet);
    choose_catalog->setObjectName(QStringLiteral("choose_catalog_button"));
    auto *row2 = new QHBoxLayout;
    row2->addWidget(catalog_box, 1);
    row2->addWidget(choose_catalog);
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
    QObject::connect(choose_data, &QPushButton::clicked, delegate, [delegate] { delegate->chooseDataFile(); });
    QObject::connect(choose_catalog, &QPushButton::clicked, delegate,
                     [delegate] { delegate->chooseDictionaryFile(); });
    QObject::connect(cancel, &QPushButton::clicked, delegate, [delegate] { delegate->closeSheet(nullptr); });
    QObject::connect(begin, &QPushButton::clicked, delegate, [delegate] { delegate->saveSheet(nullptr); });
    delegate->data_file_box = data_box;
    delegate->catalog_file_box = catalog_box;
    delegate->begin_import_button = begin;
    delegate->setSheet(sheet);
    top_level_objects.append(sheet);
    return true;
}
