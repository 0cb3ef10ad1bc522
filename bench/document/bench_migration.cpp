// Opens a document of model version 1 holding 100 tables of 50 columns
// (45 numeric, 5 text, 1,000 records each) and times the chain of eight
// migration steps to version 9, step by step, over fresh copies.
//
//   build/bin/bench_migration [runs]
#include "DSDataModel.h"
#include "DSDocumentStore.h"
#include "DSMigrationSteps.h"
#include "DSOlderDataModels.h"
#include "ds_compress.h"

#include "store/DSManagedObjectContext.h"
#include "store/DSManagedObjectModel.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kTables = 100;
constexpr int kColumns = 50;
constexpr int kTextColumns = 5;
constexpr int kRecords = 1000;

DSValue packed(const void *bytes, size_t length)
{
    std::optional<DSData> stream = zlibDeflate(std::span(static_cast<const uint8_t *>(bytes), length));
    return DSValue::data(stream ? std::move(*stream) : DSData());
}

bool writeVersionOneDocument(const std::string &package)
{
    std::unique_ptr<DSManagedObjectModel> model = ds_make_data_model_001();
    DSManagedObjectContext context(model.get());
    context.setUndoManager(nullptr);
    DSManagedObject *root = context.insertNewObject("DSDataRoot");
    std::vector<float> numbers(kRecords);
    std::string texts;
    std::vector<int64_t> offsets(kRecords);
    for (int r = 0; r < kRecords; ++r) {
        offsets[r] = int64_t(texts.size());
        texts += "t" + std::to_string(r % 17);
        texts.push_back('\0');
    }
    const DSValue text_values = packed(texts.data(), texts.size());
    const DSValue text_offsets = packed(offsets.data(), offsets.size() * sizeof(int64_t));
    for (int t = 0; t < kTables; ++t) {
        DSManagedObject *table = context.insertNewObject("DSDataTable");
        table->setStringForKey("name", "T" + std::to_string(t));
        table->setInt64ForKey("index", t);
        table->setInt64ForKey("num_records", kRecords);
        table->setObjectForKey("data_root", root);
        for (int c = 0; c < kColumns; ++c) {
            const bool text = c >= kColumns - kTextColumns;
            DSManagedObject *column = context.insertNewObject(text ? "DSTextDataColumn" : "DSNumericDataColumn");
            column->setStringForKey("name", "C" + std::to_string(c));
            column->setInt64ForKey("index", c);
            column->setObjectForKey("table", table);
            if (text) {
                column->setValueForKey("text_values", text_values);
                column->setValueForKey("text_offsets", text_offsets);
            } else {
                for (int r = 0; r < kRecords; ++r)
                    numbers[r] = float(std::sin(double(r * (c + 1) + t)));
                column->setValueForKey("values", packed(numbers.data(), numbers.size() * sizeof(float)));
            }
        }
    }
    fs::create_directories(package);
    DSError error;
    if (!context.saveToPath(package + "/Storage.innerkorvid", &error)) {
        std::fprintf(stderr, "%s\n", error.message.c_str());
        return false;
    }
    return true;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    DSStoreServices &services = DSStoreServices::shared();
    services.currentModel = ds_make_data_model;
    ds_install_data_migrators(services);

    // Each step timed where the chain calls it.
    std::map<int, std::vector<double>> step_seconds;
    for (auto &[version, step] : services.migrationSteps) {
        DSMigrationStep inner = step;
        step = [inner, version = version, &step_seconds](const std::string &from, const DSManagedObjectModel *source,
                                                         const std::string &to, const DSManagedObjectModel *destination,
                                                         DSError *error) {
            const auto start = Clock::now();
            const bool ok = inner(from, source, to, destination, error);
            step_seconds[version].push_back(std::chrono::duration<double>(Clock::now() - start).count());
            return ok;
        };
    }

    const fs::path folder = fs::temp_directory_path() / ("korvid-bench-migration-" + std::to_string(::getpid()));
    const std::string original = (folder / "original.korvid").string();
    if (!writeVersionOneDocument(original))
        return 1;
    std::printf("version-1 document: %d tables x %d columns x %d records, store %.1f MB\n", kTables, kColumns,
                kRecords, double(fs::file_size(original + "/Storage.innerkorvid")) / 1e6);

    std::vector<double> totals;
    for (int run = 0; run < runs; ++run) {
        const std::string package = (folder / ("run-" + std::to_string(run) + ".korvid")).string();
        fs::copy(original, package, fs::copy_options::recursive);
        DSDocumentStore store;
        DSError error;
        const auto start = Clock::now();
        if (!store.readPackage(package, DSDocumentStore::DocumentType, &error)) {
            std::fprintf(stderr, "run %d: %s\n", run, error.message.c_str());
            return 1;
        }
        totals.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (store.rootTables().size() != size_t(kTables)) {
            std::fprintf(stderr, "run %d: %zu tables after the chain\n", run, store.rootTables().size());
            return 1;
        }
        fs::remove_all(package);
    }
    std::printf("open with migration to version 9, %d runs: median %.3f s, best %.3f s\n", runs, median(totals),
                *std::min_element(totals.begin(), totals.end()));
    for (const auto &[version, seconds] : step_seconds)
        std::printf("  step to version %d (%s): median %.3f s\n", version,
                    DSDocumentStore::storeMigrators()[size_t(version - 2)].c_str(), median(seconds));
    fs::remove_all(folder);
    return 0;
}
