// The Excel 97-2003 importer (a compound file holding the BIFF8 "Workbook"
// stream) on arbitrary bytes: an import either makes tables whose every
// column reads without fault, or gives an error; the file and its folder
// stay as they were.
// The first byte chooses what the rest is: even, a whole .xls file; odd,
// the workbook stream alone, which the harness writes into a compound file
// with libgsf. Records move when the fuzzer inserts or erases bytes, which
// a compound file's sector chains would not follow; the stream alone
// lets them reach the record reader.
//
// Seeds (corpus/xls) are written from the workbook fixtures by
// make_sheet_seeds.py; tests/fuzz/run-fuzz -m 10 xls fuzzes for ten minutes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>

#include "DSDataImporterXLS.h"
#include "fuzz_support.h"

namespace {

// A compound file whose one stream "Workbook" holds the bytes.
std::vector<uint8_t> compound_file(const uint8_t *data, size_t size)
{
    static const bool ready = (gsf_init(), true);
    (void)ready;
    GsfOutput *memory = gsf_output_memory_new();
    GsfOutfile *outfile = gsf_outfile_msole_new(memory);
    GsfOutput *stream = gsf_outfile_new_child(outfile, "Workbook", FALSE);
    if (!stream || (size > 0 && !gsf_output_write(stream, size, data)) || !gsf_output_close(stream) ||
        !gsf_output_close(GSF_OUTPUT(outfile)))
        std::abort();
    g_object_unref(stream);
    g_object_unref(outfile);
    const guint8 *bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory));
    std::vector<uint8_t> file(bytes, bytes + gsf_output_size(memory));
    g_object_unref(memory); // closed with the compound file
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const auto make = [](const std::string &path) { return std::make_shared<DSDataImporterXLS>(path); };
    if (data[0] % 2 == 0) {
        fuzz_import("data.xls", data + 1, size - 1, make);
    } else {
        const std::vector<uint8_t> file = compound_file(data + 1, size - 1);
        fuzz_import("data.xls", file.data(), file.size(), make);
    }
    return 0;
}
