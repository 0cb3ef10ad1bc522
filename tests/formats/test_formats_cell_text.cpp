// The number of a typed cell text: the cell format's reader, then the
// locale's decimal numbers, then the C form; the empty text clears, a text
// that is no number is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "DSNumberFormatterICU.h"
#include "ds_cell_text.h"

namespace {

std::unique_ptr<DSNumberFormatterICU> decimal_in(const char *locale)
{
    auto f = std::make_unique<DSNumberFormatterICU>();
    f->setLocaleIdentifier(locale);
    f->setNumberStyle(1);
    f->setUsesGroupingSeparator(true);
    f->setMaximumFractionDigits(3);
    return f;
}

TEST(CellText, ReaderThenLocaleThenCForm)
{
    // A reader of percentages written with a trailing "%".
    const DSCellTextReader percent = [](std::string_view text) -> std::optional<double> {
        if (text.size() < 2 || text.back() != '%')
            return std::nullopt;
        const double v = ds_scan_cell_double(text.substr(0, text.size() - 1));
        return std::isnan(v) ? std::nullopt : std::optional<double>(v / 100);
    };
    const auto en = decimal_in("en_US");
    const auto de = decimal_in("de_DE");
    const double none = -999; // no value: the text is refused
    const struct {
        const char *text;
        const DSCellTextReader *reader;
        const DSNumberFormatterICU *decimal;
        double want; // NaN: cleared
    } cases[] = {
        {"50%", &percent, en.get(), 0.5},
        {"0.001", &percent, en.get(), 0.001},
        {"1,234.5", nullptr, en.get(), 1234.5},
        {"1.234,5", nullptr, de.get(), 1234.5},
        {"0,001", nullptr, de.get(), 0.001},
        {"1e-07", nullptr, en.get(), 1e-07},
        {" +12.5 ", nullptr, en.get(), 12.5},
        {"12.5", nullptr, nullptr, 12.5},
        {"", &percent, en.get(), NAN},
        {"abc", &percent, en.get(), none},
        {"12.5 kg", nullptr, en.get(), none},
        {"1:30", nullptr, en.get(), none},
        {"  ", nullptr, en.get(), none},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<double> got =
            ds_number_from_cell_text(c.text, c.reader ? *c.reader : DSCellTextReader(), c.decimal);
        if (c.want == none) {
            EXPECT_FALSE(got.has_value());
        } else if (std::isnan(c.want)) {
            ASSERT_TRUE(got.has_value());
            EXPECT_TRUE(std::isnan(*got));
        } else {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got, c.want);
        }
    }
}

} // namespace
