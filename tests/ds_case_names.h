// Names for the cases of parameterised suites, so that a test's name and a
// failure's "GetParam() =" show the case's words rather than its bytes.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

// The letters and digits of a text, each other run of characters one '_'.
inline std::string ds_case_identifier(const std::string &text)
{
    std::string out;
    for (const char ch : text) {
        if (std::isalnum(static_cast<unsigned char>(ch)))
            out += ch;
        else if (!out.empty() && out.back() != '_')
            out += '_';
    }
    while (!out.empty() && out.back() == '_')
        out.pop_back();
    return out.empty() ? "case" : out;
}

// A name generator over the member that holds a case's words; the case's
// index keeps two cases whose words differ only in punctuation apart.
template <auto Member> struct DSCaseName {
    template <class T> std::string operator()(const ::testing::TestParamInfo<T> &info) const
    {
        return ds_case_identifier(std::string(info.param.*Member)) + "_" + std::to_string(info.index);
    }
};
