#include "DSTimeOfDayFormatter.h"

#include <cstdio>

#include "tfs.h"

void DSTimeOfDayFormatter::setSPSSFormatString(const std::string &s)
{
    int w = 0, d = 0;
    char tail = 0;
    const bool with_decimals = std::sscanf(s.c_str(), "TIME%d.%d%c", &w, &d, &tail) == 2;
    setShow_seconds(with_decimals || s == "TIME8");
}

void DSTimeOfDayFormatter::setFormatString(const std::string &s, int TFSFormat)
{
    uint16_t mask = 0;
    if (tfs_field_mask(s.c_str(), TFSFormat, &mask) == 0)
        setShow_seconds((mask & TFS_FIELD_SECOND) != 0);
}

void DSTimeOfDayFormatter::setExcelFormatString(const std::string &format) { setFormatString(format, TFS_FORMAT_EXCEL); }
void DSTimeOfDayFormatter::setStataFormatString(const std::string &format) { setFormatString(format, TFS_FORMAT_STATA); }
void DSTimeOfDayFormatter::setUTS35FormatString(const std::string &format) { setFormatString(format, TFS_FORMAT_UTS35); }
