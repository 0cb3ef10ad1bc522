#pragma once

#include <QPointer>
#include <QStringList>
#include <optional>

#include "DSError.h"
#include "DSStatDocumentSheetDelegate.h"
#include "ds_stata_dct.h"
#include "store/DSValue.h"

class DSFileBox;
class QLabel;
class QPushButton;

// The sheet where the user picks plain-text data files and the file that
// describes them; Begin Import parses the describing file and imports the
// data files by its layout and value labels.
class DSImportDictionarySheetDelegate : public DSStatDocumentSheetDelegate {
    Q_OBJECT
public:
    explicit DSImportDictionarySheetDelegate(QObject *parent = nullptr);
    ~DSImportDictionarySheetDelegate() override;

    bool isMakingChanges() const override { return false; }

    virtual QString defaultPathExtension() const { return QString(); }
    virtual QStringList pathExtensions() const { return {}; }
    // A new layout owned by the caller, or null with the error.
    virtual ds_stata_dct_s *parseDictionary(const QString &path, DSError *error);
    virtual std::optional<DSValue::Dictionary> parseValueLabels(const QString &path, DSError *error);

    void willShowSheet() override;
    void didEndSheet() override;
    bool willSaveSheet() override;
    void didSaveSheet() override;
    virtual void refreshView(QObject *sender = nullptr);

    void chooseDataFile();
    void chooseDictionaryFile();
    void presentError(const DSError &error);

    // Outlets.
    QPointer<DSFileBox> data_file_box;
    QPointer<DSFileBox> dct_file_box;
    QPointer<QPushButton> begin_import_button;
    QPointer<QLabel> step2_label;
    QPointer<QLabel> step2_instructions;

private:
    ds_stata_dct_s *pending_schema_ = nullptr;
    std::optional<DSValue::Dictionary> pending_labels_;
};

// The describing file is a Stata dictionary (.dct).
class DSImportStataDictionarySheetDelegate : public DSImportDictionarySheetDelegate {
    Q_OBJECT
public:
    using DSImportDictionarySheetDelegate::DSImportDictionarySheetDelegate;
    QString defaultPathExtension() const override { return QStringLiteral("dct"); }
    QStringList pathExtensions() const override { return {QStringLiteral("dct"), QStringLiteral("DCT")}; }
};

// The describing file is an SPSS command file (.sps) or a SAS program (.sas).
class DSImportCommandsSheetDelegate : public DSImportDictionarySheetDelegate {
    Q_OBJECT
public:
    using DSImportDictionarySheetDelegate::DSImportDictionarySheetDelegate;
    QString defaultPathExtension() const override { return QStringLiteral("sps or .sas"); }
    QStringList pathExtensions() const override
    {
        return {QStringLiteral("sps"), QStringLiteral("SPS"), QStringLiteral("sas"), QStringLiteral("SAS")};
    }
    void refreshView(QObject *sender = nullptr) override;
};

// The layouts of both sheets, one builder each (the commands sheet's has
// the step-2 texts).
bool DSImportStataDictionarySheet_nib(QObject *owner, QObjectList &top_level_objects);
bool DSImportCommandsSheet_nib(QObject *owner, QObjectList &top_level_objects);
