#include "DSDataImporterCSVParse.h"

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

// Records the first record boundary at or after each wanted position.
struct Splitter {
    const std::vector<size_t> *wanted = nullptr;
    size_t next_wanted = 0;
    std::vector<size_t> starts;
    bool has_unclosed = false;
    size_t unclosed_quote = 0;
    void field(const char *, size_t) {}
    bool record(size_t next)
    {
        while (next_wanted < wanted->size() && (*wanted)[next_wanted] <= next) {
            if (starts.empty() || starts.back() < next)
                starts.push_back(next);
            ++next_wanted;
        }
        return true;
    }
    void unclosed(size_t quote)
    {
        has_unclosed = true;
        unclosed_quote = quote;
    }
};

} // namespace

std::vector<size_t> split_records(const char *text, size_t begin, size_t length, unsigned char delimiter,
                                  size_t chunks, size_t *unclosed_quote)
{
    if (chunks == 0)
        chunks = 1;
    std::vector<size_t> wanted;
    const size_t span = length > begin ? length - begin : 0;
    for (size_t k = 1; k < chunks; ++k)
        wanted.push_back(begin + span / chunks * k);

    std::vector<size_t> starts{begin};
    if (begin < length && std::memchr(text + begin, '"', length - begin)) {
        // Quotes may hide line ends: walk the records from the start.
        Splitter splitter;
        splitter.wanted = &wanted;
        std::string scratch;
        read_records(text, begin, length, true, delimiter, splitter, scratch);
        if (splitter.has_unclosed) {
            if (unclosed_quote)
                *unclosed_quote = splitter.unclosed_quote;
            return {};
        }
        for (size_t s : splitter.starts)
            if (s > starts.back() && s < length)
                starts.push_back(s);
    } else {
        // Without quotes every line end ends a record (or an empty line).
        for (size_t w : wanted) {
            size_t p = std::max(w, starts.back());
            while (p < length && !is_line_end(static_cast<unsigned char>(text[p])))
                ++p;
            if (p < length)
                ++p;
            if (p > starts.back() && p < length)
                starts.push_back(p);
        }
    }
    starts.push_back(length);
    return starts;
}

} // namespace ds_csv
