// The delimited-text importer when memory runs out: this program replaces
// the global allocator so that, while a test asks it to, any block larger
// than a limit fails (from operator new, malloc or realloc, as columns grow
// their buffers with realloc), or the Nth allocation of operator new fails,
// as an exhausted heap would.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "DSColumn.h"
#include "DSDataImporterCSV.h"
#include "DSDataTable.h"
#include "DSDocumentSession.h"
#include "DSImportError.h"
#include "DSModelError.h"
#include "DSTextColumn.h"
#include "import_test_model.h"

namespace {
std::atomic<size_t> g_largest_block{0}; // 0: every allocation succeeds
std::atomic<bool> g_counting{false};
std::atomic<int64_t> g_allocations{0};
std::atomic<int64_t> g_fail_at{0}; // the allocation counted that fails; 0: none
}

void *operator new(size_t size)
{
    const size_t limit = g_largest_block.load(std::memory_order_relaxed);
    if (limit != 0 && size > limit)
        throw std::bad_alloc();
    if (g_counting.load(std::memory_order_relaxed) &&
        g_allocations.fetch_add(1, std::memory_order_relaxed) + 1 == g_fail_at.load(std::memory_order_relaxed))
        throw std::bad_alloc();
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
// The nothrow forms are replaced too: a sanitizer's runtime supplies its
// own, whose blocks the free above would not match.
void *operator new(size_t size, const std::nothrow_t &) noexcept
{
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }

// glibc's own entry points, which the replacements below forward to.
extern "C" void *__libc_malloc(size_t size);
extern "C" void *__libc_realloc(void *p, size_t size);

extern "C" void *malloc(size_t size)
{
    const size_t limit = g_largest_block.load(std::memory_order_relaxed);
    return limit != 0 && size > limit ? nullptr : __libc_malloc(size);
}

extern "C" void *realloc(void *p, size_t size)
{
    const size_t limit = g_largest_block.load(std::memory_order_relaxed);
    return limit != 0 && size > limit ? nullptr : __libc_realloc(p, size);
}

namespace {

// One column of short integers: the column's own buffer (8 bytes a record)
// is about four times the file (2 bytes a record), so a limit just above the
// file's size lets the file be read and refuses the column.
TEST(CSVImportMemory, AFailedAllocationEndsTheImportWithAnError)
{
    const auto path = std::filesystem::temp_directory_path() /
                      ("korvid_oom_" + std::to_string(::getpid()) + ".csv");
    constexpr int records = 200000;
    {
        std::ofstream out(path, std::ios::binary);
        out << "x\n";
        for (int i = 0; i < records; ++i)
            out << (i % 10) << '\n';
    }
    const size_t file_bytes = std::filesystem::file_size(path);

    auto importer = std::make_shared<DSDataImporterCSV>(path.string());
    importer->setDetectDates(false);
    g_largest_block.store(file_bytes + file_bytes / 4);
    importer->asyncParseWithManagedObjectModel(&ds_import_test_model());
    g_largest_block.store(0);
    std::filesystem::remove(path);

    EXPECT_TRUE(importer->asyncResult().empty());
    ASSERT_TRUE(importer->asyncError().has_value());
    EXPECT_TRUE(ds_error_is(*importer->asyncError(), DSImportError::OutOfMemory))
        << importer->asyncError()->message;
}

// What a table holds, column by column: name, entity and every record as
// the column shows it.
std::vector<std::string> table_contents(DSDataTable *table)
{
    std::vector<std::string> out;
    for (DSColumn *c : table->sortedColumns()) {
        std::string line = c->name() + " " + c->entity()->name() + ":";
        for (int64_t r = 0; r < table->numberOfRecords(); ++r) {
            if (auto *text = dynamic_cast<DSTextColumn *>(c))
                line += " " + text->stringValueAtOffset(r, false).value_or("?");
            else
                line += " " + std::to_string(c->doubleValueAtIndex(r, 0));
        }
        out.push_back(line);
    }
    return out;
}

// Every allocation of an import in turn fails, the import's preparation for
// the document included, as the application runs it: each run either ends
// with the memory error and no table, or reads the whole file.
TEST(CSVImportMemory, EveryAllocationThatFailsEndsTheImportWithTheMemoryErrorOrReadsItAll)
{
    const auto path = std::filesystem::temp_directory_path() /
                      ("korvid_oom_sweep_" + std::to_string(::getpid()) + ".csv");
    {
        std::ofstream out(path, std::ios::binary);
        out << "weight,site,day\n1.5,north,2020-01-02\n2.5,south,2020-01-03\n,north,2020-02-29\n4,east,\n";
    }
    auto run = [&](int64_t fail_at, std::optional<DSError> *error) {
        auto importer = std::make_shared<DSDataImporterCSV>(path.string());
        importer->setDetectDates(true);
        importer->setDetectDatesFormat("y-M-d");
        g_allocations.store(0);
        g_fail_at.store(fail_at);
        g_counting.store(true);
        importer->asyncParseWithManagedObjectModel(&ds_import_test_model());
        importer->runGuarded([&] { DSDocumentSession::prepareImportedTables(importer->asyncResult(), 0); });
        g_counting.store(false);
        *error = importer->asyncError();
        std::vector<std::string> contents;
        if (importer->asyncResult().size() == 1)
            contents = table_contents(importer->asyncResult()[0]);
        return contents;
    };
    std::optional<DSError> error;
    const std::vector<std::string> whole = run(0, &error);
    const int64_t allocations = g_allocations.load();
    ASSERT_FALSE(error) << error->message;
    ASSERT_EQ(whole.size(), 3u);
    EXPECT_EQ(whole[1], "site DSTextDataColumn: north south north east");
    ASSERT_GT(allocations, 100);

    int64_t refused = 0;
    for (int64_t n = 1; n <= allocations && !::testing::Test::HasFailure(); ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(allocations));
        const std::vector<std::string> contents = run(n, &error);
        if (!error) {
            EXPECT_EQ(contents, whole);
            continue;
        }
        ++refused;
        EXPECT_TRUE(contents.empty());
        EXPECT_TRUE(ds_error_is(*error, DSImportError::OutOfMemory) || ds_error_is(*error, DSModelError::OutOfMemory))
            << error->message;
        EXPECT_EQ(error->message.rfind("Not enough memory to ", 0), 0u) << error->message;
    }
    std::filesystem::remove(path);
    EXPECT_GT(refused, 0);
}

} // namespace
