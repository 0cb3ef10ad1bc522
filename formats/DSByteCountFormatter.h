#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "DSNumberFormatterICU.h"

// Writes byte counts with the units KB, MB, GB and TB (kilobytes of 1000
// bytes for the decimal count style 2, of 1024 for every other) and reads
// them back. Acts only while its number style is 600; otherwise a plain
// number formatter. Grouping and fraction digits apply to the scaled number.
class DSByteCountFormatter : public DSNumberFormatterICU {
public:
    static constexpr int kByteCountStyle = 600;

    DSByteCountFormatter();
    explicit DSByteCountFormatter(const std::string &localeIdentifier);

    // 0 file, 1 memory, 2 decimal, 3 binary.
    int64_t countStyle() const { return count_style_; }
    void setCountStyle(int64_t style) { count_style_ = style; }

    std::optional<std::string> stringFromNumber(double number) const override;
    std::optional<double> numberFromString(std::string_view text) const override;

    // A whole count below one kilobyte, with the word for bytes.
    static std::string byteText(int64_t count);

private:
    int64_t count_style_ = 2;
};

// Gives a formatter enough fraction digits to show a step of 10^exponent.
void ds_accommodate_exponent(DSNumberFormatterICU &formatter, int64_t exponent);
