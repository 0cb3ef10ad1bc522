/*
 * Maps file extensions to type identifiers and back, and answers whether one type falls under
 * another, all from one constant table. Each row names its parent, so conformance is a walk from
 * row to row until a row has no parent.
 */
#include "ds_uniform_type.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// Unused extension slots are null. The first extension is the preferred one, so the order within a
// row matters.
struct Type {
    const char *identifier;
    const char *parent;
    const char *extensions[5];
};

// Every chain ends at public.data.
const Type kTypes[] = {
    {"public.data", nullptr, {}},
    {"public.text", "public.data", {}},
    {"public.plain-text", "public.text", {"txt"}},
    {"public.comma-separated-values-text", "public.text", {"csv"}},
    {"public.tab-separated-values-text", "public.text", {"tsv", "tab"}},
    {"public.json", "public.text", {"json"}},
    {"com.microsoft.excel.xls", "public.data", {"xls"}},
    {"org.openxmlformats.spreadsheetml.sheet", "public.data", {"xlsx", "xlsm"}},
    {"org.quillfen.korvid.sqlite", "public.data", {"sqlite", "sqlite3", "sl3", "db"}},
    {"org.quillfen.korvid.sas7bdat", "public.data", {"sas7bdat"}},
    {"org.quillfen.korvid.sas7bcat", "public.data", {"sas7bcat"}},
    {"org.quillfen.korvid.xport", "public.data", {"xpt"}},
    {"org.quillfen.korvid.rdata", "public.data", {"rdata", "rda", "rds"}},
    {"org.quillfen.korvid.mdb", "public.data", {"mdb"}},
    {"org.quillfen.korvid.accdb", "public.data", {"accdb"}},
    {"org.quillfen.korvid.accdc", "public.data", {"accdc"}},
};

const Type *find(const std::string &identifier)
{
    for (const Type &t : kTypes)
        if (identifier == t.identifier)
            return &t;
    return nullptr;
}

} // namespace

std::string ds_uniform_type_for_extension(const std::string &extension)
{
    std::string ext = extension;
    // Takes the extension without its dot; TAB becomes tab and finds the tab-separated type. The
    // unsigned char keeps tolower from getting a negative value.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const Type &t : kTypes)
        for (const char *e : t.extensions)
            if (e && ext == e)
                return t.identifier;
    return "public.data";
}

bool ds_uniform_type_conforms_to(const std::string &type, const std::string &to)
{
    // For csv text this visits the csv row, public.text, then public.data.
    for (const Type *t = find(type); t; t = t->parent ? find(t->parent) : nullptr)
        if (to == t->identifier)
            return true;
    // Reached with equal names only for a type outside the table, which still conforms to itself.
    return type == to;
}

std::string ds_uniform_type_preferred_extension(const std::string &type)
{
    const Type *t = find(type);
    return t && t->extensions[0] ? std::string(t->extensions[0]) : std::string();
}
