#include "DSNumberFormatter.h"

// The conversions between number formats and the notations of other
// programs are not built yet; a column's number format keeps its own
// settings whatever string an importer hands it.

std::optional<std::string> DSNumberFormatter::SPSSFormatString() const { return std::nullopt; }
std::optional<std::string> DSNumberFormatter::StataFormatString() const { return std::nullopt; }
std::optional<std::string> DSNumberFormatter::SASFormatString() const { return std::nullopt; }
std::optional<std::string> DSNumberFormatter::ExcelFormatString() const { return std::nullopt; }
void DSNumberFormatter::setSPSSFormatString(const std::string &) {}
void DSNumberFormatter::setStataFormatString(const std::string &) {}
void DSNumberFormatter::setSASFormatString(const std::string &) {}
void DSNumberFormatter::setExcelFormatString(const std::string &) {}
