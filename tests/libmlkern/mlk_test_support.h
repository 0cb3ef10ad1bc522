// Shared set-up of the libmlkern tests: one context per test program, the
// kernel families loaded from the installed kernel directory, and readers of
// the reference files that R wrote.
#pragma once

#include "mlkern.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace mlktest {

inline std::string code_directory()
{
    char path[4096];
    return mlk_code_directory(path, sizeof path) == 0 ? std::string(path) : std::string();
}

// Loads each family of `mask` not yet loaded, in the application's order.
inline int load_families(MLKContext_s *ctx, const std::string &directory, uint32_t mask)
{
    const uint32_t order[] = {0x1, 0x10, 0x8, 0x4, 0x2, 0x40, 0x20, 0x80, 0x100};
    for (uint32_t bit : order) {
        if (!(mask & bit) || (ctx->loaded_families & bit))
            continue;
        int status = 0;
        char log[65536];
        size_t length = 0;
        MLKCode_s *code = mlk_compile_code(ctx, directory.c_str(), bit, &status, sizeof log, log, &length);
        if (status) {
            if (length)
                ADD_FAILURE() << "compile of family " << bit << ": " << std::string(log, length);
            return status;
        }
        status = mlk_load_code(ctx, code);
        mlk_release_code(code);
        if (status)
            return status;
    }
    return 0;
}

inline MLKContext_s *make_context(uint32_t families)
{
    int status = 0;
    MLKContext_s *ctx = mlk_context_init(CL_DEVICE_TYPE_CPU, 1, &status);
    if (!ctx) {
        ADD_FAILURE() << "no OpenCL CPU context: " << status;
        return nullptr;
    }
    if (families) {
        int st = load_families(ctx, code_directory(), families);
        EXPECT_EQ(st, 0);
    }
    return ctx;
}

// A CSV file of numbers with a header line.
struct Table {
    std::vector<std::string> names;
    std::vector<std::vector<double>> columns;
    size_t rows() const { return columns.empty() ? 0 : columns[0].size(); }
    const std::vector<double> &col(const std::string &name) const
    {
        for (size_t i = 0; i < names.size(); i++)
            if (names[i] == name)
                return columns[i];
        throw std::runtime_error("no column " + name);
    }
};

inline std::string unquote(std::string s)
{
    if (s.size() >= 2 && s.front() == '"')
        s = s.substr(1, s.size() - 2);
    return s;
}

inline Table read_csv(const std::string &path)
{
    Table t;
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line))
        throw std::runtime_error("cannot read " + path);
    std::stringstream header(line);
    std::string cell;
    while (std::getline(header, cell, ','))
        t.names.push_back(unquote(cell));
    t.columns.resize(t.names.size());
    while (std::getline(in, line)) {
        std::stringstream row(line);
        for (size_t i = 0; i < t.names.size() && std::getline(row, cell, ','); i++)
            t.columns[i].push_back(std::strtod(cell.c_str(), nullptr));
    }
    return t;
}

// "key v1 v2 ..." lines printed by the R scripts.
inline std::map<std::string, std::vector<double>> read_expected(const std::string &path)
{
    std::map<std::string, std::vector<double>> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::stringstream s(line);
        std::string key, v;
        s >> key;
        std::vector<double> values;
        while (s >> v)
            values.push_back(std::strtod(v.c_str(), nullptr));
        out[key] = values;
    }
    return out;
}

inline std::string reference_path(const std::string &name)
{
    return std::string(KORVID_TEST_SOURCE_DIR) + "/reference/" + name;
}

// Relative agreement, with an absolute floor for values near zero.
inline void expect_close(const std::vector<double> &actual, const std::vector<double> &expected, double rel,
                         const std::string &what, double abs_floor = 1e-10)
{
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < actual.size(); i++) {
        double tol = std::max(rel * std::fabs(expected[i]), abs_floor);
        EXPECT_NEAR(actual[i], expected[i], tol) << what << " [" << i << "]";
    }
}

} // namespace mlktest
