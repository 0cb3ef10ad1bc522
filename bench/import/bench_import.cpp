// Importing delimited text of 1,000,000 records and 10 fields (numbers,
// dates, date-times, texts) through the delimited-text importer. The file is
// written once into a private temporary folder; the peak resident size of
// the process is reported after each run.
//
// To compare with R on the same file, run with KORVID_BENCH_KEEP=1 (the path
// is printed and the file kept) and then:
//   /usr/bin/time -v Rscript -e 'print(system.time(d <- read.csv("<path>")))'
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "DSDataImporterCSV.h"
#include "DSDataTable.h"
#include "DSDataModel.h"
#include "store/DSManagedObjectModel.h"

namespace {

constexpr int64_t kRecords = 1000000;

struct BenchFile {
    std::string dir, path;
    BenchFile()
    {
        char pattern[] = "/tmp/korvid-bench-XXXXXX";
        dir = mkdtemp(pattern);
        path = dir + "/records.csv";
        std::FILE *f = std::fopen(path.c_str(), "w");
        std::mt19937_64 rng(20261216);
        std::normal_distribution<double> normal(50, 12);
        std::uniform_int_distribution<int> day(0, 3650), second(0, 86399), group(0, 19), word(0, 999999);
        static const char *const groups[20] = {"alpha", "beta",  "gamma", "delta",  "epsilon", "zeta",  "eta",
                                               "theta", "iota",  "kappa", "lambda", "mu",      "nu",    "xi",
                                               "omicron", "pi",  "rho",   "sigma",  "tau",     "upsilon"};
        std::fprintf(f, "id,height,weight,score,ratio,visit,stamp,group,code,flag\n");
        for (int64_t i = 0; i < kRecords; ++i) {
            const int d = day(rng);
            const int y = 2010 + d / 365, m = 1 + (d % 365) / 31 % 12, dd = 1 + d % 28;
            const int s = second(rng);
            std::fprintf(f, "%lld,%.2f,%.3f,%d,%.6f,%04d-%02d-%02d,%04d-%02d-%02d %02d:%02d:%02d,%s,w%06d,%d\n",
                         static_cast<long long>(i + 1), normal(rng), normal(rng) * 1.5, word(rng) % 100,
                         normal(rng) / 100.0, y, m, dd, y, m, dd, s / 3600, s / 60 % 60, s % 60, groups[group(rng)],
                         word(rng), static_cast<int>(i & 1));
        }
        std::fclose(f);
        if (std::getenv("KORVID_BENCH_KEEP"))
            std::fprintf(stderr, "benchmark file: %s\n", path.c_str());
    }
    ~BenchFile()
    {
        if (!std::getenv("KORVID_BENCH_KEEP"))
            std::filesystem::remove_all(dir);
    }
};

const BenchFile &bench_file()
{
    static BenchFile file;
    return file;
}

void BM_ImportCSV_1M_by_10(benchmark::State &state)
{
    const BenchFile &file = bench_file();
    const DSManagedObjectModel *model = &ds_shared_data_model();
    int64_t records = 0;
    for (auto _ : state) {
        DSDataImporterCSV importer(file.path);
        importer.setDetectDates(true);
        importer.setDetectDatesFormat("y-M-d");
        importer.asyncParseWithManagedObjectModel(model);
        if (importer.asyncResult().size() != 1) {
            state.SkipWithError(importer.asyncError() ? importer.asyncError()->message.c_str() : "no table");
            break;
        }
        records = importer.asyncResult()[0]->num_records();
        benchmark::DoNotOptimize(records);
    }
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    state.counters["records"] = static_cast<double>(records);
    state.counters["peak_rss_MB"] = usage.ru_maxrss / 1024.0;
    state.counters["file_MB"] = std::filesystem::file_size(file.path) / 1048576.0;
}
BENCHMARK(BM_ImportCSV_1M_by_10)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
