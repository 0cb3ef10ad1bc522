// Saves and reopens a document of N records (default ten million) in ten
// numeric columns, the table that bench_save.py and bench_save.R write with
// pandas and R. Prints, each with a checksum (the sum of every value read
// back) and the package's size in bytes:
//   save            seconds to write the package (the columns as an import
//                   leaves them, their buffers unpacked)
//   reopen_and_read seconds to open the package and read every value
// and, for each, the processor seconds of all the program's threads
// (save_cpu, reopen_and_read_cpu): on a loaded machine, what the operation
// would take on free cores is about that divided by their number.
//   time_save N folder
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>

#include "DSDataModel.h"
#include "DSDataRoot.h"
#include "DSDataTable.h"
#include "DSDocumentStore.h"
#include "DSNumericDataColumn.h"
#include "DSUndoManager.h"
#include "store/DSManagedObjectContext.h"

namespace {

constexpr int kColumns = 10;

uint64_t mulmod(uint64_t i, uint64_t a, uint64_t m) { return ((i % m) * (a % m)) % m; }
double ux(int64_t i, uint64_t c)
{
    return double((mulmod(uint64_t(i), 2654435761ull, 1000003ull) + (c * 40503ull) % 1000003ull) % 1000003ull) /
           1000003.0;
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double processor_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

uintmax_t package_size(const std::string &path)
{
    uintmax_t total = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(path))
        if (entry.is_regular_file())
            total += entry.file_size();
    return total;
}

} // namespace

int main(int argc, char **argv)
{
    const int64_t n = argc > 1 ? std::atoll(argv[1]) : 10000000;
    const std::string package = std::string(argc > 2 ? argv[2] : ".") + "/bench.korvid";
    std::filesystem::remove_all(package);
    DSStoreServices::shared().currentModel = ds_make_data_model;
    const std::string type = DSDocumentStore::DocumentType;
    DSError error;
    {
        DSDocumentStore store;
        if (!store.initWithType(type, true, &error)) {
            std::fprintf(stderr, "no store: %s\n", error.message.c_str());
            return 1;
        }
        DSManagedObjectContext &context = *store.context();
        store.undoManager()->disableUndoRegistration();
        auto *t = dynamic_cast<DSDataTable *>(store.dataRoot(nullptr)->tableAtIndex(0));
        t->setNum_records(n);
        for (int c = 0; c < kColumns; ++c) {
            auto *x = context.insertNewObject<DSNumericDataColumn>("DSNumericDataColumn");
            x->setDefaultValues();
            x->setName("x" + std::to_string(c + 1));
            t->insertNewColumns({x}, int64_t(t->columns().size()));
            for (int64_t i = 0; i < n; ++i)
                if (!x->appendValue(ux(i, uint64_t(c + 1))))
                    std::abort();
            if (!x->saveUnpacked())
                std::abort();
        }
        store.processPendingChanges();
        store.undoManager()->enableUndoRegistration();
        const double processor_start = processor_seconds();
        const auto start = std::chrono::steady_clock::now();
        if (!store.saveToPath(package, type, DSSaveOperation::SaveAs, &error)) {
            std::fprintf(stderr, "not saved: %s\n", error.message.c_str());
            return 1;
        }
        const double saved = seconds_since(start);
        const double saved_processor = processor_seconds() - processor_start;
        double sum = 0;
        for (DSColumn *column : t->sortedColumns())
            if (auto *x = dynamic_cast<DSNumericDataColumn *>(column)) {
                const double *v = nullptr;
                const int64_t m = x->getValues(&v);
                for (int64_t i = 0; i < m; ++i)
                    sum += v[i];
            }
        std::printf("save %.4f %.6f %ju\n", saved, sum, package_size(package));
        std::printf("save_cpu %.4f %.6f %ju\n", saved_processor, sum, package_size(package));
    }
    const double processor_start = processor_seconds();
    const auto start = std::chrono::steady_clock::now();
    DSDocumentStore store;
    if (!store.readPackage(package, type, &error)) {
        std::fprintf(stderr, "not reopened: %s\n", error.message.c_str());
        return 1;
    }
    double sum = 0;
    auto *t = store.dataRoot(&error)->tableAtIndex(0);
    for (DSColumn *column : t->sortedColumns())
        if (auto *x = dynamic_cast<DSNumericDataColumn *>(column)) {
            const double *v = nullptr;
            const int64_t m = x->getValues(&v);
            for (int64_t i = 0; i < m; ++i)
                sum += v[i];
        }
    const double reopened = seconds_since(start), reopened_processor = processor_seconds() - processor_start;
    std::printf("reopen_and_read %.4f %.6f %ju\n", reopened, sum, package_size(package));
    std::printf("reopen_and_read_cpu %.4f %.6f %ju\n", reopened_processor, sum, package_size(package));
    std::filesystem::remove_all(package);
    return 0;
}
