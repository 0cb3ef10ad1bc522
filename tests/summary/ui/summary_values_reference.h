#pragma once

#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

// A value of reference/summary_window_reference.txt by key; NaN if absent.
inline double summary_values_reference(const std::string &key)
{
    static const std::map<std::string, double> values = [] {
        std::map<std::string, double> out;
        std::ifstream in(std::string(KORVID_SUMMARY_UI_REFERENCE) + "/summary_window_reference.txt");
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string k, v;
            double number = NAN;
            if ((words >> k >> v) && std::from_chars(v.data(), v.data() + v.size(), number).ec == std::errc())
                out[k] = number;
        }
        return out;
    }();
    const auto it = values.find(key);
    return it == values.end() ? NAN : it->second;
}
