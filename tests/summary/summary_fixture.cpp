#include "summary_fixture.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "DSSummaryServices.h"

const std::vector<double> kX = {12.1, 14.3, 11.8, 15.2, 13.7, 12.9, 16.4, 14.8, 13.1, 12.4, 15.9, 14.1};
const std::vector<double> kY = {11.5, 14.9, 12.2, 14.1, 13.0, 13.8, 15.1, 15.6, 12.2, 11.9, 16.3, 13.5};
const std::vector<double> kZ = {12.8, 13.9, 12.0, 15.0, 14.2, 13.3, 15.7, 15.1, 12.6, 12.0, 16.8, 14.4};
const std::vector<double> kG = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
const std::vector<double> kH = {1, 2, 1, 2, 1, 2, 1, 1, 1, 1, 2, 2};
const std::vector<double> kW = {1, 2, 1, 3, 1, 1, 2, 1, 1, 2, 1, 1};

const std::map<std::string, double> &summary_reference()
{
    static const std::map<std::string, double> values = [] {
        std::map<std::string, double> m;
        std::ifstream in(std::string(KORVID_TEST_SOURCE_DIR) + "/reference/summary_reference.txt");
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string key, value;
            if (fields >> key >> value)
                m[key] = std::strtod(value.c_str(), nullptr);
        }
        return m;
    }();
    return values;
}

double reference_value(const std::string &key)
{
    auto found = summary_reference().find(key);
    if (found == summary_reference().end())
        throw std::runtime_error("no reference value " + key);
    return found->second;
}

double reference_value_in(const std::string &file, const std::string &key)
{
    static std::map<std::string, std::map<std::string, double>> files;
    auto [at, fresh] = files.try_emplace(file);
    if (fresh) {
        std::ifstream in(std::string(KORVID_TEST_SOURCE_DIR) + "/reference/" + file);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string k, value;
            double number = 0;
            if ((fields >> k >> value) &&
                std::from_chars(value.data(), value.data() + value.size(), number).ec == std::errc())
                at->second[k] = number;
        }
    }
    auto found = at->second.find(key);
    if (found == at->second.end())
        throw std::runtime_error("no reference value " + key + " in " + file);
    return found->second;
}

SummaryTable::SummaryTable(bool weighted)
{
    table = world.table(int64_t(kX.size()));
    x = world.numeric(table, kX, "x");
    y = world.numeric(table, kY, "y");
    z = world.numeric(table, kZ, "z");
    g = world.numeric(table, kG, "g");
    h = world.numeric(table, kH, "h");
    w = world.numeric(table, kW, "w");
    g->setTreat_as_categories(true);
    h->setTreat_as_categories(true);
    if (weighted) {
        table->setApply_frequency_weights(true);
        table->setFrequency_weights_column(w);
    }
}

namespace {

// Every summary test runs with the summary's hooks, as the application does.
class SummaryServices : public ::testing::Environment {
public:
    void SetUp() override { ds_install_summary_services(); }
};

[[maybe_unused]] ::testing::Environment *const kSummaryServices =
    ::testing::AddGlobalTestEnvironment(new SummaryServices);

} // namespace
