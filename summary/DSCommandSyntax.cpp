/*
 * Turns column names, numbers and filter predicates into text that R, SAS, SPSS or Stata can read.
 * A name is tested against the language's identifier rules first, and only one that fails is
 * quoted (R, SAS) or replaced by a derived identifier (SPSS, Stata); the rename line uses the same
 * test, so the two stay in step. Predicates are written recursively, and an empty optional travels
 * up as soon as one part cannot be expressed.
 */
#include "DSCommandSyntax.h"

#include <array>
#include <charconv>
#include <cmath>
#include <set>

#include "DSColumn.h"
#include "DSColumnSurvival.h"
#include "DSComparisonPredicate.h"
#include "DSCompoundPredicate.h"

namespace {

// Stata and SAS limit names to 32 characters; SPSS to 64.
constexpr size_t kShortNameLimit = 32;
constexpr size_t kSPSSNameLimit = 64;

// ASCII letters only, whatever the locale: the bytes of an accented UTF-8 letter fail, so such a
// name counts as not plain and is quoted or replaced.
bool is_alpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool r_syntactic(const std::string &name)
{
    static const std::set<std::string> reserved = {
        "if", "else", "repeat", "while", "function", "for", "next", "break", "TRUE", "FALSE", "NULL",
        "Inf", "NaN", "NA", "NA_integer_", "NA_real_", "NA_character_", "in"};
    if (name.empty() || reserved.count(name))
        return false;
    if (!(is_alpha(name[0]) || name[0] == '.'))
        return false;
    // R reads a dot followed by a digit as the start of a number, so .5x needs backticks while .x
    // does not.
    if (name[0] == '.' && name.size() > 1 && is_digit(name[1]))
        return false;
    for (char c : name)
        if (!(is_alpha(c) || is_digit(c) || c == '.' || c == '_'))
            return false;
    return true;
}

bool plain_identifier(const std::string &name, size_t limit, bool underscoreFirst)
{
    if (name.empty() || name.size() > limit)
        return false;
    if (!(is_alpha(name[0]) || (underscoreFirst && name[0] == '_')))
        return false;
    for (char c : name)
        if (!(is_alpha(c) || is_digit(c) || c == '_'))
            return false;
    return true;
}

// Works byte by byte, so a two-byte UTF-8 letter becomes two underscores.
std::string identifier_from(const std::string &name, size_t limit)
{
    std::string out;
    for (char c : name)
        out += (is_alpha(c) || is_digit(c) || c == '_') ? c : '_';
    // The prefix goes on before the cut below, so the result still fits the limit. "1st dose"
    // becomes v1st_dose, and an empty name becomes v.
    if (out.empty() || !is_alpha(out[0]))
        out = "v" + out;
    if (out.size() > limit)
        out.resize(limit);
    return out;
}

std::string quoted_r(const std::string &text)
{
    std::string out = "\"";
    for (char c : text)
        out += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
    return out + "\"";
}

// A comparison of a column with a constant, written in the language.
std::optional<std::string> comparison_text(const DSComparisonPredicate &p, int64_t syntax)
{
    // The column may arrive as a key path or as a constant string holding its name; any other left
    // side cannot be written.
    const DSExpression &left = p.leftExpression();
    std::string column;
    if (left.expressionType() == DSExpression::Type::ConstantValue && left.constantValue().string())
        column = *left.constantValue().string();
    else if (left.expressionType() == DSExpression::Type::KeyPath)
        column = left.keyPath();
    else
        return std::nullopt;
    const DSPredicateValue &right = p.rightExpression().constantValue();
    std::string value;
    if (right.isNumeric())
        value = ds_command_number(right.doubleValue());
    else if (right.string())
        value = quoted_r(*right.string());
    else
        return std::nullopt;
    // R and Stata test equality with ==, since a single = assigns there; SAS and SPSS use the
    // single sign.
    const bool c_like = syntax == kDSSyntaxR || syntax == kDSSyntaxStata;
    const char *op = nullptr;
    switch (p.predicateOperatorType()) {
    case DSComparisonPredicate::OperatorType::LessThan: op = "<"; break;
    case DSComparisonPredicate::OperatorType::LessThanOrEqualTo: op = "<="; break;
    case DSComparisonPredicate::OperatorType::GreaterThan: op = ">"; break;
    case DSComparisonPredicate::OperatorType::GreaterThanOrEqualTo: op = ">="; break;
    case DSComparisonPredicate::OperatorType::EqualTo: op = c_like ? "==" : "="; break;
    case DSComparisonPredicate::OperatorType::NotEqualTo: op = c_like ? "!=" : "~="; break;
    default: return std::nullopt;
    }
    if (syntax == kDSSyntaxSAS && std::string(op) == "~=")
        op = "^=";
    // R finds the column through the data frame, the others by its bare name: "dose mg" above 5
    // gives (df$`dose mg` > 5) in R and ('dose mg'n > 5) in SAS.
    const std::string name = syntax == kDSSyntaxR ? "df$" + ds_command_name(column, syntax)
                                                  : ds_command_name(column, syntax);
    return "(" + name + " " + op + " " + value + ")";
}

// Writes a whole predicate tree, or nothing: a compound without parts, or with one part that
// cannot be written, gives no text.
std::optional<std::string> predicate_text(const DSPredicate &p, int64_t syntax)
{
    if (const DSComparisonPredicate *c = p.asComparison())
        return comparison_text(*c, syntax);
    const DSCompoundPredicate *compound = p.asCompound();
    if (!compound || compound->subpredicates().empty())
        return std::nullopt;
    const bool c_like = syntax == kDSSyntaxR || syntax == kDSSyntaxStata;
    std::string joiner;
    switch (compound->compoundPredicateType()) {
    case DSCompoundPredicate::Type::And: joiner = c_like ? " & " : " and "; break;
    case DSCompoundPredicate::Type::Or: joiner = c_like ? " | " : " or "; break;
    // A Not over several parts negates their conjunction, so they are joined as for And and the
    // negation goes in front afterwards.
    case DSCompoundPredicate::Type::Not: joiner = c_like ? " & " : " and "; break;
    }
    std::string out;
    for (const DSPredicateRef &sub : compound->subpredicates()) {
        auto text = sub ? predicate_text(*sub, syntax) : std::nullopt;
        // Leaving out just this part would select other records than the predicate does, so the
        // whole text is given up.
        if (!text)
            return std::nullopt;
        out += (out.empty() ? "" : joiner) + *text;
    }
    // The parentheses keep the joined parts together when this text is nested in another compound
    // or negated: !(a & b), not !a & b.
    out = "(" + out + ")";
    if (compound->compoundPredicateType() == DSCompoundPredicate::Type::Not)
        out = (c_like ? "!" : "not ") + out;
    return out;
}

} // namespace

bool ds_command_name_is_valid(const std::string &name, int64_t syntax)
{
    switch (syntax) {
    case kDSSyntaxR: return r_syntactic(name);
    case kDSSyntaxSAS: return plain_identifier(name, kShortNameLimit, true);
    case kDSSyntaxSPSS: return plain_identifier(name, kSPSSNameLimit, false);
    case kDSSyntaxStata: return plain_identifier(name, kShortNameLimit, true);
    default: return true;
    }
}

std::string ds_command_name(const std::string &name, int64_t syntax)
{
    // A valid name passes through unchanged, so the quoting below applies only to names the
    // language would misread.
    if (ds_command_name_is_valid(name, syntax))
        return name;
    switch (syntax) {
    case kDSSyntaxR: {
        std::string out = "`";
        for (char c : name)
            out += (c == '`' || c == '\\') ? std::string("\\") + c : std::string(1, c);
        return out + "`";
    }
    case kDSSyntaxSAS: {
        std::string out = "'";
        // Inside a SAS name literal a quote is written twice: it's becomes 'it''s'n.
        for (char c : name)
            out += c == '\'' ? std::string("''") : std::string(1, c);
        return out + "'n";
    }
    case kDSSyntaxSPSS: return identifier_from(name, kSPSSNameLimit);
    case kDSSyntaxStata: return identifier_from(name, kShortNameLimit);
    default: return name;
    }
}

std::string ds_command_rename_line(const std::string &name, int64_t syntax)
{
    if (ds_command_name_is_valid(name, syntax))
        return "";
    switch (syntax) {
    case kDSSyntaxSAS: return "options validvarname=any;\n";
    // A leading asterisk makes the line a comment; in SPSS it runs to the closing full stop, which
    // Stata does not need.
    case kDSSyntaxSPSS: return "* " + ds_command_name(name, syntax) + " is the column \"" + name + "\".\n";
    case kDSSyntaxStata: return "* " + ds_command_name(name, syntax) + " is the column \"" + name + "\"\n";
    default: return "";
    }
}

std::string ds_command_number(double value)
{
    if (std::isnan(value))
        return "NA";
    std::array<char, 32> buffer;
    // Without a precision argument to_chars gives the shortest text that round-trips, 0.1 rather
    // than 0.1000000000000000055; that is at most 24 characters, so 32 suffice.
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (ec != std::errc())
        return "NA";
    return std::string(buffer.data(), end);
}

std::optional<std::string> ds_command_event_condition(DSColumn *column, int64_t syntax)
{
    // Without censoring each record is an event, hence the constant true condition.
    if (!column || !column->apply_right_censoring() || column->right_censoring_conditions().empty())
        return std::string("1");
    DSPredicateRef censored = DSColumnSurvival::right_censoring_predicate(column);
    if (!censored)
        return std::string("1");
    auto text = predicate_text(*censored, syntax);
    if (!text)
        return std::nullopt;
    const bool c_like = syntax == kDSSyntaxR || syntax == kDSSyntaxStata;
    // The text is a parenthesized group or an already negated one, so a sign in front negates all
    // of it.
    return (c_like ? "!" : "not ") + *text;
}

std::string ds_r_command_on_data(const std::string &command)
{
    // Only the last line is wrapped; earlier ones are kept as they are. "x <- 1\nt.test(a)"
    // becomes "x <- 1\nwith(df, t.test(a))".
    const size_t start = command.rfind('\n') == std::string::npos ? 0 : command.rfind('\n') + 1;
    const std::string last = command.substr(start);
    // A command ending in a newline has an empty last line and comes back unchanged.
    if (last.empty() || last.find("data = df") != std::string::npos || last.find("(df") != std::string::npos)
        return command;
    return command.substr(0, start) + "with(df, " + last + ")";
}
