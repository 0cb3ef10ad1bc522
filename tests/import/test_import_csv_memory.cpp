// The delimited-text importer when memory runs out: this program replaces
// the global allocator so that, while a test asks it to, any block larger
// than a limit fails as an exhausted heap would.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "DSDataImporterCSV.h"
#include "DSImportError.h"
#include "import_test_model.h"

namespace {
std::atomic<size_t> g_largest_block{0}; // 0: every allocation succeeds
}

void *operator new(size_t size)
{
    const size_t limit = g_largest_block.load(std::memory_order_relaxed);
    if (limit != 0 && size > limit)
        throw std::bad_alloc();
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }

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

} // namespace
