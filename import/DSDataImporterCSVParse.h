// The record and field reader of delimited text. It reads fields exactly as
// libcsv does with CSV_APPEND_NULL and its default quote and space rules
// (the header line and the column links still go through libcsv), but it
// hands unquoted fields over as pointers into the text, without a copy, and
// it can start at any record boundary, so that chunks of one text are read
// in parallel.
//
// The rules, as libcsv applies them:
// - Spaces and tabs (unless the tab is the delimiter) before a field are
//   skipped; after an unquoted field they are dropped.
// - A quote opens a quoted field only as the field's first character; in an
//   unquoted field it is an ordinary character. In a quoted field a doubled
//   quote is a quote; a quote followed by spaces and then a delimiter or a
//   line end closes the field; a quote followed by anything else is kept
//   and the field stays quoted.
// - A carriage return or a line feed outside quotes ends the record; empty
//   lines (and lines of spaces) are no records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ds_csv {

inline bool is_line_end(unsigned char c)
{
    return c == '\r' || c == '\n';
}

inline bool is_blank(unsigned char c, unsigned char delimiter)
{
    return (c == ' ' || c == '\t') && c != delimiter;
}

// Reads the records of text[pos, end). pos must be a record boundary (the
// start of the text, or just after a line end outside quotes). `final`
// says that end is the end of the whole text, where a record may stop
// without its line end. The handler is called as
//   handler.field(const char *bytes, size_t length)   for every field,
//   bool handler.record(size_t next)                   after every record
//                                                       (next: where the
//                                                       following one may
//                                                       start); false stops,
//   handler.unclosed(size_t quote)                     when the text ends in
//                                                       a quoted field that
//                                                       opened at quote.
// Returns the position where reading stopped.
template <class Handler>
size_t read_records(const char *text, size_t pos, size_t end, bool final, unsigned char delimiter, Handler &handler,
                    std::string &scratch)
{
    const unsigned char quote = '"';
    const auto at = [text](size_t i) { return static_cast<unsigned char>(text[i]); };
    while (pos < end) {
        // Before a record: blanks and line ends are skipped.
        const unsigned char first = at(pos);
        if (is_blank(first, delimiter) || is_line_end(first)) {
            ++pos;
            continue;
        }
        // One record, field by field.
        for (;;) {
            while (pos < end && is_blank(at(pos), delimiter))
                ++pos;
            if (pos >= end) {
                // After a delimiter at the end of the text.
                handler.field(text + pos, 0);
                if (!handler.record(pos))
                    return pos;
                return pos;
            }
            unsigned char c = at(pos);
            if (c == delimiter) {
                handler.field(text + pos, 0);
                ++pos;
                continue;
            }
            if (is_line_end(c)) {
                handler.field(text + pos, 0);
                ++pos;
                if (!handler.record(pos))
                    return pos;
                break;
            }
            if (c != quote) {
                const size_t start = pos;
                while (pos < end) {
                    c = at(pos);
                    if (c == delimiter || is_line_end(c))
                        break;
                    ++pos;
                }
                size_t stop = pos;
                while (stop > start && (at(stop - 1) == ' ' || at(stop - 1) == '\t'))
                    --stop;
                handler.field(text + start, stop - start);
            } else {
                const size_t open = pos;
                ++pos;
                // The common case: no quote inside, closed just before a
                // delimiter or a line end.
                const void *hit = pos < end ? std::memchr(text + pos, quote, end - pos) : nullptr;
                const size_t close = hit ? static_cast<size_t>(static_cast<const char *>(hit) - text) : end;
                if (hit && (close + 1 >= end || at(close + 1) == delimiter || is_line_end(at(close + 1)))) {
                    handler.field(text + pos, close - pos);
                    pos = close + 1;
                } else {
                    // Everything else, character by character, as libcsv
                    // builds the field.
                    scratch.clear();
                    bool might_have_ended = false;
                    size_t spaces = 0;
                    bool ended = false;
                    while (pos < end) {
                        c = at(pos);
                        if (!might_have_ended) {
                            scratch.push_back(static_cast<char>(c));
                            if (c == quote)
                                might_have_ended = true;
                            ++pos;
                            continue;
                        }
                        if (c == delimiter || is_line_end(c)) {
                            scratch.resize(scratch.size() - spaces - 1);
                            ended = true;
                            break;
                        }
                        if (c == ' ' || c == '\t') {
                            scratch.push_back(static_cast<char>(c));
                            ++spaces;
                        } else if (c == quote) {
                            if (spaces) {
                                spaces = 0;
                                scratch.push_back(static_cast<char>(c));
                            } else {
                                might_have_ended = false;
                            }
                        } else {
                            might_have_ended = false;
                            spaces = 0;
                            scratch.push_back(static_cast<char>(c));
                        }
                        ++pos;
                    }
                    if (!ended) {
                        if (might_have_ended)
                            scratch.resize(scratch.size() - spaces - 1);
                        else if (final)
                            handler.unclosed(open);
                    }
                    handler.field(scratch.data(), scratch.size());
                }
            }
            // After a field: a delimiter, a line end or the end.
            if (pos >= end) {
                handler.record(pos);
                return pos;
            }
            c = at(pos);
            ++pos;
            if (c == delimiter)
                continue;
            if (!handler.record(pos))
                return pos;
            break;
        }
    }
    return pos;
}

// A handler that only counts records, up to a limit.
struct RecordCounter {
    int64_t limit = 0; // 0: no limit
    int64_t records = 0;
    size_t stop = 0;
    bool has_unclosed = false;
    size_t unclosed_quote = 0;
    void field(const char *, size_t) {}
    bool record(size_t next)
    {
        stop = next;
        ++records;
        return limit <= 0 || records < limit;
    }
    void unclosed(size_t quote)
    {
        has_unclosed = true;
        unclosed_quote = quote;
    }
};

// The records of text[begin, end), which starts on a record boundary, as
// read_records reads them: without a quote, every line that holds more than
// blanks is one. *quoted, when given, tells whether the text holds a quote.
int64_t count_records(const char *text, size_t begin, size_t end, bool final, unsigned char delimiter,
                      bool *quoted = nullptr);

// Where the text is cut after its limit-th record: just after that
// record's line end (and the line feed of a CR LF pair), or the whole text.
size_t end_of_records(const char *text, size_t length, unsigned char delimiter, int64_t limit);

// Chunks of text[begin, length) that start on record boundaries, about
// `chunks` of them: their starts in order (the first is begin), followed by
// length. When the text ends inside a quoted field, `unclosed_quote`
// receives the position of its opening quote and the answer is empty.
std::vector<size_t> split_records(const char *text, size_t begin, size_t length, unsigned char delimiter,
                                  size_t chunks, size_t *unclosed_quote);

} // namespace ds_csv
