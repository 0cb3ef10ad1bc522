// The victim of tests/document/kill-during-save: saves one package again and
// again until it is killed, or reads it back.
//
//   save_until_killed PACKAGE save   prints "saved N" after each save N; the
//                                    table is named "generation N", N going
//                                    on from the generation the package holds
//   save_until_killed PACKAGE check  opens it for editing, prints the table's
//                                    name; exits 1 when it cannot be opened
#include "DSDataModel.h"
#include "DSDataRoot.h"
#include "DSDataTable.h"
#include "DSDocumentStore.h"
#include "DSNumericDataColumn.h"
#include "store/DSManagedObjectContext.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// Enough values that a save takes long enough to be killed inside it.
constexpr int kValues = 1 << 20;

int fail(const char *what, const DSError &error)
{
    std::fprintf(stderr, "%s: %s\n", what, error.message.c_str());
    return 1;
}

int save(const std::string &package)
{
    DSDocumentStore store;
    DSError error;
    const bool exists = std::filesystem::exists(package);
    if (exists ? !store.readPackage(package, DSDocumentStore::DocumentType, &error)
               : !store.initWithType(DSDocumentStore::DocumentType, true, &error))
        return fail("open", error);
    DSTable *table = store.dataRoot(&error)->tableAtIndex(0);
    if (!exists) {
        auto *column = table->managedObjectContext()->insertNewObject<DSNumericDataColumn>("DSNumericDataColumn");
        column->setDefaultValues();
        column->setName("x");
        table->insertNewColumns({column}, 0);
        for (int i = 0; i < kValues; ++i)
            if (!column->appendValue(i * 0.5))
                return 1;
        column->save();
        static_cast<DSDataTable *>(table)->setNum_records(kValues);
    }
    // Generations go on from the one the package holds.
    long generation = 1;
    const std::string name = table->name(), prefix = "generation ";
    if (name.compare(0, prefix.size(), prefix) == 0)
        generation = std::strtol(name.c_str() + prefix.size(), nullptr, 10) + 1;
    for (;; ++generation) {
        table->setName("generation " + std::to_string(generation));
        store.processPendingChanges();
        const DSSaveOperation operation = store.path().empty() ? DSSaveOperation::SaveAs : DSSaveOperation::Save;
        if (!store.saveToPath(package, DSDocumentStore::DocumentType, operation, &error))
            return fail("save", error);
        std::printf("saved %ld\n", generation);
        std::fflush(stdout);
    }
}

int check(const std::string &package)
{
    DSDocumentStore store;
    DSError error;
    if (!store.readPackage(package, DSDocumentStore::DocumentType, &error))
        return fail("open", error);
    DSDataRoot *root = store.dataRoot(&error);
    if (!root || !root->tableAtIndex(0))
        return fail("root", error);
    std::printf("%s\n", root->tableAtIndex(0)->name().c_str());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    DSStoreServices::shared().currentModel = ds_make_data_model;
    if (argc == 3 && std::strcmp(argv[2], "save") == 0)
        return save(argv[1]);
    if (argc == 3 && std::strcmp(argv[2], "check") == 0)
        return check(argv[1]);
    std::fprintf(stderr, "usage: save_until_killed PACKAGE save|check\n");
    return 2;
}
