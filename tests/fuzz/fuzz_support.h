// What the fuzz targets share: a private folder for the file under test, a
// snapshot of that folder (names and digests) to check that reading changed
// nothing, the document model, and reads of every column of a table.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class DSDataImporter;
class DSTable;

// A folder made with mkdtemp (mode 0700), removed with what it holds.
class FuzzFolder {
public:
    FuzzFolder();
    ~FuzzFolder();
    FuzzFolder(const FuzzFolder &) = delete;
    FuzzFolder &operator=(const FuzzFolder &) = delete;
    const std::string &path() const { return path_; }
    // Writes a file of the folder; aborts when it cannot.
    std::string write(const std::string &name, const uint8_t *data, size_t size) const;
    // Name -> size and CRC-32 of every entry, "/" after a folder's name.
    std::map<std::string, std::string> snapshot() const;

private:
    std::string path_;
};


// Reads every column of the table as a view would: values, texts (each one
// to its end), times and missing masks. Tables larger than kFuzzReadRecords
// are only counted: reading them needs memory in proportion, which a
// fuzzing process does not have.
constexpr int64_t kFuzzReadRecords = int64_t(1) << 20;
void fuzz_read_table(DSTable *table);

// Aborts, naming what changed, when the folder differs from its snapshot.
void fuzz_check_unchanged(const FuzzFolder &folder, const std::map<std::string, std::string> &before);

// How long an import runs before it is cancelled, as a user would cancel
// it; well below the fuzzer's time-out, so that only an import that does
// not heed the abort flag times out.
constexpr std::chrono::seconds kFuzzPatience{10};

// Writes the bytes as the file `name` of a private folder, imports it with
// the importer `make` builds for that path (cancelled after kFuzzPatience),
// reads every column of every table made, and aborts when the folder is not
// as it was.
// A target whose format can describe work without end (an SQLite view that
// recurses for ever) passes a shorter patience, so that such inputs do not
// take most of its run.
using FuzzImporterMaker = std::function<std::shared_ptr<DSDataImporter>(const std::string &path)>;
void fuzz_import(const std::string &name, const uint8_t *data, size_t size, const FuzzImporterMaker &make,
                 std::chrono::milliseconds patience = kFuzzPatience);
