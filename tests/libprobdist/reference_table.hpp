// Reader of the reference tables in reference/: lines of a function name,
// its arguments, "=", the expected values and the class of the reference.
#pragma once

#include <string>
#include <vector>

namespace probdist_test {

struct ReferenceRow {
    int line = 0;
    std::string function;
    std::vector<double> arguments;
    std::vector<double> expected;
    double tolerance = 0; // relative
};

// Relative tolerance of a reference class: "exact" 1e-10, "approx" 1e-8.
double tolerance_of(const std::string &reference_class);

// Parses a number as printed by R or Python ("%.17g", Inf, -Inf, NaN).
double parse_number(const std::string &text);

std::vector<std::string> split(const std::string &line);

// The rows of a file whose lines have the form
// "<function> <argument>… = <expected>… <class>"; other lines are skipped.
std::vector<ReferenceRow> read_function_rows(const std::string &path);

// All lines of a file, without comment lines.
std::vector<std::string> read_lines(const std::string &path);

std::string reference_path(const std::string &file);

// Relative difference, with infinities equal to themselves and zero
// compared absolutely (a bound that rounds to zero in one and not the other).
bool close(double actual, double expected, double tolerance);

} // namespace probdist_test
