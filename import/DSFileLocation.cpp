#include "DSFileLocation.h"

#include <filesystem>

#include "DSTableLink.h"
#include "ds_file_reference.h"
#include "store/DSValue.h"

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
    DSValue reference = ds_file_reference(absolute.lexically_normal().string(), relative);
    if (documentPackage.empty()) {
        link->setTemporary_bookmark_data(reference);
    } else {
        // The document's own reference replaces one made without it.
        link->setSource_bookmark_data(reference);
        link->setTemporary_bookmark_data(DSValue());
    }
    link->setValueForKey("source_url", DSValue());
}

std::string ds_link_file(const DSExternalTableLink *link, const std::string &documentPackage)
{
    if (!link->temporary_file_path().empty())
        return link->temporary_file_path();
    std::string absolute, relative;
    if (ds_read_file_reference(link->temporary_bookmark_data(), &absolute, &relative))
        return absolute;
    return ds_resolve_file_reference(link->source_bookmark_data(), documentPackage);
}

long long ds_effective_row_limit(const DSExternalTableLink *link)
{
    return link->apply_row_limit() ? link->row_limit() : 0;
}
