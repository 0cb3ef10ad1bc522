// The music library importer on arbitrary bytes: the input is the player's
// library file, found where the importer looks for it ($XDG_DATA_HOME/
// rhythmbox/rhythmdb.xml, with XDG_DATA_HOME the private folder). An import
// either makes a table whose every column reads without fault, or gives an
// error; the folder stays as it was.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "DSDataImporterITunes.h"
#include "DSDataTable.h"
#include "DSUserDefaults.h"
#include "DSDataModel.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // No settings of the user's: a private, empty configuration folder, and
    // the library looked for in its default place.
    static FuzzFolder config;
    static const bool settings = [] {
        ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        DSUserDefaults::standardUserDefaults().registerDefaults({{"music_library_path", std::string()}});
        return true;
    }();
    (void)settings;

    FuzzFolder folder;
    if (::mkdir((folder.path() + "/rhythmbox").c_str(), 0700) != 0) {
        std::perror("mkdir");
        std::abort();
    }
    folder.write("rhythmbox/rhythmdb.xml", data, size);
    ::setenv("XDG_DATA_HOME", folder.path().c_str(), 1);
    const auto before = folder.snapshot();
    {
        std::shared_ptr<DSDataImporterITunes> importer = DSDataImporterITunes::importer();
        importer->asyncParseWithManagedObjectModel(&ds_shared_data_model());
        for (DSDataTable *table : importer->asyncResult())
            fuzz_read_table(table);
    }
    fuzz_check_unchanged(folder, before);
    return 0;
}
