/*
 * Packs two paths into one data value as three newline-separated parts, a fixed tag, the absolute
 * path and the relative path, and unpacks it again. Resolving reads the value and then picks a
 * path, trying the relative one first, so a linked file that moves together with the document is
 * still found.
 */
#include "ds_file_reference.h"

#include <filesystem>

namespace {
const char kMagic[] = "korvid-file-reference";
} // namespace

DSValue ds_file_reference(const std::string &absolute, const std::string &relative)
{
    std::string bytes = std::string(kMagic) + '\n' + absolute + '\n' + relative;
    return DSValue::data(bytes.data(), bytes.size());
}

bool ds_read_file_reference(const DSValue &value, std::string *absolute, std::string *relative)
{
    if (value.kind() != DSValue::Kind::Data)
        return false;
    const DSData &data = value.dataValue();
    std::string bytes(reinterpret_cast<const char *>(data.data()), data.size());
    size_t first = bytes.find('\n');
    // The whole first line must equal the tag; a longer or shorter one fails, and the outputs stay
    // untouched.
    if (first == std::string::npos || bytes.compare(0, first, kMagic) != 0)
        return false;
    size_t second = bytes.find('\n', first + 1);
    if (second == std::string::npos)
        return false;
    *absolute = bytes.substr(first + 1, second - first - 1);
    *relative = bytes.substr(second + 1);
    return true;
}

std::string ds_resolve_file_reference(const DSValue &value, const std::string &documentPackage)
{
    std::string absolute, relative;
    if (!ds_read_file_reference(value, &absolute, &relative))
        return std::string();
    if (!documentPackage.empty() && !relative.empty()) {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::absolute(documentPackage, ec).parent_path();
        // Folds the dots by text alone: folder /w/p with ../d/a.csv gives /w/d/a.csv.
        std::filesystem::path candidate = (base / relative).lexically_normal();
        if (!ec && std::filesystem::exists(candidate, ec))
            return candidate.string();
    }
    return absolute;
}
