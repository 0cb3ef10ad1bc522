#include "reference_table.hpp"

#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace probdist_test {

double tolerance_of(const std::string &reference_class)
{
    if (reference_class == "exact")
        return 1e-10;
    if (reference_class == "approx")
        return 1e-8;
    throw std::runtime_error("unknown reference class " + reference_class);
}

double parse_number(const std::string &text)
{
    if (text == "Inf" || text == "inf")
        return std::numeric_limits<double>::infinity();
    if (text == "-Inf" || text == "-inf")
        return -std::numeric_limits<double>::infinity();
    if (text == "NaN" || text == "nan" || text == "NA")
        return std::numeric_limits<double>::quiet_NaN();
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        throw std::runtime_error("not a number: " + text);
    return value;
}

std::vector<std::string> split(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> tokens;
    for (std::string token; in >> token;)
        tokens.push_back(token);
    return tokens;
}

std::vector<std::string> read_lines(const std::string &path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != '#')
            lines.push_back(line);
    }
    return lines;
}

std::vector<ReferenceRow> read_function_rows(const std::string &path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    std::vector<ReferenceRow> rows;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        const std::vector<std::string> tokens = split(line);
        if (tokens.size() < 4 || tokens[0][0] == '#')
            continue;
        if (tokens[0].rfind("ds_", 0) != 0 && tokens[0] != "ppnd")
            continue;
        ReferenceRow row;
        row.line = number;
        row.function = tokens[0];
        size_t i = 1;
        for (; i < tokens.size() && tokens[i] != "="; ++i)
            row.arguments.push_back(parse_number(tokens[i]));
        for (++i; i + 1 < tokens.size(); ++i)
            row.expected.push_back(parse_number(tokens[i]));
        row.tolerance = tolerance_of(tokens.back());
        rows.push_back(row);
    }
    return rows;
}

std::string reference_path(const std::string &file)
{
    return std::string(KORVID_TEST_SOURCE_DIR) + "/reference/" + file;
}

bool close(double actual, double expected, double tolerance)
{
    if (std::isnan(expected))
        return std::isnan(actual);
    if (std::isinf(expected))
        return actual == expected;
    if (expected == 0)
        return std::fabs(actual) <= 1e-14;
    return std::fabs(actual - expected) <= tolerance * std::fabs(expected);
}

} // namespace probdist_test
