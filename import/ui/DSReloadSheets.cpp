#include "DSReloadSheets.h"

#include "DSFileLocation.h"
#include "DSFileMenuDelegate.h"
#include "DSStatDocument.h"
#include "DSStatDocumentImport.h"
#include "DSTable.h"
#include "DSTableLink.h"

#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

QString DSRefreshWarningSheetDelegate::explanationForCount(int64_t count)
{
    const QString what = count == 1 ? QStringLiteral("one column") : QStringLiteral("%1 columns").arg(count);
    return QStringLiteral("If you proceed, the edits in %1 will be replaced by values in the original data source.")
        .arg(what);
}

void DSRefreshWarningSheetDelegate::willShowSheet()
{
    if (explanation_text_field)
        explanation_text_field->setText(explanationForCount(num_columns_with_edits_));
}

void DSRefreshWarningSheetDelegate::didSaveSheet()
{
    if (DSStatDocument *doc = document())
        ds_document_import::reloadData(doc);
}

void DSRelinkFileSheetDelegate::willShowSheet()
{
    if (explanation_text_field)
        explanation_text_field->setText(
            QStringLiteral("The file “%1” of this table cannot be found. Locate it to reload the table.")
                .arg(QFileInfo(missing_file_).fileName()));
}

void DSRelinkFileSheetDelegate::locateFile()
{
    DSStatDocument *doc = document();
    DSTable *table = doc ? doc->active_table() : nullptr;
    auto *link = table ? dynamic_cast<DSExternalTableLink *>(table->external_link()) : nullptr;
    const auto &open = DSFileMenuDelegate::services().openFiles;
    if (!link || !open)
        return;
    const QStringList chosen = open({}, QStringLiteral("Locate “%1”").arg(QFileInfo(missing_file_).fileName()), nullptr);
    if (chosen.isEmpty())
        return;
    ds_link_set_file(link, QFile::encodeName(chosen.first()).toStdString(), doc->fileURL().toStdString());
    saveSheet(this);
}

void DSRelinkFileSheetDelegate::didSaveSheet()
{
    if (DSStatDocument *doc = document())
        ds_document_import::reloadData(doc);
}

namespace {

QDialog *makeSheet(const QString &name, const QString &title, QPointer<QLabel> *field, QPushButton **cancel,
                   QPushButton **go, const QString &go_title)
{
    auto *sheet = new QDialog;
    sheet->setObjectName(name);
    sheet->setWindowTitle(title);
    auto *layout = new QVBoxLayout(sheet);
    auto *label = new QLabel(sheet);
    label->setObjectName(QStringLiteral("explanation_text_field"));
    label->setWordWrap(true);
    label->setMinimumWidth(380);
    layout->addWidget(label);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    *cancel = new QPushButton(QStringLiteral("Cancel"), sheet);
    *go = new QPushButton(go_title, sheet);
    (*go)->setDefault(true);
    (*go)->setObjectName(QStringLiteral("save_button"));
    buttons->addWidget(*cancel);
    buttons->addWidget(*go);
    layout->addLayout(buttons);
    *field = label;
    return sheet;
}

} // namespace

bool DSRefreshWarningSheet_nib(QObject *owner, QObjectList &top_level_objects)
{
    auto *delegate = qobject_cast<DSRefreshWarningSheetDelegate *>(owner);
    if (!delegate)
        return false;
    QPushButton *cancel = nullptr;
    QPushButton *go = nullptr;
    QDialog *sheet = makeSheet(QStringLiteral("RefreshWarningSheet"), QStringLiteral("Refresh Table Data"),
                               &delegate->explanation_text_field, &cancel, &go, QStringLiteral("Refresh"));
    QObject::connect(cancel, &QPushButton::clicked, delegate, [delegate] { delegate->closeSheet(nullptr); });
    QObject::connect(go, &QPushButton::clicked, delegate, [delegate] { delegate->saveSheet(nullptr); });
    delegate->setSheet(sheet);
    top_level_objects << sheet;
    return true;
}

bool DSRelinkFileSheet_nib(QObject *owner, QObjectList &top_level_objects)
{
    auto *delegate = qobject_cast<DSRelinkFileSheetDelegate *>(owner);
    if (!delegate)
        return false;
    QPushButton *cancel = nullptr;
    QPushButton *go = nullptr;
    QDialog *sheet = makeSheet(QStringLiteral("RelinkFileSheet"), QStringLiteral("Locate Data File"),
                               &delegate->explanation_text_field, &cancel, &go, QStringLiteral("Locate..."));
    QObject::connect(cancel, &QPushButton::clicked, delegate, [delegate] { delegate->closeSheet(nullptr); });
    QObject::connect(go, &QPushButton::clicked, delegate, [delegate] { delegate->locateFile(); });
    delegate->setSheet(sheet);
    top_level_objects << sheet;
    return true;
}
