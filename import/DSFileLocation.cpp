#include "DSFileLocation.h"

#include <filesystem>

#include "DSTableLink.h"
#include "store/DSValue.h"

namespace {

const char kMagic[] = "korvid-file-reference";

DSValue encode(const std::string &absolute, const std::string &relative)
{
    std::string bytes = std::string(kMagic) + '\n' + absolute + '\n' + relative;
    return DSValue::data(bytes.data(), bytes.size());
}

bool decode(const DSValue &value, std::string *absolute, std::string *relative)
{
    if (value.kind() != DSValue::Kind::Data)
        return false;
    const DSData &data = value.dataValue();
    std::string bytes(reinterpret_cast<const char *>(data.data()), data.size());
    size_t first = bytes.find('\n');
    if (first == std::string::npos || bytes.compare(0, first, kMagic) != 0)
        return false;
    size_t second = bytes.find('\n', first + 1);
    if (second == std::string::npos)
        return false;
    *absolute = bytes.substr(first + 1, second - first - 1);
    *relative = bytes.substr(second + 1);
    return true;
}

} // namespace

void ds_link_set_file(DSExternalTableLink *link, const std::string &path, const std::string &documentPackage)
{
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec)
        absolute = path;
    std::string relative;
    if (!documentPackage.empty()) {
        std::filesystem::path base = std::filesystem::absolute(documentPackage, ec).parent_path();
        if (!ec)
            relative = absolute.lexically_relative(base).string();
    }
    DSValue reference = encode(absolute.lexically_normal().string(), relative);
    if (documentPackage.empty())
        link->setTemporary_bookmark_data(reference);
    else
        link->setSource_bookmark_data(reference);
    link->setValueForKey("source_url", DSValue());
}

std::string ds_link_file(const DSExternalTableLink *link, const std::string &documentPackage)
{
    std::string absolute, relative;
    if (!link->temporary_file_path().empty())
        return link->temporary_file_path();
    if (decode(link->temporary_bookmark_data(), &absolute, &relative))
        return absolute;
    if (!decode(link->source_bookmark_data(), &absolute, &relative))
        return std::string();
    if (!documentPackage.empty() && !relative.empty()) {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::absolute(documentPackage, ec).parent_path();
        std::filesystem::path candidate = (base / relative).lexically_normal();
        if (!ec && std::filesystem::exists(candidate, ec))
            return candidate.string();
    }
    return absolute;
}

long long ds_effective_row_limit(const DSExternalTableLink *link)
{
    return link->apply_row_limit() ? link->row_limit() : 0;
}
