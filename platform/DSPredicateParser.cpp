#include "DSPredicateParser.h"
#include "DSPlatformError.h"

#include "DSComparisonPredicate.h"
#include "DSCompoundPredicate.h"

#include <charconv>
#include <cmath>
#include <strings.h>
#include <vector>

namespace {

enum class Tok { End, Ident, String, Number, Punct };

struct Token {
    Tok kind = Tok::End;
    std::string text; // identifier (without '#'), string contents, punctuation
    bool escaped = false; // identifier written with '#'
    double number = 0;
    size_t offset = 0;
};

using OperatorType = DSComparisonPredicate::OperatorType;
using Modifier = DSComparisonPredicate::Modifier;

// Nesting deeper than this is refused rather than risking the stack.
constexpr int kMaxDepth = 200;

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    DSPredicateRef run(DSError *error)
    {
        if (!tokenize()) {
            report(error);
            return nullptr;
        }
        DSPredicateRef result = orPredicate(0);
        if (result && peek().kind != Tok::End) {
            fail("unexpected text");
            result = nullptr;
        }
        if (!result)
            report(error);
        return result;
    }

private:
    std::string_view text_;
    std::vector<Token> tokens_;
    size_t at_ = 0;
    std::string message_;
    size_t errorOffset_ = 0;

    void report(DSError *error)
    {
        ds_set_error(error, DSPlatformError::PredicateSyntax, "Error parsing predicate: " + message_ + " at offset " + std::to_string(errorOffset_));
    }

    std::nullptr_t fail(const char *what, size_t offset)
    {
        if (message_.empty()) {
            message_ = what;
            errorOffset_ = offset;
        }
        return nullptr;
    }
    std::nullptr_t fail(const char *what) { return fail(what, peek().offset); }

    // Tokens

    // Names may hold any letters, so the text must be well-formed UTF-8.
    bool validUTF8()
    {
        size_t i = 0;
        while (i < text_.size()) {
            unsigned char c = (unsigned char)text_[i];
            size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
            if (n == 0 || i + n > text_.size() || (n == 2 && c < 0xC2) || (n == 4 && c > 0xF4)) {
                fail("malformed UTF-8", i);
                return false;
            }
            for (size_t k = 1; k < n; k++)
                if (((unsigned char)text_[i + k] >> 6) != 2) {
                    fail("malformed UTF-8", i);
                    return false;
                }
            i += n;
        }
        return true;
    }

    bool tokenize()
    {
        if (!validUTF8())
            return false;
        size_t i = 0;
        while (true) {
            while (i < text_.size() && (text_[i] == ' ' || text_[i] == '\t' || text_[i] == '\n' || text_[i] == '\r'))
                i++;
            Token t;
            t.offset = i;
            if (i >= text_.size()) {
                tokens_.push_back(t);
                return true;
            }
            char c = text_[i];
            if (c == '"' || c == '\'') {
                if (!lexString(&i, &t))
                    return false;
            } else if ((c >= '0' && c <= '9') || (c == '.' && i + 1 < text_.size() && text_[i + 1] >= '0' && text_[i + 1] <= '9')) {
                if (!lexNumber(&i, &t))
                    return false;
            } else if (isIdentStart(c) || c == '#') {
                if (c == '#') {
                    t.escaped = true;
                    i++;
                    if (i >= text_.size() || !isIdentStart(text_[i])) {
                        fail("a name must follow '#'", i);
                        return false;
                    }
                }
                size_t start = i;
                while (i < text_.size() && isIdentPart(text_[i]))
                    i++;
                t.kind = Tok::Ident;
                t.text = std::string(text_.substr(start, i - start));
            } else {
                static const char *const kPuncts[] = {"==", "!=", "<>", "<=", "=<", ">=", "=>", "&&", "||",
                                                      "<", ">", "=", "!", "(", ")", "{", "}", "[", "]", ",", ".", "-", "+"};
                bool found = false;
                for (const char *p : kPuncts) {
                    size_t n = std::char_traits<char>::length(p);
                    if (text_.substr(i, n) == p) {
                        t.kind = Tok::Punct;
                        t.text = p;
                        i += n;
                        found = true;
                        break;
                    }
                }
                if (!found) {
                    if (c == '$')
                        fail("substitution variables are not supported", i);
                    else if (c == '@')
                        fail("key-path operators are not supported", i);
                    else
                        fail("unexpected character", i);
                    return false;
                }
            }
            tokens_.push_back(std::move(t));
        }
    }

    static bool isIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (unsigned char)c >= 0x80; }
    static bool isIdentPart(char c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }

    bool lexString(size_t *pi, Token *t)
    {
        size_t i = *pi;
        char quote = text_[i++];
        std::string s;
        while (true) {
            if (i >= text_.size()) {
                fail("unterminated text", *pi);
                return false;
            }
            char c = text_[i++];
            if (c == quote)
                break;
            if (c != '\\') {
                s += c;
                continue;
            }
            if (i >= text_.size()) {
                fail("unterminated text", *pi);
                return false;
            }
            char e = text_[i++];
            switch (e) {
            case 'n': s += '\n'; break;
            case 't': s += '\t'; break;
            case 'r': s += '\r'; break;
            case '0': s += '\0'; break;
            case '"': case '\'': case '\\': s += e; break;
            default:
                fail("unknown escape in text", i - 2);
                return false;
            }
        }
        t->kind = Tok::String;
        t->text = std::move(s);
        *pi = i;
        return true;
    }

    bool lexNumber(size_t *pi, Token *t)
    {
        size_t i = *pi;
        while (i < text_.size() && text_[i] >= '0' && text_[i] <= '9')
            i++;
        if (i < text_.size() && text_[i] == '.') {
            i++;
            while (i < text_.size() && text_[i] >= '0' && text_[i] <= '9')
                i++;
        }
        if (i < text_.size() && (text_[i] == 'e' || text_[i] == 'E')) {
            size_t j = i + 1;
            if (j < text_.size() && (text_[j] == '+' || text_[j] == '-'))
                j++;
            if (j < text_.size() && text_[j] >= '0' && text_[j] <= '9') {
                i = j;
                while (i < text_.size() && text_[i] >= '0' && text_[i] <= '9')
                    i++;
            }
        }
        if (i < text_.size() && isIdentPart(text_[i])) {
            fail("malformed number", *pi);
            return false;
        }
        double d = 0;
        auto result = std::from_chars(text_.data() + *pi, text_.data() + i, d);
        if (result.ptr != text_.data() + i || (result.ec != std::errc() && result.ec != std::errc::result_out_of_range)) {
            fail("malformed number", *pi);
            return false;
        }
        if (result.ec == std::errc::result_out_of_range) {
            // Too large is infinite, too small is zero (signs come as '-').
            std::string_view digits = text_.substr(*pi, i - *pi);
            size_t e = digits.find_first_of("eE");
            bool tiny = e != std::string_view::npos && e + 1 < digits.size() && digits[e + 1] == '-';
            d = tiny ? 0.0 : INFINITY;
        }
        t->kind = Tok::Number;
        t->number = d;
        *pi = i;
        return true;
    }

    const Token &peek(size_t ahead = 0) const
    {
        size_t i = at_ + ahead;
        return i < tokens_.size() ? tokens_[i] : tokens_.back();
    }
    const Token &next() { return tokens_[at_ < tokens_.size() - 1 ? at_++ : at_]; }

    bool isPunct(const char *p, size_t ahead = 0) const
    {
        const Token &t = peek(ahead);
        return t.kind == Tok::Punct && t.text == p;
    }
    bool isWord(const char *w, size_t ahead = 0) const
    {
        const Token &t = peek(ahead);
        return t.kind == Tok::Ident && !t.escaped && strcasecmp(t.text.c_str(), w) == 0;
    }

    // Predicates

    DSPredicateRef orPredicate(int depth)
    {
        if (depth > kMaxDepth)
            return fail("nesting too deep");
        std::vector<DSPredicateRef> terms;
        DSPredicateRef first = andPredicate(depth);
        if (!first)
            return nullptr;
        terms.push_back(first);
        while (isWord("OR") || isPunct("||")) {
            next();
            DSPredicateRef term = andPredicate(depth);
            if (!term)
                return nullptr;
            terms.push_back(term);
        }
        if (terms.size() == 1)
            return terms[0];
        return DSCompoundPredicate::orPredicateWithSubpredicates(std::move(terms));
    }

    DSPredicateRef andPredicate(int depth)
    {
        std::vector<DSPredicateRef> terms;
        DSPredicateRef first = notPredicate(depth);
        if (!first)
            return nullptr;
        terms.push_back(first);
        while (isWord("AND") || isPunct("&&")) {
            next();
            DSPredicateRef term = notPredicate(depth);
            if (!term)
                return nullptr;
            terms.push_back(term);
        }
        if (terms.size() == 1)
            return terms[0];
        return DSCompoundPredicate::andPredicateWithSubpredicates(std::move(terms));
    }

    DSPredicateRef notPredicate(int depth)
    {
        if (depth > kMaxDepth)
            return fail("nesting too deep");
        if (isWord("NOT") || isPunct("!")) {
            next();
            DSPredicateRef inner = notPredicate(depth + 1);
            if (!inner)
                return nullptr;
            return DSCompoundPredicate::notPredicateWithSubpredicate(inner);
        }
        return primaryPredicate(depth);
    }

    DSPredicateRef primaryPredicate(int depth)
    {
        if (isPunct("(")) {
            next();
            DSPredicateRef inner = orPredicate(depth + 1);
            if (!inner)
                return nullptr;
            if (!isPunct(")"))
                return fail("expected ')'");
            next();
            return inner;
        }
        if (isWord("TRUEPREDICATE")) {
            next();
            return DSCompoundPredicate::andPredicateWithSubpredicates({});
        }
        if (isWord("FALSEPREDICATE")) {
            next();
            return DSCompoundPredicate::orPredicateWithSubpredicates({});
        }
        return comparison();
    }

    DSPredicateRef comparison()
    {
        Modifier modifier = Modifier::Direct;
        bool none = false;
        if (isWord("ANY") || isWord("SOME")) {
            next();
            modifier = Modifier::Any;
        } else if (isWord("ALL")) {
            next();
            modifier = Modifier::All;
        } else if (isWord("NONE")) {
            next();
            modifier = Modifier::Any;
            none = true;
        }
        DSExpression left;
        if (!expression(&left, 0))
            return nullptr;
        OperatorType type;
        if (!comparisonOperator(&type))
            return nullptr;
        unsigned options = 0;
        if (isPunct("[")) {
            next();
            const Token &t = peek();
            if (t.kind != Tok::Ident)
                return fail("expected options");
            for (char c : t.text) {
                if (c == 'c' || c == 'C')
                    options |= DSComparisonPredicate::CaseInsensitive;
                else if (c == 'd' || c == 'D')
                    options |= DSComparisonPredicate::DiacriticInsensitive;
                else if (c == 'n' || c == 'N')
                    options |= DSComparisonPredicate::Normalized;
                else
                    return fail("unknown option");
            }
            next();
            if (!isPunct("]"))
                return fail("expected ']'");
            next();
        }
        DSExpression right;
        if (!expression(&right, 0))
            return nullptr;
        if (type == OperatorType::Between) {
            const auto *bounds = right.constantValue().array();
            if (right.expressionType() != DSExpression::Type::ConstantValue || !bounds || bounds->size() != 2)
                return fail("BETWEEN needs two bounds");
        }
        DSPredicateRef result = DSComparisonPredicate::predicateWithLeftExpression(std::move(left), std::move(right), modifier, type, options);
        if (none)
            result = DSCompoundPredicate::notPredicateWithSubpredicate(result);
        return result;
    }

    bool comparisonOperator(OperatorType *type)
    {
        const Token &t = peek();
        if (t.kind == Tok::Punct) {
            static const struct { const char *text; OperatorType type; } kOps[] = {
                {"==", OperatorType::EqualTo}, {"=", OperatorType::EqualTo},
                {"!=", OperatorType::NotEqualTo}, {"<>", OperatorType::NotEqualTo},
                {"<", OperatorType::LessThan}, {"<=", OperatorType::LessThanOrEqualTo},
                {"=<", OperatorType::LessThanOrEqualTo}, {">", OperatorType::GreaterThan},
                {">=", OperatorType::GreaterThanOrEqualTo}, {"=>", OperatorType::GreaterThanOrEqualTo}};
            for (const auto &op : kOps)
                if (t.text == op.text) {
                    *type = op.type;
                    next();
                    return true;
                }
        } else if (t.kind == Tok::Ident && !t.escaped) {
            static const struct { const char *text; OperatorType type; } kWords[] = {
                {"MATCHES", OperatorType::Matches}, {"LIKE", OperatorType::Like},
                {"BEGINSWITH", OperatorType::BeginsWith}, {"ENDSWITH", OperatorType::EndsWith},
                {"IN", OperatorType::In}, {"CONTAINS", OperatorType::Contains},
                {"BETWEEN", OperatorType::Between}};
            for (const auto &op : kWords)
                if (strcasecmp(t.text.c_str(), op.text) == 0) {
                    *type = op.type;
                    next();
                    return true;
                }
        }
        fail("expected a comparison operator");
        return false;
    }

    // Expressions

    bool constant(DSPredicateValue *out, int depth)
    {
        DSExpression e;
        if (!expression(&e, depth))
            return false;
        if (e.expressionType() != DSExpression::Type::ConstantValue) {
            fail("an array holds constants only");
            return false;
        }
        *out = e.constantValue();
        return true;
    }

    bool expression(DSExpression *out, int depth)
    {
        if (depth > kMaxDepth) {
            fail("nesting too deep");
            return false;
        }
        const Token &t = peek();
        if (t.kind == Tok::String) {
            *out = DSExpression::expressionForConstantValue(DSPredicateValue(t.text));
            next();
            return true;
        }
        if (t.kind == Tok::Number) {
            *out = DSExpression::expressionForConstantValue(DSPredicateValue(t.number));
            next();
            return true;
        }
        if (isPunct("-") || isPunct("+")) {
            bool negative = isPunct("-");
            next();
            if (peek().kind != Tok::Number) {
                fail("expected a number");
                return false;
            }
            double d = next().number;
            *out = DSExpression::expressionForConstantValue(DSPredicateValue(negative ? -d : d));
            return true;
        }
        if (isPunct("{")) {
            next();
            DSPredicateValue::Array items;
            if (!isPunct("}")) {
                while (true) {
                    DSPredicateValue item;
                    if (!constant(&item, depth + 1))
                        return false;
                    items.push_back(std::move(item));
                    if (isPunct(",")) {
                        next();
                        continue;
                    }
                    break;
                }
            }
            if (!isPunct("}")) {
                fail("expected '}'");
                return false;
            }
            next();
            *out = DSExpression::expressionForConstantValue(DSPredicateValue(std::move(items)));
            return true;
        }
        if (t.kind != Tok::Ident) {
            fail("expected a value or a name");
            return false;
        }
        if (!t.escaped) {
            if (isWord("TRUE") || isWord("YES")) {
                next();
                *out = DSExpression::expressionForConstantValue(DSPredicateValue(true));
                return true;
            }
            if (isWord("FALSE") || isWord("NO")) {
                next();
                *out = DSExpression::expressionForConstantValue(DSPredicateValue(false));
                return true;
            }
            if (isWord("NIL") || isWord("NULL")) {
                next();
                *out = DSExpression::expressionForConstantValue(DSPredicateValue());
                return true;
            }
            if (isWord("CAST"))
                return cast(out);
            if (isWord("SELF")) {
                next();
                *out = DSExpression::expressionForKeyPath("SELF");
                return true;
            }
            static const char *const kRefused[] = {"AND", "OR", "NOT", "IN", "LIKE", "MATCHES", "CONTAINS", "BEGINSWITH",
                                                   "ENDSWITH", "BETWEEN", "ANY", "ALL", "SOME", "NONE", "SUBQUERY", "FUNCTION",
                                                   "FIRST", "LAST", "SIZE", "ANYKEY", "FETCH", "TRUEPREDICATE", "FALSEPREDICATE"};
            for (const char *w : kRefused)
                if (isWord(w)) {
                    fail("a reserved word cannot be a name");
                    return false;
                }
        }
        std::string path = next().text;
        while (isPunct(".") && peek(1).kind == Tok::Ident) {
            next();
            path += '.';
            path += next().text;
        }
        if (isPunct("(")) {
            fail("functions are not supported");
            return false;
        }
        *out = DSExpression::expressionForKeyPath(std::move(path));
        return true;
    }

    bool cast(DSExpression *out)
    {
        next(); // CAST
        if (!isPunct("(")) {
            fail("expected '('");
            return false;
        }
        next();
        DSExpression operand;
        if (!expression(&operand, 1))
            return false;
        if (!isPunct(",")) {
            fail("expected ','");
            return false;
        }
        next();
        if (peek().kind != Tok::String) {
            fail("expected a type name");
            return false;
        }
        std::string typeName = next().text;
        if (!isPunct(")")) {
            fail("expected ')'");
            return false;
        }
        next();
        const DSPredicateValue &v = operand.constantValue();
        bool constant = operand.expressionType() == DSExpression::Type::ConstantValue;
        if (typeName == "NSDate" && constant && v.type() == DSPredicateValue::Type::Number) {
            *out = DSExpression::expressionForConstantValue(DSPredicateValue::date(v.doubleValue()));
            return true;
        }
        if (typeName == "NSNumber" && constant && v.isNumeric()) {
            *out = operand;
            return true;
        }
        if (typeName == "NSNumber" && constant && v.string()) {
            const std::string &s = *v.string();
            double d = 0;
            if (strcasecmp(s.c_str(), "nan") == 0)
                d = NAN;
            else if (strcasecmp(s.c_str(), "inf") == 0 || strcasecmp(s.c_str(), "+inf") == 0)
                d = INFINITY;
            else if (strcasecmp(s.c_str(), "-inf") == 0)
                d = -INFINITY;
            else {
                auto result = std::from_chars(s.data(), s.data() + s.size(), d);
                if (s.empty() || result.ec != std::errc() || result.ptr != s.data() + s.size()) {
                    fail("text that is no number");
                    return false;
                }
            }
            *out = DSExpression::expressionForConstantValue(DSPredicateValue(d));
            return true;
        }
        fail("unsupported CAST");
        return false;
    }
};

} // namespace

DSPredicateRef DSPredicateParser::parse(std::string_view text, DSError *error)
{
    Parser parser(text);
    return parser.run(error);
}
