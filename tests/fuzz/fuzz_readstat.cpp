// The Stata, SPSS and SAS importer on arbitrary bytes: an import either
// makes a table whose every column reads without fault, or gives an error;
// the file and its folder stay as they were. The first byte chooses the
// kind of file by its extension; the last kind is a SAS catalogue, whose
// value labels are read as the SAS import sheet reads them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "DSDataImporterReadStat.h"
#include "fuzz_support.h"

namespace {

const char *const kNames[] = {"data.dta", "data.sav", "data.zsav",    "data.por",
                              "data.sas7bdat", "data.xpt", "data.sas7bcat"};
constexpr size_t kKinds = sizeof kNames / sizeof kNames[0];

void read_catalog(const uint8_t *data, size_t size)
{
    FuzzFolder folder;
    const std::string path = folder.write(kNames[kKinds - 1], data, size);
    const auto before = folder.snapshot();
    DSError error;
    if (std::optional<DSValue::Dictionary> sets = ds_readstat_read_catalog(path, &error)) {
        size_t length = 0;
        for (const auto &[name, set] : *sets)
            for (const auto &[key, label] : set.dictionaryValue())
                length += name.size() + key.size() + label.stringValue().size();
        if (length == SIZE_MAX)
            std::abort();
    }
    fuzz_check_unchanged(folder, before);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t kind = data[0] % kKinds;
    if (kind == kKinds - 1) {
        read_catalog(data + 1, size - 1);
        return 0;
    }
    fuzz_import(kNames[kind], data + 1, size - 1,
                [](const std::string &path) { return std::make_shared<DSDataImporterReadStat>(path); });
    return 0;
}
