/*
 * Finds entries in a zip archive through minizip and inflates them, into a string or piece by
 * piece into a callback. The calls build on one another: open, then locate, which leaves the
 * entry's name and two stated sizes in the object, then readCurrent, which works on the entry
 * located last. Size limits are applied before inflating starts, and the real byte count is
 * checked while it runs.
 */
#include "DSZipArchive.h"

#include "DSImportError.h"

#include <algorithm>
#include <filesystem>

#include <minizip/unzip.h>

namespace {

std::string file_name(const std::string &path) { return std::filesystem::path(path).filename().string(); }

} // namespace

bool DSZipArchive::open(const std::string &path, DSError *error)
{
    // An object can be opened again; if this attempt fails it is left closed, not still holding
    // the earlier archive.
    close();
    name_ = file_name(path);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        ds_set_error(error, DSImportError::ReadFailed, "The file “" + name_ + "” couldn’t be opened because there is no such file.");
        return false;
    }
    file_ = unzOpen64(path.c_str());
    if (!file_) {
        ds_set_error(error, DSImportError::ReadFailed, "“" + name_ + "” is not a zip archive, or the archive is damaged.");
        return false;
    }
    return true;
}

void DSZipArchive::close()
{
    if (file_)
        unzClose(static_cast<unzFile>(file_));
    file_ = nullptr;
    length_ = compressed_ = 0;
}

DSZipArchive::Located DSZipArchive::locate(const std::string &name, DSError *error)
{
    // Cleared first so that a failed search does not leave the previous entry's sizes behind.
    length_ = compressed_ = 0;
    entry_ = name;
    if (!file_) {
        ds_set_error(error, DSImportError::ReadFailed, "The zip archive is not open.");
        return Located::Failed;
    }
    // The 1 asks for a case-sensitive match. A name the archive lacks is an answer, not a failure,
    // and leaves error untouched.
    const int rc = unzLocateFile(static_cast<unzFile>(file_), name.c_str(), 1);
    if (rc == UNZ_END_OF_LIST_OF_FILE)
        return Located::NotFound;
    unz_file_info64 info;
    if (rc != UNZ_OK ||
        unzGetCurrentFileInfo64(static_cast<unzFile>(file_), &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        ds_set_error(error, DSImportError::ReadFailed, "Error reading “" + name + "” in the zip archive “" + name_ + "”.");
        return Located::Failed;
    }
    length_ = info.uncompressed_size;
    compressed_ = info.compressed_size;
    return Located::Found;
}

bool DSZipArchive::readCurrent(const std::function<bool(const char *, size_t)> &sink, DSError *error)
{
    auto *file = static_cast<unzFile>(file_);
    const std::string where = "“" + entry_ + "” in the zip archive “" + name_ + "”";
    // A compressed size of 0 is taken as 1 to avoid dividing by zero. With the default limits, 64
    // MiB packed into 256 KiB is 256 times and refused, while 10 MiB from 1 KiB passes, being
    // under the floor.
    if (length_ > maximum_bytes_ ||
        (length_ > ratio_floor_ && length_ / std::max<uint64_t>(compressed_, 1) > maximum_ratio_)) {
        ds_set_error(error, DSImportError::EntryTooLarge, "The entry " + where + " is too large to be read.");
        return false;
    }
    if (unzOpenCurrentFile(file) != UNZ_OK) {
        ds_set_error(error, DSImportError::ReadFailed, "Error reading " + where + ".");
        return false;
    }
    // The stated length is checked against the bytes that really come out.
    std::string chunk(size_t(1) << 20, '\0');
    uint64_t total = 0;
    bool ok = true, stopped = false;
    for (;;) {
        const int n = unzReadCurrentFile(file, chunk.data(), static_cast<unsigned>(chunk.size()));
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        total += static_cast<uint64_t>(n);
        // Tested before the sink is called, so the sink does not receive bytes beyond the stated
        // length.
        if (total > length_) {
            ok = false;
            break;
        }
        if (!sink(chunk.data(), static_cast<size_t>(n))) {
            stopped = true;
            break;
        }
    }
    // Closed on each way out of the loop and before the verdict, because minizip reports a
    // checksum mismatch here.
    const int closed = unzCloseCurrentFile(file);
    if (stopped)
        return true;
    if (!ok || closed != UNZ_OK || total != length_) {
        ds_set_error(error, DSImportError::ReadFailed, "Error reading " + where + ": the archive is damaged.");
        return false;
    }
    return true;
}

bool DSZipArchive::readCurrent(std::string &contents, DSError *error)
{
    contents.clear();
    std::string bytes;
    const bool ok = readCurrent(
        [&](const char *data, size_t n) {
            // Memory is reserved at the first piece, so an entry refused for its size costs none.
            if (bytes.empty())
                bytes.reserve(static_cast<size_t>(std::min<uint64_t>(length_, maximum_bytes_)));
            bytes.append(data, n);
            return true;
        },
        error);
    // On failure contents stays empty; a partly read entry is dropped with bytes.
    if (ok)
        contents = std::move(bytes);
    return ok;
}

DSZipArchive::Located DSZipArchive::read(const std::string &name, std::string &contents, DSError *error)
{
    const Located located = locate(name, error);
    if (located != Located::Found)
        return located;
    return readCurrent(contents, error) ? Located::Found : Located::Failed;
}
