#include "fuzz_support.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "DSColumn.h"
#include "DSDataImporter.h"
#include "DSDataModel.h"
#include "DSDataTable.h"
#include "DSNumericColumn.h"
#include "DSTable.h"
#include "DSTextColumn.h"
#include "DSTimeColumn.h"
#include "ds_compress.h"
#include "store/DSManagedObjectModel.h"

namespace {

void remove_tree(const std::string &path)
{
    if (DIR *dir = ::opendir(path.c_str())) {
        while (dirent *e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            const std::string child = path + "/" + name;
            struct stat st;
            if (::lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                remove_tree(child);
            else
                ::unlink(child.c_str());
        }
        ::closedir(dir);
    }
    ::rmdir(path.c_str());
}

std::string file_digest(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return "unreadable";
    std::vector<uint8_t> bytes;
    uint8_t block[1 << 16];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, f)) > 0)
        bytes.insert(bytes.end(), block, block + got);
    std::fclose(f);
    return std::to_string(bytes.size()) + ":" + std::to_string(crc32(bytes));
}

void snapshot_into(const std::string &root, const std::string &prefix, std::map<std::string, std::string> &out)
{
    DIR *dir = ::opendir(root.c_str());
    if (!dir)
        return;
    while (dirent *e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string child = root + "/" + name;
        struct stat st;
        if (::lstat(child.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            out[prefix + name + "/"] = "folder";
            snapshot_into(child, prefix + name + "/", out);
        } else {
            out[prefix + name] = file_digest(child);
        }
    }
    ::closedir(dir);
}

} // namespace

FuzzFolder::FuzzFolder()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/korvid-fuzz-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    path_ = name.data();
}

FuzzFolder::~FuzzFolder() { remove_tree(path_); }

std::string FuzzFolder::write(const std::string &name, const uint8_t *data, size_t size) const
{
    const std::string file = path_ + "/" + name;
    FILE *f = std::fopen(file.c_str(), "wb");
    if (!f || (size > 0 && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
        std::perror(file.c_str());
        std::abort();
    }
    return file;
}

std::map<std::string, std::string> FuzzFolder::snapshot() const
{
    std::map<std::string, std::string> out;
    snapshot_into(path_, "", out);
    return out;
}

void fuzz_check_unchanged(const FuzzFolder &folder, const std::map<std::string, std::string> &before)
{
    const std::map<std::string, std::string> after = folder.snapshot();
    if (after == before)
        return;
    for (const auto &[name, digest] : after)
        if (!before.count(name) || before.at(name) != digest)
            std::fprintf(stderr, "reading changed the folder: %s is %s\n", name.c_str(), digest.c_str());
    for (const auto &[name, digest] : before)
        if (!after.count(name))
            std::fprintf(stderr, "reading changed the folder: %s is gone\n", name.c_str());
    std::abort();
}

void fuzz_read_table(DSTable *table)
{
    const int64_t records = table->numberOfRecords();
    if (records < 0 || records > kFuzzReadRecords)
        return;
    volatile size_t sink = 0;
    for (DSColumn *column : table->sortedColumns()) {
        const uint8_t *mask = nullptr;
        const int64_t mask_length = column->getMissingMask(&mask, 0, 0);
        for (int64_t i = 0; mask && i < mask_length; ++i)
            sink = sink + mask[i];
        if (auto *numeric = dynamic_cast<DSNumericColumn *>(column)) {
            const double *values = nullptr;
            const int64_t n = numeric->getValues(&values);
            for (int64_t i = 0; values && i < n; ++i)
                sink = sink + (values[i] == values[i]);
        } else if (auto *text = dynamic_cast<DSTextColumn *>(column)) {
            const char *const *values = nullptr;
            const int64_t n = text->getTextValues(&values, 0, 0);
            for (int64_t i = 0; values && i < n; ++i)
                if (values[i])
                    sink = sink + std::strlen(values[i]);
        } else if (auto *time = dynamic_cast<DSTimeColumn *>(column)) {
            const double *values = nullptr, *intervals = nullptr;
            const int64_t n = time->getTimeValues(&values, &intervals);
            for (int64_t i = 0; i < n; ++i)
                sink = sink + (values && values[i] == values[i]) + (intervals && intervals[i] > 0);
        }
    }
}

void fuzz_import(const std::string &name, const uint8_t *data, size_t size, const FuzzImporterMaker &make,
                 std::chrono::milliseconds patience)
{
    const DSManagedObjectModel &model = ds_shared_data_model();
    FuzzFolder folder;
    const std::string path = folder.write(name, data, size);
    const auto before = folder.snapshot();
    {
        std::shared_ptr<DSDataImporter> importer = make(path);
        // A source that never ends (an SQLite view that recurses for ever)
        // ends as a user ends it: Cancel sets the abort flag.
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::thread cancel([&] {
            std::unique_lock<std::mutex> lock(mutex);
            if (!finished.wait_for(lock, patience, [&] { return done; }))
                importer->setAsyncAbort(true);
        });
        importer->asyncParseWithManagedObjectModel(&model);
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        finished.notify_one();
        cancel.join();
        for (DSDataTable *table : importer->asyncResult())
            fuzz_read_table(table);
    }
    fuzz_check_unchanged(folder, before);
}
