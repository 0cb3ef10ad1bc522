// The document's store: new documents, saving and reopening, model
// versions, the migration chain, foreign files and read-only documents.
#include "document_test_support.h"
#include "DSServices.h"

#include "DSDocumentServices.h"
#include "DSStatDocument.h"

#include "DSDataRoot.h"
#include "DSTable.h"
#include "DSUndoManager.h"
#include "store/DSManagedObjectContext.h"
#include "store/DSManagedObjectModel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

QByteArray digestOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Every file of the package with its digest: what "unchanged" means.
std::map<QString, QByteArray> packageContents(const QString &package)
{
    std::map<QString, QByteArray> contents;
    for (const QString &name : QDir(package).entryList(QDir::Files))
        contents[name] = digestOf(QDir(package).filePath(name));
    return contents;
}

QString docType()
{
    return QString::fromLatin1(DSStatDocument::DocumentType);
}

// A saved document whose one table has the given name.
QString savedDocument(const QString &name, const char *table_name)
{
    DSStatDocument document;
    DSError error;
    EXPECT_TRUE(document.initWithType(docType(), &error));
    document.data_root()->tableAtIndex(0)->setName(table_name);
    const QString path = ds_test_temp_path(name);
    EXPECT_TRUE(document.saveToURL(path, docType(), DSSaveOperation::SaveAs, &error)) << error.message;
    return path;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

void copyInto(const QString &from, const QString &to)
{
    QFile::remove(to);
    ASSERT_TRUE(QFile::copy(from, to));
}

struct RecordingImporter : DSInitialImporter {
    bool detect = false;
    std::string format;
    void setDetectDates(bool flag) override { detect = flag; }
    void setDetectDatesFormat(const std::string &pattern) override { format = pattern; }
};

std::shared_ptr<RecordingImporter> last_importer;

} // namespace

class DocumentStore : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ds_test_ensure_application(); }
    void TearDown() override
    {
        for (int version = 2; version <= ds_current_model_version; ++version)
            DSStoreServices::shared().migrationSteps.erase(version);
        DSServices::shared().importerForURL.reset();
    }
};

TEST_F(DocumentStore, NewDocumentHoldsOneActiveTableAndNothingToUndo)
{
    DSStatDocument document;
    DSError error;
    ASSERT_TRUE(document.initWithType(docType(), &error)) << error.message;
    DSDataRoot *root = document.data_root();
    ASSERT_TRUE(root);
    ASSERT_EQ(root->sortedTables().size(), 1u);
    DSTable *table = root->tableAtIndex(0);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->name(), "New Table");
    EXPECT_EQ(table->index(), 0);
    EXPECT_EQ(document.active_table(), table);
    EXPECT_FALSE(document.undoManager()->canUndo());
    EXPECT_FALSE(document.isDocumentEdited());
    EXPECT_TRUE(document.fileURL().isEmpty());
}

TEST_F(DocumentStore, SavedDocumentReopensWithItsTables)
{
    const QString path = ds_test_temp_path("Reopened.korvid");
    {
        DSStatDocument document;
        DSError error;
        ASSERT_TRUE(document.initWithType(docType(), &error));
        document.data_root()->tableAtIndex(0)->setName("Sales");
        document.processPendingChanges();
        EXPECT_TRUE(document.isDocumentEdited());
        ASSERT_TRUE(document.saveToURL(path, docType(), DSSaveOperation::SaveAs, &error)) << error.message;
        EXPECT_FALSE(document.isDocumentEdited());
        EXPECT_EQ(document.fileURL(), path);
        EXPECT_TRUE(QFileInfo(QDir(path).filePath(QStringLiteral("Storage-009.sqlite"))).isFile());
        document.close();
    }
    DSStatDocument reopened;
    DSError error;
    ASSERT_TRUE(reopened.readFromURL(path, DSStatDocument::typeForContentsOfURL(path), &error)) << error.message;
    DSDataRoot *root = reopened.data_root();
    ASSERT_TRUE(root);
    ASSERT_EQ(root->sortedTables().size(), 1u);
    EXPECT_EQ(root->tableAtIndex(0)->name(), "Sales");
    EXPECT_FALSE(reopened.isDocumentEdited());
    EXPECT_EQ(reopened.fileType(), docType());

    // A plain save writes the same package again.
    root->tableAtIndex(0)->setName("Sales 2");
    reopened.processPendingChanges();
    ASSERT_TRUE(reopened.save(&error)) << error.message;
    DSStatDocument third;
    ASSERT_TRUE(third.readFromURL(path, docType(), &error));
    EXPECT_EQ(third.data_root()->tableAtIndex(0)->name(), "Sales 2");
}

TEST_F(DocumentStore, NewerStoreFileNameIsRefusedAndLeftAlone)
{
    const QString path = savedDocument("Newer.korvid", "Kept");
    writeFile(QDir(path).filePath(QStringLiteral("Storage-010.sqlite")), "a store of a later version");
    const auto before = packageContents(path);

    DSStatDocument document;
    DSError error;
    EXPECT_FALSE(document.readFromURL(path, docType(), &error));
    EXPECT_NE(error.message.find("newer version of Korvid"), std::string::npos) << error.message;
    EXPECT_NE(error.message.find("version 10"), std::string::npos) << error.message;
    EXPECT_EQ(packageContents(path), before);
}

TEST_F(DocumentStore, StoreOfANewerModelVersionIsRefusedAndLeftAlone)
{
    // A store written with model version 10 under the current file name.
    const QString path = ds_test_temp_path("NewerModel.korvid");
    QDir().mkpath(path);
    {
        DSManagedObjectModel model(10);
        model.addEntity("DSDataRoot");
        ASSERT_TRUE(model.finalize());
        DSManagedObjectContext context(&model);
        context.insertNewObject("DSDataRoot");
        DSError error;
        ASSERT_TRUE(context.saveToPath(QDir(path).filePath(QStringLiteral("Storage-009.sqlite")).toStdString(), &error))
            << error.message;
    }
    const auto before = packageContents(path);
    DSStatDocument document;
    DSError error;
    EXPECT_FALSE(document.readFromURL(path, docType(), &error));
    EXPECT_NE(error.message.find("newer version of Korvid"), std::string::npos) << error.message;
    EXPECT_EQ(packageContents(path), before);
}

TEST_F(DocumentStore, OlderStoreIsMigratedOneVersionAtATime)
{
    const QString source = savedDocument("Current.korvid", "Migrated");
    const QString current_store = QDir(source).filePath(QStringLiteral("Storage-009.sqlite"));
    const QString path = ds_test_temp_path("Old.korvid");
    QDir().mkpath(path);
    copyInto(current_store, QDir(path).filePath(QStringLiteral("Storage-004.sqlite")));

    std::vector<int> steps;
    const DSManagedObjectModel *last_destination = nullptr;
    for (int version = 2; version <= ds_current_model_version; ++version) {
        DSStoreServices::shared().migrationSteps[version] = ([&, version](const std::string &from, const DSManagedObjectModel *,
                                                               const std::string &to,
                                                               const DSManagedObjectModel *destination, DSError *) {
            steps.push_back(version);
            last_destination = destination;
            EXPECT_TRUE(QFileInfo(QString::fromStdString(from)).isFile());
            return QFile::copy(QString::fromStdString(from), QString::fromStdString(to));
        });
    }
    DSStatDocument document;
    DSError error;
    ASSERT_TRUE(document.readFromURL(path, docType(), &error)) << error.message;
    EXPECT_EQ(steps, (std::vector<int>{5, 6, 7, 8, 9}));
    EXPECT_EQ(last_destination, document.session().model());
    EXPECT_EQ(document.data_root()->tableAtIndex(0)->name(), "Migrated");
    // Every store of the chain stays in the package.
    for (const char *name : {"Storage-004.sqlite", "Storage-005.sqlite", "Storage-006.sqlite", "Storage-007.sqlite",
                             "Storage-008.sqlite", "Storage-009.sqlite"})
        EXPECT_TRUE(QFileInfo(QDir(path).filePath(QString::fromLatin1(name))).isFile()) << name;

    // Opened again, the newest store is read directly.
    steps.clear();
    DSStatDocument again;
    ASSERT_TRUE(again.readFromURL(path, docType(), &error));
    EXPECT_TRUE(steps.empty());
}

TEST_F(DocumentStore, FailingOrMissingStepEndsTheOpenWithItsError)
{
    const QString source = savedDocument("Source.korvid", "T");
    const QString path = ds_test_temp_path("Missing.korvid");
    QDir().mkpath(path);
    copyInto(QDir(source).filePath(QStringLiteral("Storage-009.sqlite")), QDir(path).filePath(QStringLiteral("Storage-003.sqlite")));

    // Without the steps the application installs.
    for (int version = 2; version <= ds_current_model_version; ++version)
        DSStoreServices::shared().migrationSteps.erase(version);
    DSStatDocument document;
    DSError error;
    EXPECT_FALSE(document.readFromURL(path, docType(), &error));
    EXPECT_NE(error.message.find("cannot convert"), std::string::npos) << error.message;
    EXPECT_EQ(QDir(path).entryList(QDir::Files), QStringList{QStringLiteral("Storage-003.sqlite")});

    DSStoreServices::shared().migrationSteps[4] = ([](const std::string &, const DSManagedObjectModel *, const std::string &,
                                           const DSManagedObjectModel *, DSError *error) {
        ds_set_error(error, 7, "step four failed");
        return false;
    });
    DSStatDocument second;
    EXPECT_FALSE(second.readFromURL(path, docType(), &error));
    EXPECT_EQ(error.message, "step four failed");
}

TEST_F(DocumentStore, PackageWithoutStoreIsNotADocument)
{
    const QString path = ds_test_temp_path("Empty.korvid");
    QDir().mkpath(path);
    DSStatDocument document;
    DSError error;
    EXPECT_FALSE(document.readFromURL(path, docType(), &error));
    EXPECT_NE(error.message.find("holds no data store"), std::string::npos);
}

TEST_F(DocumentStore, ForeignFileWithoutImporterGivesAClearError)
{
    const QString path = ds_test_temp_path("data.csv");
    writeFile(path, "a,b\n1,2\n");
    DSStatDocument document;
    DSError error;
    EXPECT_FALSE(document.readFromURL(path, DSStatDocument::typeForContentsOfURL(path), &error));
    EXPECT_NE(error.message.find("cannot import data files yet"), std::string::npos) << error.message;
}

TEST_F(DocumentStore, ForeignFileMakesAnUntitledDocumentThatImportsIt)
{
    DSServices::shared().importerForURL = [](const std::string &path) -> std::shared_ptr<DSInitialImporter> {
        if (QFileInfo(QString::fromStdString(path)).suffix() != QLatin1String("csv"))
            return nullptr;
        last_importer = std::make_shared<RecordingImporter>();
        return last_importer;
    };
    const QString path = ds_test_temp_path("import.csv");
    writeFile(path, "a,b\n1,2\n");
    DSStatDocument document;
    DSError error;
    ASSERT_TRUE(document.readFromURL(path, DSStatDocument::typeForContentsOfURL(path), &error)) << error.message;
    EXPECT_EQ(document.fileType(), docType());
    EXPECT_TRUE(document.fileURL().isEmpty());
    ASSERT_TRUE(document.data_root());
    EXPECT_TRUE(document.data_root()->sortedTables().empty());
    EXPECT_EQ(document.initialImporter(), last_importer.get());
    EXPECT_TRUE(last_importer->detect);
    EXPECT_EQ(last_importer->format, "y-M-d");

    const QString other = ds_test_temp_path("notes.xyz");
    writeFile(other, "?");
    DSStatDocument refused;
    EXPECT_FALSE(refused.readFromURL(other, DSStatDocument::typeForContentsOfURL(other), &error));
    EXPECT_NE(error.message.find("does not read files of this kind"), std::string::npos);
}

TEST_F(DocumentStore, ReadOnlyDocumentIsOpenedReadOnly)
{
    const QString path = savedDocument("Tutorial.korvid", "Sample");
    DSStatDocument document;
    DSError error;
    ASSERT_TRUE(document.readFromURL(path, QString::fromLatin1(DSStatDocument::ReadOnlyDocumentType), &error))
        << error.message;
    EXPECT_TRUE(document.managedObjectContext()->isReadOnly());
    EXPECT_TRUE(document.isReadOnly());
    document.data_root()->tableAtIndex(0)->setName("Changed");
    document.processPendingChanges();
    EXPECT_FALSE(document.isDocumentEdited());
    EXPECT_FALSE(document.saveToURL(path, document.fileType(), DSSaveOperation::Save, &error));
}

TEST_F(DocumentStore, MissingRootIsReportedOncePerDocument)
{
    const QString path = ds_test_temp_path("NoRoot.korvid");
    QDir().mkpath(path);
    {
        DSManagedObjectContext context(DSStatDocument::currentModel());
        DSError error;
        ASSERT_TRUE(context.saveToPath(QDir(path).filePath(QStringLiteral("Storage-009.sqlite")).toStdString(), &error));
    }
    DSStatDocument document;
    DSError error;
    ASSERT_TRUE(document.readFromURL(path, docType(), &error)) << error.message;
    EXPECT_EQ(document.data_root(), nullptr);
    EXPECT_EQ(document.data_root(), nullptr);
    EXPECT_EQ(document.presentedErrors(), QStringList{QStringLiteral("Error retrieving data from the data store")});
}

TEST_F(DocumentStore, RevertDropsUnsavedChanges)
{
    const QString path = savedDocument("Revert.korvid", "Saved Name");
    DSStatDocument document;
    DSError error;
    ASSERT_TRUE(document.readFromURL(path, docType(), &error));
    document.data_root()->tableAtIndex(0)->setName("Unsaved");
    document.processPendingChanges();
    ASSERT_TRUE(document.revertToContentsOfURL(path, docType(), &error)) << error.message;
    EXPECT_EQ(document.data_root()->tableAtIndex(0)->name(), "Saved Name");
    EXPECT_FALSE(document.isDocumentEdited());
}
