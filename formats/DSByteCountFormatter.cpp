#include "DSByteCountFormatter.h"

#include <cmath>
#include <vector>

DSByteCountFormatter::DSByteCountFormatter() { setNumberStyle(kByteCountStyle); }

DSByteCountFormatter::DSByteCountFormatter(const std::string &localeIdentifier) : DSNumberFormatterICU(localeIdentifier)
{
    setNumberStyle(kByteCountStyle);
}

std::string DSByteCountFormatter::byteText(int64_t count)
{
    if (count == 1 || count == -1)
        return std::to_string(count) + " byte";
    return std::to_string(count) + " bytes";
}

namespace {

const char *const kUnits[4] = {"KB", "MB", "GB", "TB"};

// The scaled number in the base class's decimal writing.
std::string scaled_text(const DSNumberFormatterICU &self, double value)
{
    DSNumberFormatterICU decimal(self);
    decimal.setNumberStyle(DSNumberFormatterICU::DecimalStyle);
    decimal.setUsesGroupingSeparator(self.usesGroupingSeparator());
    decimal.setMinimumFractionDigits(self.minimumFractionDigits());
    decimal.setMaximumFractionDigits(self.maximumFractionDigits());
    return decimal.DSNumberFormatterICU::stringFromNumber(value).value_or(std::string());
}

std::optional<double> scaled_number(const DSNumberFormatterICU &self, std::string_view text)
{
    DSNumberFormatterICU decimal(self);
    decimal.setNumberStyle(DSNumberFormatterICU::DecimalStyle);
    return decimal.DSNumberFormatterICU::numberFromString(text);
}

} // namespace

std::optional<std::string> DSByteCountFormatter::stringFromNumber(double number) const
{
    if (numberStyle() != kByteCountStyle)
        return DSNumberFormatterICU::stringFromNumber(number);
    // Missing values have no whole count.
    if (!std::isfinite(number) || std::fabs(number) >= 9.2e18)
        return std::nullopt;
    const int64_t n = static_cast<int64_t>(number);
    const double k = count_style_ == 2 ? 1000.0 : 1024.0;
    const double magnitude = std::fabs(static_cast<double>(n));
    if (magnitude < k)
        return byteText(n);
    double divisor = k;
    for (const char *unit : kUnits) {
        if (divisor * k > magnitude || unit == kUnits[3])
            return scaled_text(*this, static_cast<double>(n) / divisor) + " " + unit;
        divisor *= k;
    }
    return std::nullopt;
}

std::optional<double> DSByteCountFormatter::numberFromString(std::string_view text) const
{
    if (numberStyle() != kByteCountStyle)
        return DSNumberFormatterICU::numberFromString(text);
    if (text == byteText(0))
        return 0.0;
    if (text == byteText(1))
        return 1.0;
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r') {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    if (parts.size() > 2)
        return std::nullopt;
    std::optional<double> number = scaled_number(*this, parts[0]);
    if (!number)
        return std::nullopt;
    if (parts.size() == 1)
        return number;
    if (parts[1] == "bytes")
        return number;
    const double k = count_style_ == 2 ? 1000.0 : 1024.0;
    double factor = k;
    for (const char *unit : kUnits) {
        if (parts[1] == unit)
            return *number * factor;
        factor *= k;
    }
    return std::nullopt;
}

void ds_accommodate_exponent(DSNumberFormatterICU &formatter, int64_t exponent)
{
    int64_t d = -exponent;
    if (formatter.numberStyle() == DSNumberFormatterICU::PercentStyle)
        d = exponent < -2 ? -(exponent + 2) : 0;
    if (d < formatter.minimumFractionDigits())
        d = formatter.minimumFractionDigits();
    if (formatter.numberStyle() == DSNumberFormatterICU::ScientificStyle)
        return;
    formatter.setMinimumFractionDigits(static_cast<int>(d));
    formatter.setMaximumFractionDigits(static_cast<int>(d));
}
