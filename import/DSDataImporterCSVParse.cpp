#include "DSDataImporterCSVParse.h"

#include <algorithm>

#include "ds_parallel.h"

namespace ds_csv {

size_t end_of_records(const char *text, size_t length, unsigned char delimiter, int64_t limit)
{
    RecordCounter counter;
    counter.limit = limit;
    std::string scratch;
    read_records(text, 0, length, true, delimiter, counter, scratch);
    if (limit <= 0 || counter.records < limit)
        return length;
    size_t stop = counter.stop;
    if (stop > 0 && stop < length && text[stop - 1] == '\r' && text[stop] == '\n')
        ++stop;
    return stop;
}

int64_t count_records(const char *text, size_t begin, size_t end, bool final, unsigned char delimiter,
                      bool *quoted)
{
    if (quoted)
        *quoted = false;
    if (begin >= end)
        return 0;
    if (std::memchr(text + begin, '"', end - begin)) {
        if (quoted)
            *quoted = true;
        RecordCounter counter;
        std::string scratch;
        read_records(text, begin, end, final, delimiter, counter, scratch);
        return counter.records;
    }
    // Lines end at a line feed only, unless a carriage return is seen.
    const bool feeds_only = !std::memchr(text + begin, '\r', end - begin);
    int64_t records = 0;
    size_t p = begin;
    while (p < end) {
        const unsigned char c = static_cast<unsigned char>(text[p]);
        if (is_line_end(c) || is_blank(c, delimiter)) {
            ++p;
            continue;
        }
        ++records;
        if (feeds_only) {
            const void *feed = std::memchr(text + p, '\n', end - p);
            p = feed ? size_t(static_cast<const char *>(feed) - text) : end;
        } else {
            while (p < end && !is_line_end(static_cast<unsigned char>(text[p])))
                ++p;
        }
    }
    return records;
}

namespace {

// Reads records from a record boundary until the first boundary at or
// after target: where that is (the text's length when there is none), and
// the quote the text ends inside, if it does.
struct Reach {
    size_t target = 0;
    size_t stop = 0;
    bool cut = false; // the text read ended before target's boundary was found
    bool has_unclosed = false;
    size_t unclosed_quote = 0;
    void field(const char *, size_t) {}
    bool record(size_t next)
    {
        stop = next;
        return next < target;
    }
    void unclosed(size_t quote)
    {
        has_unclosed = true;
        unclosed_quote = quote;
    }
};

// The reading of text[from, end) of a text of the given length: an end
// before the length may cut a record, so a stop there is no boundary.
Reach reach(const char *text, size_t from, size_t end, size_t length, unsigned char delimiter, size_t target)
{
    Reach r;
    r.target = target;
    std::string scratch;
    read_records(text, from, end, end == length, delimiter, r, scratch);
    if (end < length && (r.stop < target || r.stop >= end))
        r.cut = true;
    else if (r.stop < target)
        r.stop = length;
    return r;
}

} // namespace

std::vector<size_t> split_records(const char *text, size_t begin, size_t length, unsigned char delimiter,
                                  size_t chunks, size_t *unclosed_quote)
{
    if (chunks == 0)
        chunks = 1;
    // First guesses: just after the first line end at or after each share.
    std::vector<size_t> guesses{begin};
    const size_t span = length > begin ? length - begin : 0;
    for (size_t k = 1; k < chunks; ++k) {
        size_t p = std::max(begin + span / chunks * k, guesses.back());
        while (p < length && !is_line_end(static_cast<unsigned char>(text[p])))
            ++p;
        if (p < length)
            ++p;
        if (p > guesses.back() && p < length)
            guesses.push_back(p);
    }
    if (begin >= length || !std::memchr(text + begin, '"', length - begin)) {
        // Without quotes every line end ends a record (or an empty line).
        guesses.push_back(length);
        return guesses;
    }

    // Quotes may hide line ends, so a guess need not start a record. Each
    // guess is read, side by side, up to the first boundary at or after the
    // next one; then, from the start, a chunk whose own start is a true
    // boundary takes its reading, whose stop is the next true boundary, and
    // a chunk whose guess was wrong is read again from the true one. Only
    // readings from true boundaries count, so the cuts and an unclosed
    // quote are those of one reading from the start. A reading side by side
    // goes at most a share past its target (a wrong start may read quotes
    // the wrong way round for long); one cut there is read again from the
    // start of its chunk, so the text is read at most about three times.
    const size_t n = guesses.size();
    const size_t ahead = std::max<size_t>(span / chunks, 64 * 1024);
    std::vector<Reach> reaches(n);
    ds_parallel_apply(n, [&](size_t k) {
        const size_t target = k + 1 < n ? guesses[k + 1] : length;
        reaches[k] = reach(text, guesses[k], std::min(length, target + ahead), length, delimiter, target);
    });
    std::vector<size_t> starts{begin};
    for (size_t k = 0; k < n; ++k) {
        const size_t from = starts.back();
        const size_t target = k + 1 < n ? guesses[k + 1] : length;
        if (from >= target)
            continue; // a long quoted field swallowed this guess
        const Reach r = from == guesses[k] && !reaches[k].cut ? reaches[k]
                                                              : reach(text, from, length, length, delimiter, target);
        if (r.has_unclosed) {
            if (unclosed_quote)
                *unclosed_quote = r.unclosed_quote;
            return {};
        }
        if (r.stop >= length)
            break;
        starts.push_back(r.stop);
    }
    starts.push_back(length);
    return starts;
}

} // namespace ds_csv
