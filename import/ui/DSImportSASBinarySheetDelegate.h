#pragma once

#include <QPointer>
#include <QStringList>
#include <optional>

#include "DSError.h"
#include "DSStatDocumentSheetDelegate.h"
#include "store/DSValue.h"

class DSFileBox;
class QPushButton;

// The sheet where the user picks SAS data files (.sas7bdat, .xpt, .ssp)
// and, optionally, the catalogue (.sas7bcat) whose value labels they use.
class DSImportSASBinarySheetDelegate : public DSStatDocumentSheetDelegate {
    Q_OBJECT
public:
    explicit DSImportSASBinarySheetDelegate(QObject *parent = nullptr);

    bool isMakingChanges() const override { return false; }

    const QStringList &dataURLArray() const { return data_urls_; }
    void setDataURLArray(const QStringList &paths) { data_urls_ = paths; }

    // Label-set name -> (value key -> label) of a catalogue, or none with
    // "Error parsing catalog file: ..." and ReadStat's text.
    static std::optional<DSValue::Dictionary> parseValueLabels(const QString &path, DSError *error);

    void willShowSheet() override;
    void refreshView(QObject *sender = nullptr);
    bool willSaveSheet() override;
    void didSaveSheet() override;
    void chooseDataFile();
    void chooseDictionaryFile();
    void presentError(const DSError &error);

    // Outlets.
    QPointer<DSFileBox> data_file_box;
    QPointer<DSFileBox> catalog_file_box;
    QPointer<QPushButton> begin_import_button;

private:
    QStringList data_urls_;
    std::optional<DSValue::Dictionary> pending_labels_;
    bool pending_ = false;
};

bool DSImportSASBinarySheet_nib(QObject *owner, QObjectList &top_level_objects);
