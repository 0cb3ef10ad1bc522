// The importer of text that a describing file lays out, on arbitrary bytes.
// The first byte chooses the kind of describing file (a Stata dictionary, SPSS
// or SAS commands); the bytes after it up to the separator are that file, the
// bytes after the separator the data file it describes. Both are written
// into a private folder. A layout either reads the data into a table whose
// every column reads without fault, or gives an error; a table read again
// by the layout its links keep (as a reload does) holds the same values;
// the folder stays as it was.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "DSColumn.h"
#include "DSDataImporterDCT.h"
#include "DSDataTable.h"
#include "DSNumericColumn.h"
#include "DSTableLink.h"
#include "DSTextColumn.h"
#include "ds_described_text.h"
#include "DSDataModel.h"
#include "fuzz_support.h"

namespace {

constexpr std::string_view kSeparator("\0DATA\0", 6);

// Every value of every column as text, for comparing two reads.
std::vector<std::string> table_values(DSTable *table)
{
    std::vector<std::string> out;
    out.push_back("records " + std::to_string(table->numberOfRecords()));
    for (DSColumn *column : table->sortedColumns()) {
        std::string s = column->name() + ":";
        if (auto *numeric = dynamic_cast<DSNumericColumn *>(column)) {
            const double *values = nullptr;
            const int64_t n = numeric->getValues(&values);
            char buffer[40];
            for (int64_t i = 0; values && i < n; ++i) {
                std::snprintf(buffer, sizeof buffer, " %a", std::isnan(values[i]) ? NAN : values[i]);
                s += buffer;
            }
        } else if (auto *text = dynamic_cast<DSTextColumn *>(column)) {
            const char *const *values = nullptr;
            const int64_t n = text->getTextValues(&values, 0, 0);
            for (int64_t i = 0; values && i < n; ++i)
                s += values[i] ? " \"" + std::string(values[i]) + "\"" : std::string(" -");
        }
        out.push_back(std::move(s));
    }
    return out;
}

std::shared_ptr<DSDataImporterDCT> import(const std::string &path, ds_stata_dct_s *schema,
                                          std::optional<DSValue::Dictionary> labels)
{
    auto importer = std::make_shared<DSDataImporterDCT>(path);
    importer->setDct(schema);
    importer->setValue_labels(std::move(labels));
    importer->asyncParseWithManagedObjectModel(&ds_shared_data_model());
    return importer;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const char *const kNames[] = {"layout.dct", "layout.sps", "layout.sas"};
    const char *name = kNames[data[0] % 3];
    const std::string_view rest(reinterpret_cast<const char *>(data + 1), size - 1);
    const size_t cut = rest.find(kSeparator);
    const std::string_view commands = rest.substr(0, cut);
    const std::string_view text = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + kSeparator.size());

    FuzzFolder folder;
    const std::string layout_path =
        folder.write(name, reinterpret_cast<const uint8_t *>(commands.data()), commands.size());
    const std::string data_path = folder.write("data.txt", reinterpret_cast<const uint8_t *>(text.data()), text.size());
    const auto before = folder.snapshot();
    {
        DSError error;
        ds_stata_dct_s *schema = ds_layout_from_describing_file(layout_path, &error);
        std::optional<DSValue::Dictionary> labels = ds_value_labels_from_describing_file(layout_path, &error);
        if (schema) {
            std::shared_ptr<DSDataImporterDCT> first = import(data_path, schema, labels);
            for (DSDataTable *table : first->asyncResult()) {
                fuzz_read_table(table);
                if (table->numberOfRecords() > kFuzzReadRecords)
                    continue;
                auto *link = dynamic_cast<DSExternalTableLink *>(table->external_link());
                ds_stata_dct_s *kept = DSDataImporterDCT::schemaForTableLink(link);
                if (!kept) {
                    std::fprintf(stderr, "the table's links keep no layout\n");
                    std::abort();
                }
                std::shared_ptr<DSDataImporterDCT> again = import(data_path, kept, labels);
                const std::vector<std::string> was = table_values(table);
                if (again->asyncResult().size() != 1) {
                    std::fprintf(stderr, "read again by its links, the table fails: %s\n",
                                 again->asyncError() ? again->asyncError()->message.c_str() : "no table");
                    std::abort();
                }
                const std::vector<std::string> now = table_values(again->asyncResult()[0]);
                if (now != was) {
                    for (size_t i = 0; i < std::max(was.size(), now.size()); ++i)
                        std::fprintf(stderr, "first: %s\nagain: %s\n", i < was.size() ? was[i].c_str() : "",
                                     i < now.size() ? now[i].c_str() : "");
                    std::abort();
                }
            }
        }
    }
    fuzz_check_unchanged(folder, before);
    return 0;
}
