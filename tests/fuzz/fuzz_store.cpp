// The store opener on damaged documents: the input is the bytes of a store
// file, opened as a document's store is. It either opens, and then every
// table and column reads without fault, or gives an error; either way the
// file and its folder stay exactly as they were.
#include <cstddef>
#include <cstdint>

#include "DSDataRoot.h"
#include "DSTable.h"
#include "DSDataModel.h"
#include "fuzz_support.h"
#include "store/DSManagedObjectContext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const DSManagedObjectModel &model = ds_shared_data_model();
    FuzzFolder folder;
    const std::string path = folder.write("Storage-009.sqlite", data, size);
    const auto before = folder.snapshot();
    {
        DSManagedObjectContext context(&model);
        DSStoreOptions options;
        options.readOnly = true;
        DSError error;
        if (context.openStore(path, options, &error)) {
            for (DSManagedObject *object : context.fetchObjects("DSTable"))
                if (auto *table = dynamic_cast<DSTable *>(object))
                    fuzz_read_table(table);
        }
    }
    DSStoreMetadata metadata;
    (void)(DSManagedObjectContext::readStoreMetadata(path, &metadata, nullptr));
    fuzz_check_unchanged(folder, before);
    return 0;
}
