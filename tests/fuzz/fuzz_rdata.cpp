// The R data importer on arbitrary bytes: an import either makes
// tables whose every column reads without fault, or gives an error; the file
// and its folder stay as they were.
// The first byte chooses the kind of file: even, a workspace (.RData) of
// any number of objects; odd, one serialized object (.rds).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "DSDataImporterRData.h"
#include "fuzz_support.h"

// librdata's read_altrep_vector never frees the class name of a compact
// vector (say "compact_intseq", 57 bytes) that read_character_string made for
// it: the library keeps a copy in its symbol table and drops the original.
// Nothing of ours is allocated below read_character_string, which calls no
// handler. (The fuzz build links the static librdata, whose symbols name it.)
extern "C" const char *__lsan_default_suppressions() { return "leak:^read_character_string$\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const char *name = data[0] % 2 ? "data.rds" : "data.RData";
    fuzz_import(name, data + 1, size - 1,
                [](const std::string &path) { return std::make_shared<DSDataImporterRData>(path); });
    return 0;
}
