// The R data importer on arbitrary bytes: an import either makes
// tables whose every column reads without fault, or gives an error; the file
// and its folder stay as they were.
// The first byte chooses the kind of file: even, a workspace (.RData) of
// any number of objects; odd, one serialized object (.rds).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "DSDataImporterRData.h"
#include "fuzz_support.h"

// An allocation the system refuses is an error librdata reports (as
// run-fuzz also has it).
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

// librdata's read_altrep_vector never frees the class name of a compact
// vector (say "compact_intseq", 57 bytes) that read_character_string made for
// it: the library keeps a copy in its symbol table and drops the original.
// Nothing of ours is allocated below read_character_string, which calls no
// handler. (The fuzz build links the static librdata, whose symbols name it.)
extern "C" const char *__lsan_default_suppressions() { return "leak:^read_character_string$\n"; }
extern "C" const char *__lsan_default_options() { return "print_suppressions=0"; }

// librdata asks for the whole of a vector as long as the file claims it to be
// before it reads a byte of it: up to 16 GiB for a damaged file of a few
// bytes. The system grants the space without using it, the read fails and
// the space is given back, so the size of one allocation is no fault here,
// only memory in use is (-rss_limit_mb). libFuzzer reads its options after
// this; a -malloc_limit_mb given on the command line is kept.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static std::vector<char *> args;
    static char limit[] = "-malloc_limit_mb=32768";
    for (int i = 0; i < *argc; ++i)
        if (std::strncmp((*argv)[i], "-malloc_limit_mb=", 17) == 0)
            return 0;
    args.assign(*argv, *argv + *argc);
    args.push_back(limit);
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const char *name = data[0] % 2 ? "data.rds" : "data.RData";
    fuzz_import(name, data + 1, size - 1,
                [](const std::string &path) { return std::make_shared<DSDataImporterRData>(path); });
    return 0;
}
