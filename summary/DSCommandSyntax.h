// What the equivalent commands of the four statistics packages share: the
// syntax numbers, names written so that each language reads them, numbers
// in plain decimal text, and the event indicator of survival times.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class DSColumn;

enum DSCommandSyntax : int64_t {
    kDSSyntaxR = 1,
    kDSSyntaxSAS = 2,
    kDSSyntaxSPSS = 3,
    kDSSyntaxStata = 4,
};

// A column name as the language reads it: R puts a name that is not
// syntactic in backticks; SAS writes it as a name literal ('a b'n);
// SPSS and Stata, which cannot name it, use a valid identifier made from
// it (see ds_command_rename_line).
std::string ds_command_name(const std::string &name, int64_t syntax);
// Whether the name is a valid identifier of the language as it stands.
bool ds_command_name_is_valid(const std::string &name, int64_t syntax);
// For a name the language must rename: the line that says so (SAS: the
// option that admits name literals). Empty when the name is valid.
std::string ds_command_rename_line(const std::string &name, int64_t syntax);
// The shortest decimal text that reads back as the same double.
std::string ds_command_number(double value);

// The condition under which a record of a survival column is an event
// (not right-censored), in the language; "1" without censoring, none when
// the censoring cannot be written.
std::optional<std::string> ds_command_event_condition(DSColumn *column, int64_t syntax);

// An R command whose last line (the test) reads its columns in the data
// frame df: a line that names df already stands, another runs inside
// with(df, ...), so that a column such as time is not taken for the base
// function of that name.
std::string ds_r_command_on_data(const std::string &command);
