#include "ds_biff_workbook.h"

#include <cstring>
#include <mutex>

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-utils.h>

#include "DSImportError.h"
#include "ds_excel_builtin_formats.h"

namespace {

constexpr uint16_t kBOF = 0x0809;
constexpr uint16_t kEOF = 0x000A;
constexpr uint16_t kContinue = 0x003C;
constexpr uint16_t kDateMode = 0x0022;
constexpr uint16_t kBoundSheet = 0x0085;
constexpr uint16_t kFormat = 0x041E;
constexpr uint16_t kXF = 0x00E0;
constexpr uint16_t kSST = 0x00FC;
constexpr uint16_t kDimensions = 0x0200;
constexpr uint16_t kString = 0x0207;
constexpr uint16_t kSharedFormula = 0x04BC;
constexpr uint16_t kArray = 0x0221;
constexpr uint16_t kTable = 0x0236;
constexpr uint16_t kBIFF8 = 0x0600;
// Rows and columns of a BIFF8 sheet.
constexpr uint32_t kMaximumRows = 65536;
constexpr uint32_t kMaximumColumns = 256;

const char kCutShort[] = "the workbook stream is cut short";

uint16_t u16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t u32(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
double f64(const uint8_t *p)
{
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | p[i];
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

double rk_value(uint32_t rk)
{
    double value;
    if (rk & 0x02) {
        value = static_cast<double>(static_cast<int32_t>(rk) >> 2);
    } else {
        const uint64_t bits = static_cast<uint64_t>(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&value, &bits, sizeof value);
    }
    return (rk & 0x01) ? value / 100 : value;
}

void append_utf8(std::string &out, uint32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

struct Record {
    uint16_t type;
    const uint8_t *data;
    uint16_t length;
};

// Walks the records of the stream from an offset; every record must lie
// whole inside the stream.
class Records {
public:
    Records(const std::vector<uint8_t> &stream, size_t offset) : s_(stream), at_(offset) {}
    // False at the end of the stream (bad set when a record is cut).
    bool next(Record &r)
    {
        if (at_ + 4 > s_.size()) {
            bad = at_ != s_.size();
            return false;
        }
        r.type = u16(&s_[at_]);
        r.length = u16(&s_[at_ + 2]);
        if (at_ + 4 + r.length > s_.size()) {
            bad = true;
            return false;
        }
        r.data = s_.data() + at_ + 4;
        at_ += 4 + r.length;
        return true;
    }
    bool peekContinue() const { return at_ + 4 <= s_.size() && u16(&s_[at_]) == kContinue; }
    bool bad = false;

private:
    const std::vector<uint8_t> &s_;
    size_t at_;
};

// Reads across a record and its CONTINUE records. A string's characters
// may break at a record boundary, where a new option byte says whether
// the rest is one byte or two a character.
class Segments {
public:
    void add(const uint8_t *data, size_t length) { segs_.push_back({data, length}); }
    bool u8(uint8_t &v)
    {
        if (!settle())
            return false;
        v = segs_[i_].first[pos_++];
        return true;
    }
    bool u16(uint16_t &v)
    {
        uint8_t a, b;
        if (!u8(a) || !u8(b))
            return false;
        v = static_cast<uint16_t>(a | (b << 8));
        return true;
    }
    bool u32(uint32_t &v)
    {
        uint16_t a, b;
        if (!u16(a) || !u16(b))
            return false;
        v = a | (static_cast<uint32_t>(b) << 16);
        return true;
    }
    bool skip(uint64_t n)
    {
        while (n > 0) {
            if (!settle())
                return false;
            const size_t take = static_cast<size_t>(std::min<uint64_t>(n, segs_[i_].second - pos_));
            pos_ += take;
            n -= take;
        }
        return true;
    }
    // cch characters, the first run in the given width.
    bool chars(uint32_t cch, bool wide, std::string &out)
    {
        uint32_t pending_high = 0;
        while (cch > 0) {
            if (pos_ >= segs_[i_].second) {
                // The characters go on in the next record, after an option byte.
                if (i_ + 1 >= segs_.size())
                    return false;
                ++i_;
                pos_ = 0;
                uint8_t flags;
                if (!u8(flags))
                    return false;
                wide = flags & 0x01;
            }
            const uint8_t *p = segs_[i_].first;
            if (wide) {
                if (pos_ + 2 > segs_[i_].second)
                    return false;
                const uint32_t c = ::u16(p + pos_);
                pos_ += 2;
                if (c >= 0xD800 && c < 0xDC00) {
                    pending_high = c;
                } else if (c >= 0xDC00 && c < 0xE000 && pending_high) {
                    append_utf8(out, 0x10000 + ((pending_high - 0xD800) << 10) + (c - 0xDC00));
                    pending_high = 0;
                } else {
                    if (pending_high)
                        append_utf8(out, 0xFFFD);
                    pending_high = 0;
                    append_utf8(out, (c >= 0xDC00 && c < 0xE000) ? 0xFFFD : c);
                }
            } else {
                append_utf8(out, p[pos_++]);
            }
            --cch;
        }
        if (pending_high)
            append_utf8(out, 0xFFFD);
        return true;
    }
    // An XLUnicodeRichExtendedString (shared strings) or, without rich and
    // extended parts, an XLUnicodeString.
    bool unicodeString(std::string &out, bool shortLength = false)
    {
        uint16_t cch = 0;
        uint8_t flags = 0;
        if (shortLength) {
            uint8_t c8;
            if (!u8(c8))
                return false;
            cch = c8;
        } else if (!u16(cch)) {
            return false;
        }
        if (!u8(flags))
            return false;
        uint16_t runs = 0;
        uint32_t ext = 0;
        if ((flags & 0x08) && !u16(runs))
            return false;
        if ((flags & 0x04) && !u32(ext))
            return false;
        out.clear();
        if (!chars(cch, flags & 0x01, out))
            return false;
        return skip(4ull * runs) && skip(ext);
    }

private:
    // Moves past exhausted segments; false at the end of all of them.
    bool settle()
    {
        while (i_ < segs_.size() && pos_ >= segs_[i_].second) {
            ++i_;
            pos_ = 0;
        }
        return i_ < segs_.size();
    }
    std::vector<std::pair<const uint8_t *, size_t>> segs_;
    size_t i_ = 0, pos_ = 0;
};

void init_gsf()
{
    static std::once_flag once;
    std::call_once(once, [] {
        gsf_init();
        // A damaged compound file makes libgsf complain on stderr before it
        // fails; the failure itself reaches the user as an error.
        g_log_set_handler("libgsf:msole", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
                          [](const gchar *, GLogLevelFlags, const gchar *, gpointer) {}, nullptr);
    });
}

bool fail(DSError *error, const std::string &message, DSImportError code = DSImportError::ReadFailed)
{
    ds_set_error(error, code, message);
    return false;
}

} // namespace

bool DSBiffWorkbook::open(const std::string &path, DSError *error)
{
    init_gsf();
    GError *gerr = nullptr;
    GsfInput *input = gsf_input_stdio_new(path.c_str(), &gerr);
    if (!input) {
        const std::string message = gerr && gerr->message ? gerr->message : "cannot open the file";
        if (gerr)
            g_error_free(gerr);
        return fail(error, message);
    }
    GsfInfile *infile = gsf_infile_msole_new(input, &gerr);
    g_object_unref(input);
    if (!infile) {
        if (gerr)
            g_error_free(gerr);
        return fail(error, "not an Excel 97-2003 workbook (no compound document)");
    }
    GsfInput *stream = gsf_infile_child_by_name(infile, "Workbook");
    if (!stream) {
        // The child found is a reference of ours, released at once.
        GsfInput *book = gsf_infile_child_by_name(infile, "Book");
        const bool old = book != nullptr;
        if (book)
            g_object_unref(book);
        g_object_unref(infile);
        return fail(error, old ? "workbooks of Excel 5 and 95 are not read; save it as Excel 97-2003"
                               : "the compound document holds no workbook stream");
    }
    const gsf_off_t size = gsf_input_size(stream);
    bool ok = size >= 0 && static_cast<uint64_t>(size) <= kMaximumStreamBytes;
    if (ok) {
        stream_.resize(static_cast<size_t>(size));
        size_t at = 0;
        while (ok && at < stream_.size()) {
            const size_t n = std::min<size_t>(stream_.size() - at, 1 << 20);
            ok = gsf_input_read(stream, n, stream_.data() + at) != nullptr;
            at += n;
        }
    }
    g_object_unref(stream);
    g_object_unref(infile);
    if (!ok) {
        stream_.clear();
        return fail(error, size > 0 && static_cast<uint64_t>(size) > kMaximumStreamBytes
                               ? "the workbook stream is too large"
                               : kCutShort);
    }
    return readGlobals(error);
}

bool DSBiffWorkbook::readGlobals(DSError *error)
{
    Records records(stream_, 0);
    Record r;
    if (!records.next(r) || r.type != kBOF || r.length < 4)
        return fail(error, "not an Excel 97-2003 workbook (no BOF record)");
    if (u16(r.data) != kBIFF8)
        return fail(error, "only Excel 97-2003 (BIFF8) workbooks are read");
    bool ended = false;
    while (!ended && records.next(r)) {
        switch (r.type) {
        case kEOF:
            ended = true;
            break;
        case kDateMode:
            if (r.length >= 2)
                is1904_ = u16(r.data) == 1;
            break;
        case kBoundSheet: {
            if (r.length < 8)
                return fail(error, "a sheet record is cut short");
            Segments s;
            s.add(r.data + 6, r.length - 6u);
            ds_biff_sheet_s sheet;
            sheet.offset = u32(r.data);
            sheet.kind = r.data[5];
            if (!s.unicodeString(sheet.name, true))
                return fail(error, "a sheet name is cut short");
            sheets_.push_back(std::move(sheet));
            break;
        }
        case kFormat: {
            if (r.length < 5)
                return fail(error, "a number format record is cut short");
            Segments s;
            s.add(r.data + 2, r.length - 2u);
            std::string code;
            if (!s.unicodeString(code))
                return fail(error, "a number format is cut short");
            formats_[u16(r.data)] = code;
            break;
        }
        case kXF:
            if (r.length < 4)
                return fail(error, "a cell format record is cut short");
            xfs_.push_back(u16(r.data + 2));
            break;
        case kSST: {
            if (r.length < 8)
                return fail(error, "the shared strings are cut short");
            const uint32_t unique = u32(r.data + 4);
            Segments s;
            s.add(r.data + 8, r.length - 8u);
            Record c;
            while (records.peekContinue() && records.next(c))
                s.add(c.data, c.length);
            // The count comes from the file: no more room than the bytes
            // could hold (three bytes a string at the least).
            sst_.reserve(std::min<size_t>(unique, stream_.size() / 3));
            for (uint32_t i = 0; i < unique; ++i) {
                std::string text;
                if (!s.unicodeString(text))
                    return fail(error, "the shared strings are cut short");
                sst_.push_back(std::move(text));
            }
            break;
        }
        default:
            break;
        }
    }
    if (records.bad || !ended)
        return fail(error, kCutShort);
    for (const ds_biff_sheet_s &sheet : sheets_)
        if (sheet.offset >= stream_.size())
            return fail(error, "the sheet “" + sheet.name + "” lies past the end of the workbook stream");
    return true;
}

const char *DSBiffWorkbook::formatOfXF(uint16_t xf) const
{
    if (xfs_.empty() || xf >= xfs_.size())
        return nullptr;
    const uint16_t index = xfs_[xf];
    const auto found = formats_.find(index);
    if (found != formats_.end())
        return found->second.c_str();
    if (index < ds_excel_builtin_format_count)
        return ds_excel_builtin_formats[index];
    return nullptr;
}

bool DSBiffWorkbook::readSheet(size_t index, std::vector<ds_biff_row_s> &rows, int64_t *lastRow,
                               int64_t *lastColumn, DSError *error) const
{
    rows.clear();
    *lastRow = *lastColumn = -1;
    if (index >= sheets_.size())
        return fail(error, "no such sheet");
    Records records(stream_, sheets_[index].offset);
    Record r;
    if (!records.next(r) || r.type != kBOF || r.length < 4 || u16(r.data) != kBIFF8)
        return fail(error, "the sheet does not start with a BOF record");
    if (u16(r.data + 2) != 0x0010)
        return true; // a chart, macro or module sheet holds no cells

    std::map<uint32_t, std::vector<ds_biff_cell_s>> cells;
    int64_t dim_rows = 0, dim_cols = 0;
    ds_biff_cell_s *pending_string = nullptr;
    const auto add = [&](uint32_t row, uint32_t column, uint16_t type, uint16_t xf) -> ds_biff_cell_s * {
        if (row >= kMaximumRows || column >= kMaximumColumns) {
            ds_set_error(error, DSImportError::IndexOutOfRange, "a cell lies outside the sheet");
            return nullptr;
        }
        if (xf >= xfs_.size()) {
            ds_set_error(error, DSImportError::IndexOutOfRange,
                         "cell format " + std::to_string(xf) + " is out of range: the workbook has " +
                             std::to_string(xfs_.size()));
            return nullptr;
        }
        std::vector<ds_biff_cell_s> &row_cells = cells[row];
        ds_biff_cell_s cell;
        cell.column = static_cast<uint16_t>(column);
        cell.type = type;
        cell.xf = xf;
        // A later record for the same cell replaces an earlier one.
        if (!row_cells.empty() && row_cells.back().column >= column) {
            for (size_t i = 0; i < row_cells.size(); ++i) {
                if (row_cells[i].column == column) {
                    row_cells[i] = cell;
                    return row_cells.data() + i;
                }
                if (row_cells[i].column > column) {
                    row_cells.insert(row_cells.begin() + static_cast<std::ptrdiff_t>(i), cell);
                    return row_cells.data() + i;
                }
            }
        }
        row_cells.push_back(cell);
        return &row_cells.back();
    };
#define NEED(n)                                                                                                    \
    if (r.length < (n))                                                                                            \
        return fail(error, "a cell record is cut short");
    bool ended = false;
    while (!ended && records.next(r)) {
        // A formula's text follows it in a STRING record, after the record
        // of the shared, array or table formula it belongs to.
        if (r.type != kString && r.type != kContinue && r.type != kSharedFormula && r.type != kArray &&
            r.type != kTable)
            pending_string = nullptr;
        const uint8_t *d = r.data;
        ds_biff_cell_s *cell = nullptr;
        switch (r.type) {
        case kEOF:
            ended = true;
            break;
        case kDimensions:
            if (r.length >= 14) {
                dim_rows = std::min<int64_t>(u32(d + 4), kMaximumRows);
                dim_cols = std::min<int64_t>(u16(d + 10), kMaximumColumns);
            }
            break;
        case ds_biff_number:
            NEED(14);
            if (!(cell = add(u16(d), u16(d + 2), r.type, u16(d + 4))))
                return false;
            cell->value = ds_biff_value::number;
            cell->number = f64(d + 6);
            break;
        case ds_biff_rk:
            NEED(10);
            if (!(cell = add(u16(d), u16(d + 2), r.type, u16(d + 4))))
                return false;
            cell->value = ds_biff_value::number;
            cell->number = rk_value(u32(d + 6));
            break;
        case ds_biff_mulrk: {
            NEED(6);
            const uint16_t row = u16(d), first = u16(d + 2);
            const size_t n = (r.length - 6u) / 6u;
            if (r.length != 6 + 6 * n || (n > 0 && u16(d + r.length - 2) != first + n - 1))
                return fail(error, "a cell record is cut short");
            for (size_t i = 0; i < n; ++i) {
                if (!(cell = add(row, static_cast<uint32_t>(first + i), r.type, u16(d + 4 + 6 * i))))
                    return false;
                cell->value = ds_biff_value::number;
                cell->number = rk_value(u32(d + 6 + 6 * i));
            }
            break;
        }
        case ds_biff_blank:
            NEED(6);
            if (!add(u16(d), u16(d + 2), r.type, u16(d + 4)))
                return false;
            break;
        case ds_biff_mulblank: {
            NEED(6);
            const uint16_t row = u16(d), first = u16(d + 2);
            const size_t n = (r.length - 6u) / 2u;
            if (r.length != 6 + 2 * n)
                return fail(error, "a cell record is cut short");
            for (size_t i = 0; i < n; ++i)
                if (!add(row, static_cast<uint32_t>(first + i), ds_biff_blank, u16(d + 4 + 2 * i)))
                    return false;
            break;
        }
        case ds_biff_labelsst: {
            NEED(10);
            const uint32_t sst = u32(d + 6);
            if (sst >= sst_.size())
                return fail(error, "shared string " + std::to_string(sst) + " is out of range: the workbook has " +
                                       std::to_string(sst_.size()),
                            DSImportError::IndexOutOfRange);
            if (!(cell = add(u16(d), u16(d + 2), r.type, u16(d + 4))))
                return false;
            cell->value = ds_biff_value::text;
            cell->text = sst_[sst];
            break;
        }
        case ds_biff_label: {
            NEED(9);
            if (!(cell = add(u16(d), u16(d + 2), r.type, u16(d + 4))))
                return false;
            Segments s;
            s.add(d + 6, r.length - 6u);
            if (!s.unicodeString(cell->text))
                return fail(error, "a text cell is cut short");
            cell->value = ds_biff_value::text;
            break;
        }
        case ds_biff_boolerr:
            NEED(8);
            if (!(cell = add(u16(d), u16(d + 2), r.type, u16(d + 4))))
                return false;
            cell->value = d[7] ? ds_biff_value::error : ds_biff_value::boolean;
            cell->number = d[6];
            break;
        case ds_biff_formula:
            NEED(20);
            if (!(cell = add(u16(d), u16(d + 2), r.type, u16(d + 4))))
                return false;
            if (u16(d + 12) != 0xFFFF) {
                cell->value = ds_biff_value::number;
                cell->number = f64(d + 6);
            } else if (d[6] == 0) {
                // The text follows in a STRING record.
                cell->value = ds_biff_value::text;
                pending_string = cell;
            } else if (d[6] == 1) {
                cell->value = ds_biff_value::boolean;
                cell->number = d[8] ? 1 : 0;
            } else if (d[6] == 2) {
                cell->value = ds_biff_value::error;
                cell->number = d[8];
            } else {
                cell->value = ds_biff_value::text;
            }
            break;
        case kString: {
            if (!pending_string)
                break;
            Segments s;
            s.add(d, r.length);
            Record c;
            while (records.peekContinue() && records.next(c))
                s.add(c.data, c.length);
            if (!s.unicodeString(pending_string->text))
                return fail(error, "a formula's text is cut short");
            pending_string = nullptr;
            break;
        }
        default:
            break;
        }
    }
#undef NEED
    if (records.bad || !ended)
        return fail(error, kCutShort);
    int64_t last_row = dim_rows - 1, last_col = dim_cols - 1;
    rows.reserve(cells.size());
    for (auto &[row, row_cells] : cells) {
        last_row = std::max<int64_t>(last_row, row);
        if (!row_cells.empty())
            last_col = std::max<int64_t>(last_col, row_cells.back().column);
        rows.push_back(ds_biff_row_s{row, std::move(row_cells)});
    }
    *lastRow = last_row;
    *lastColumn = last_col;
    return true;
}
