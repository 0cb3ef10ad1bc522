// A small reader of Excel 97-2003 workbooks (BIFF8 records in the
// "Workbook" stream of a compound file, read with libgsf): the workbook
// globals (1904 flag, sheets, number formats, cell formats, shared
// strings) and the cells of one sheet, each with its record type, XF
// index, text and number. Every length and index read from the file is
// checked against the bytes that are there.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "DSError.h"

// Record types of the cells.
enum : uint16_t {
    ds_biff_formula = 0x0006,
    ds_biff_mulrk = 0x00BD,
    ds_biff_mulblank = 0x00BE,
    ds_biff_labelsst = 0x00FD,
    ds_biff_blank = 0x0201,
    ds_biff_number = 0x0203,
    ds_biff_label = 0x0204,
    ds_biff_boolerr = 0x0205,
    ds_biff_rk = 0x027E,
};

enum class ds_biff_value { blank, number, boolean, error, text };

struct ds_biff_cell_s {
    uint16_t column = 0;
    uint16_t type = 0; // the record type that held the cell
    uint16_t xf = 0;
    ds_biff_value value = ds_biff_value::blank;
    double number = 0; // a number, or 0/1, or the error code
    std::string text;  // UTF-8, for text values
};

struct ds_biff_row_s {
    uint32_t index = 0;
    std::vector<ds_biff_cell_s> cells; // ascending columns
};

struct ds_biff_sheet_s {
    std::string name;
    uint32_t offset = 0;
    uint8_t kind = 0; // 0 worksheet, 1 macro sheet, 2 chart, 6 module
};

class DSBiffWorkbook {
public:
    // Past this, a workbook stream is not read.
    static constexpr uint64_t kMaximumStreamBytes = uint64_t(1) << 30;

    [[nodiscard]] bool open(const std::string &path, DSError *error);

    bool is1904() const { return is1904_; }
    const std::vector<ds_biff_sheet_s> &sheets() const { return sheets_; }
    const std::map<uint16_t, std::string> &formats() const { return formats_; }
    // The number-format index of each XF record.
    const std::vector<uint16_t> &xfs() const { return xfs_; }
    const std::vector<std::string> &sharedStrings() const { return sst_; }

    // The rows of a worksheet that hold cells, in ascending order, with the
    // last row and column index of the used range (-1 when empty).
    [[nodiscard]] bool readSheet(size_t index, std::vector<ds_biff_row_s> &rows, int64_t *lastRow, int64_t *lastColumn,
                   DSError *error) const;

    // The format string of a cell's XF: the workbook's own, else a
    // built-in one; null when there is none.
    const char *formatOfXF(uint16_t xf) const;

private:
    [[nodiscard]] bool readGlobals(DSError *error);

    std::vector<uint8_t> stream_;
    bool is1904_ = false;
    std::vector<ds_biff_sheet_s> sheets_;
    std::map<uint16_t, std::string> formats_;
    std::vector<uint16_t> xfs_;
    std::vector<std::string> sst_;
};
