#pragma once

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "derived_fixture.h"

// A reference file written by R beside the tests: each line a case name and
// its numbers, "NA" read as NaN.
inline std::map<std::string, std::vector<double>> read_reference(const std::string &file)
{
    std::map<std::string, std::vector<double>> out;
    std::ifstream in(std::string(KORVID_TEST_SOURCE_DIR) + "/reference/" + file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name, field;
        fields >> name;
        std::vector<double> values;
        while (fields >> field)
            values.push_back(field == "NA" ? NA : std::strtod(field.c_str(), nullptr));
        if (!name.empty())
            out[name] = values;
    }
    return out;
}

// Seconds since 1 January 2001 GMT of a civil date and time.
inline double ds_test_time(int y, int m, int d, int hh = 0, int mm = 0)
{
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long days = long(era) * 146097 + doe - 719468; // since 1970
    return double(days - 11323) * 86400 + hh * 3600 + mm * 60;
}
