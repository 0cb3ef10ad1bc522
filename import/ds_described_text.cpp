#include "ds_described_text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "DSDataImporterCSV.h"
#include "DSImportError.h"
#include "DSNumericColumn.h"
#include "ds_parse_commands.h"
#include "ds_parse_stata_dct.h"

namespace {

const char kProductName[] = "Korvid";

std::string extension_as_written(const std::string &path)
{
    std::string ext = std::filesystem::path(path).extension().string();
    if (!ext.empty() && ext[0] == '.')
        ext.erase(0, 1);
    return ext;
}

std::string lower(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct Builder {
    ds_stata_dct_s *schema = nullptr;
    bool out_of_memory = false;

    ds_stata_dct_entry_s *find(const char *name)
    {
        for (int32_t i = 0; i < schema->entry_count; ++i)
            if (std::strcmp(schema->entries[i].name, name) == 0)
                return &schema->entries[i];
        return nullptr;
    }
    ds_stata_dct_entry_s *append(const char *name)
    {
        ds_stata_dct_entry_s *entry = ds_stata_dct_append_entry(schema);
        if (!entry) {
            out_of_memory = true;
            return nullptr;
        }
        ds_stata_dct_copy_text(entry->name, sizeof entry->name, name, static_cast<int64_t>(std::strlen(name)));
        return entry;
    }
};

void on_setting(int32_t which, int64_t value, void *ctx)
{
    Builder &b = *static_cast<Builder *>(ctx);
    if (which == DS_COMMANDS_SETTING_FIRST_LINE)
        b.schema->first_line = static_cast<int32_t>(std::clamp<int64_t>(value, 0, INT32_MAX));
    else if (which == DS_COMMANDS_SETTING_DELIMITER)
        b.schema->delimiter = static_cast<char>(value & 0xFF);
}

int32_t on_spss_variable(const char *name, int64_t row, int64_t start, int64_t width, int32_t type,
                         int32_t decimals, void *ctx)
{
    Builder &b = *static_cast<Builder *>(ctx);
    ds_stata_dct_entry_s *entry = b.append(name);
    if (!entry)
        return 1;
    entry->row = static_cast<int32_t>(row);
    entry->offset = static_cast<int32_t>(start);
    entry->width = static_cast<int32_t>(width);
    entry->type = type;
    entry->implied_decimals = std::max(decimals, 0);
    return 0;
}

int32_t on_sas_variable(const char *name, int64_t row, int64_t start, int64_t width, int32_t type,
                        int32_t decimals, void *ctx)
{
    Builder &b = *static_cast<Builder *>(ctx);
    ds_stata_dct_entry_s *entry = b.find(name);
    if (!entry && !(entry = b.append(name)))
        return 1;
    if (row != -1) {
        entry->row = static_cast<int32_t>(row);
        entry->offset = static_cast<int32_t>(start);
    }
    if (width != 0)
        entry->width = static_cast<int32_t>(width);
    if (type != -1)
        entry->type = type;
    if (decimals != -1)
        entry->implied_decimals = decimals;
    entry->decimal_char = '.';
    return 0;
}

void on_label(const char *name, const char *label, void *ctx, bool appendMissing)
{
    Builder &b = *static_cast<Builder *>(ctx);
    ds_stata_dct_entry_s *entry = b.find(name);
    if (!entry && appendMissing)
        entry = b.append(name);
    if (entry)
        ds_stata_dct_copy_text(entry->label, sizeof entry->label, label, static_cast<int64_t>(std::strlen(label)));
}
void on_spss_label(const char *name, const char *label, void *ctx) { on_label(name, label, ctx, false); }
void on_sas_label(const char *name, const char *label, void *ctx) { on_label(name, label, ctx, true); }

struct Labels {
    std::map<std::string, DSValue::Dictionary> sets;
    std::map<std::string, std::string> formats; // variable -> format (lower case)
    bool lower_names = false;
};

void on_value_label(const char *name, const void *value, int32_t type, const char *label, void *ctx)
{
    Labels &l = *static_cast<Labels *>(ctx);
    std::string key;
    if (type == 5) {
        const double v = *static_cast<const double *>(value);
        // The system-missing value has no key to label.
        if (std::isnan(v))
            return;
        key = DSNumericColumn::labelKey(v);
    } else {
        key = static_cast<const char *>(value);
        while (!key.empty() && key.back() == ' ')
            key.pop_back();
    }
    l.sets[l.lower_names ? lower(name) : name][key] = DSValue::string(label);
}

void on_format(const char *variable, const char *format, void *ctx)
{
    static_cast<Labels *>(ctx)->formats[variable] = lower(format);
}

} // namespace

std::optional<std::string> ds_read_describing_file(const std::string &path, DSError *error)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) {
        const int code = errno;
        ds_set_error(error, ds_make_posix_error(code ? code : EIO, "The file “" + std::filesystem::path(path).filename().string() + "” couldn’t be opened: " +
                         std::strerror(code) + "."));
        return std::nullopt;
    }
    skipByteOrderMark(file.get());
    std::string bytes;
    char buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
        bytes.append(buffer, n);
    if (std::ferror(file.get())) {
        ds_set_error(error, DSImportError::ReadFailed,
                     "The file “" + std::filesystem::path(path).filename().string() + "” couldn’t be read.");
        return std::nullopt;
    }
    return bytes;
}

DSDescribingFileKind ds_describing_file_kind(const std::string &path)
{
    const std::string ext = lower(extension_as_written(path));
    if (ext == "dct")
        return DSDescribingFileKind::StataDictionary;
    if (ext == "sps")
        return DSDescribingFileKind::SPSSCommands;
    if (ext == "sas")
        return DSDescribingFileKind::SASCommands;
    return DSDescribingFileKind::None;
}

ds_stata_dct_s *ds_layout_from_describing_file(const std::string &path, DSError *error)
{
    const DSDescribingFileKind kind = ds_describing_file_kind(path);
    if (kind == DSDescribingFileKind::None) {
        ds_set_error(error, DSImportError::UnknownFormat, "The file “" + std::filesystem::path(path).filename().string() +
                                   "” is no Stata dictionary or SPSS or SAS command file.");
        return nullptr;
    }
    std::optional<std::string> text = ds_read_describing_file(path, error);
    if (!text)
        return nullptr;
    int32_t line = 0;
    if (kind == DSDescribingFileKind::StataDictionary) {
        ds_stata_dct_s *schema = ds_parse_stata_dct(text->data(), text->size(), &line);
        if (!schema)
            ds_set_error(error, DSImportError::DescriptionSyntax, "Failed to parse .dct file. Error on line " + std::to_string(line) +
                                       ". Please contact " + kProductName + " support for help.");
        return schema;
    }
    Builder b;
    b.schema = ds_stata_dct_new();
    if (!b.schema) {
        ds_set_error(error, DSImportError::OutOfMemory, "Not enough memory to read the commands.");
        return nullptr;
    }
    const int32_t result =
        kind == DSDescribingFileKind::SPSSCommands
            ? ds_parse_spss_commands(text->data(), text->size(), &b, on_setting, on_spss_variable, on_spss_label,
                                     nullptr, &line)
            : ds_parse_sas_commands(text->data(), text->size(), &b, on_setting, on_sas_variable, on_sas_label,
                                    nullptr, nullptr, &line);
    if (result != 0 || b.out_of_memory) {
        ds_stata_dct_free(b.schema);
        if (b.out_of_memory)
            ds_set_error(error, DSImportError::OutOfMemory, "Not enough memory to read the commands.");
        else
            ds_set_error(error, DSImportError::DescriptionSyntax, "Failed to parse ." + extension_as_written(path) + " file. Error on line #" +
                                       std::to_string(line) + ". Please contact " + kProductName +
                                       " support for help.");
        return nullptr;
    }
    if (b.schema->entry_count == 0) {
        ds_stata_dct_free(b.schema);
        ds_set_error(error, DSImportError::NoVariables, "The commands of “" + std::filesystem::path(path).filename().string() +
                                   "” describe no variables.");
        return nullptr;
    }
    int32_t rows = 0;
    for (int32_t i = 0; i < b.schema->entry_count; ++i)
        rows = std::max(rows, b.schema->entries[i].row + 1);
    b.schema->rows_per_observation = std::max(rows, 1);
    if (const char *problem = b.schema->delimiter == 0 ? ds_stata_dct_check(b.schema) : nullptr) {
        ds_stata_dct_free(b.schema);
        ds_set_error(error, DSImportError::LayoutInvalid, std::string("The commands describe no data that can be read: ") + problem);
        return nullptr;
    }
    return b.schema;
}

std::optional<DSValue::Dictionary> ds_value_labels_from_describing_file(const std::string &path, DSError *error)
{
    const DSDescribingFileKind kind = ds_describing_file_kind(path);
    if (kind == DSDescribingFileKind::StataDictionary || kind == DSDescribingFileKind::None)
        return DSValue::Dictionary{};
    std::optional<std::string> text = ds_read_describing_file(path, error);
    if (!text)
        return std::nullopt;
    Labels labels;
    DSValue::Dictionary out;
    // What the commands gave is kept even when a parse stopped early.
    if (kind == DSDescribingFileKind::SPSSCommands) {
        ds_parse_spss_commands(text->data(), text->size(), &labels, nullptr, nullptr, nullptr, on_value_label,
                               nullptr);
        for (auto &[name, set] : labels.sets)
            out[name] = DSValue::dictionary(std::move(set));
        return out;
    }
    labels.lower_names = true;
    ds_parse_sas_commands(text->data(), text->size(), &labels, nullptr, nullptr, nullptr, on_value_label, nullptr,
                          nullptr);
    ds_parse_sas_commands(text->data(), text->size(), &labels, nullptr, nullptr, nullptr, nullptr, on_format,
                          nullptr);
    // One set per format, shared by every variable that takes it.
    std::map<std::string, DSValue> sets;
    for (auto &[format, set] : labels.sets)
        sets.emplace(format, DSValue::dictionary(std::move(set)));
    for (const auto &[variable, format] : labels.formats) {
        auto it = sets.find(format);
        if (it != sets.end())
            out[variable] = it->second;
    }
    return out;
}
