#include "DSReloadSheets.h"

#include "DSStatDocument.h"
#include "DSStatDocumentImport.h"

#include <QDialog>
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
