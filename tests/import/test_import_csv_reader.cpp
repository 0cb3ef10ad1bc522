// The record reader of the delimited-text importer against libcsv (through
// DSDataImporterCSV::parseCSVString): the same fields and records for
// tricky texts and for random ones, and the chunk boundaries and record cuts
// built on it.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "DSDataImporterCSV.h"
#include "DSDataImporterCSVParse.h"

namespace {

// Records as lists of fields.
using Records = std::vector<std::vector<std::string>>;

struct Collect {
    Records records{{}};
    bool unclosed_seen = false;
    void field(const char *p, size_t n) { records.back().emplace_back(p, n); }
    bool record(size_t)
    {
        records.emplace_back();
        return true;
    }
    void unclosed(size_t) { unclosed_seen = true; }
    Records done()
    {
        Records out = records;
        out.pop_back();
        return out;
    }
};

Records ours(const std::string &text, unsigned char delimiter)
{
    Collect c;
    std::string scratch;
    ds_csv::read_records(text.data(), 0, text.size(), true, delimiter, c, scratch);
    return c.done();
}

// The records of the chunks that split_records cuts the text into, read one
// after another.
Records read_in_chunks(const std::vector<size_t> &starts, const std::string &text)
{
    Collect c;
    std::string scratch;
    for (size_t k = 0; k + 1 < starts.size(); ++k)
        ds_csv::read_records(text.data(), starts[k], starts[k + 1], k + 2 == starts.size(), ',', c, scratch);
    return c.done();
}

Records libcsv(const std::string &text, unsigned char delimiter)
{
    Records records{{}};
    DSError error;
    EXPECT_TRUE(DSDataImporterCSV::parseCSVString(
        text, delimiter,
        [](void *bytes, size_t length, void *context) {
            static_cast<Records *>(context)->back().emplace_back(static_cast<const char *>(bytes), length);
        },
        [](int, void *context) { static_cast<Records *>(context)->emplace_back(); }, &records, &error));
    records.pop_back();
    return records;
}

std::string show(const Records &r)
{
    std::string out;
    for (const auto &record : r) {
        out += "[";
        for (const auto &f : record)
            out += "<" + f + ">";
        out += "]";
    }
    return out;
}

TEST(CSVReader, ReadsFieldsAsLibcsvDoes)
{
    const char *texts[] = {
        "a,b\n1,2\n",
        "a,b\r\n1,2\r\n",
        "a,b\r1,2\r",
        "a,b\n\n\n1,2",
        "  a , b  \n 1\t,\t2 \n",
        "a,,b,\n,\n",
        "\"q\",\"x,y\"\n\"line\nfeed\",z\n",
        "\"he said \"\"hi\"\"\",2\n",
        "\"closed\"  ,next\n",
        "\"closed\" x\",y\n",
        "\"a\" \"b\",c\n",
        "ab\"c,d\"e\n",
        "\"\",\"\"\"\"\n",
        "x,\"end\"",
        "x,\"end\" ",
        "x,  ",
        "x,",
        "   \n\t\n a\n",
        "\"a\"\"\",b\r\n",
        "1;2,5;\"3;4\"\n",
    };
    for (const char *t : texts) {
        for (unsigned char delimiter : {',', ';', '\t'})
            EXPECT_EQ(show(ours(t, delimiter)), show(libcsv(t, delimiter)))
                << "text: " << t << " delimiter " << int(delimiter);
    }
}

TEST(CSVReader, RandomTextsReadAsLibcsvDoes)
{
    // Texts of the characters that matter, closed quotes or not (libcsv
    // reads an unclosed one to the end too); every other text has no quote,
    // which the record count reads apart.
    const char alphabet[] = {'a', 'b', ',', ';', '\t', ' ', '"', '\n', '\r', '1'};
    std::mt19937 rng(20261217);
    std::uniform_int_distribution<int> pick(0, sizeof alphabet - 1), length(0, 40);
    for (int k = 0; k < 40000; ++k) {
        std::string t;
        for (int n = length(rng); n > 0; --n) {
            const char c = alphabet[pick(rng)];
            // Some texts without a quote end their lines with line feeds only.
            t.push_back(k % 2 == 1 && c == '"' ? 'a' : (k % 4 == 3 && c == '\r' ? '\n' : c));
        }
        const unsigned char delimiter = k % 3 == 0 ? ',' : (k % 3 == 1 ? ';' : '\t');
        const Records theirs = libcsv(t, delimiter);
        const std::string a = show(ours(t, delimiter)), b = show(theirs);
        ASSERT_EQ(a, b) << "text: " << testing::PrintToString(t) << " delimiter " << int(delimiter);
        ASSERT_EQ(ds_csv::count_records(t.data(), 0, t.size(), true, delimiter), int64_t(theirs.size()))
            << "text: " << testing::PrintToString(t) << " delimiter " << int(delimiter);
    }
}

TEST(CSVReader, ChunksStartOnRecordBoundaries)
{
    // However the text is split, the chunks read together give the
    // records of the whole.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> kind(0, 5);
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        switch (kind(rng)) {
        case 0: text += "\"a\nb\"," + std::to_string(i) + "\n"; break;
        case 1: text += "x,\"q\"\"\r\n\"\r\n"; break;
        case 2: text += "\n\n"; break;
        case 3: text += "ab\"c,d\r"; break;
        default: text += std::to_string(i) + ",plain\n"; break;
        }
    }
    const Records whole = ours(text, ',');
    for (size_t chunks : {1, 2, 7, 64}) {
        size_t unclosed = 0;
        const std::vector<size_t> starts = ds_csv::split_records(text.data(), 0, text.size(), ',', chunks, &unclosed);
        ASSERT_GE(starts.size(), 2u) << chunks;
        EXPECT_EQ(show(read_in_chunks(starts, text)), show(whole)) << chunks << " chunks";
    }
    // Without quotes the split is found without a walk from the start.
    const std::string plain = "a,b\n1,2\r\n3,4\r5,6\n\n7,8\n";
    const std::vector<size_t> starts = ds_csv::split_records(plain.data(), 0, plain.size(), ',', 5, nullptr);
    EXPECT_EQ(show(read_in_chunks(starts, plain)), show(ours(plain, ',')));
}

TEST(CSVReader, QuotedFieldsLongerThanTheChunks)
{
    // Quoted fields of many lines, longer than a chunk and than a reading
    // looks past its chunk, beside short records, some with quotes inside
    // unquoted fields: the chunks read together give the records of the
    // whole, and a quote left open at the end is found whatever the split.
    std::mt19937 rng(11);
    std::string text;
    for (int i = 0; i < 400; ++i) {
        if (i % 40 == 3) {
            // Lines that read as records from a start inside; every other
            // such field has doubled quotes too.
            text += "\"";
            for (int line = 0; line < 20000; ++line)
                text += i % 80 == 43 && line % 7 == 0 ? "\"\"q\"\",\n" : "a,b\n";
            text += "\"," + std::to_string(i) + "\r\n";
        } else if (i % 5 == 0) {
            text += "ab\"c,\"x\ny\"\n";
        } else {
            text += std::to_string(i) + "," + std::string(rng() % 300, 'z') + "\n";
        }
    }
    ASSERT_GT(text.size(), size_t(800000));
    const Records whole = ours(text, ',');
    for (size_t chunks : {2, 7, 64, 500}) {
        size_t unclosed = 0;
        const std::vector<size_t> starts = ds_csv::split_records(text.data(), 0, text.size(), ',', chunks, &unclosed);
        ASSERT_GE(starts.size(), 2u) << chunks;
        // Compared as a whole: a diff of texts this long is not worth printing.
        const Records got = read_in_chunks(starts, text);
        EXPECT_EQ(got.size(), whole.size()) << chunks << " chunks";
        EXPECT_TRUE(got == whole) << chunks << " chunks";
    }
    const std::string open = text + "1,\"never closed\nx\n" + std::string(100000, 'y');
    size_t at_one = 0;
    ASSERT_TRUE(ds_csv::split_records(open.data(), 0, open.size(), ',', 1, &at_one).empty());
    EXPECT_EQ(at_one, text.size() + 2);
    for (size_t chunks : {2, 7, 64, 500}) {
        size_t at = 0;
        EXPECT_TRUE(ds_csv::split_records(open.data(), 0, open.size(), ',', chunks, &at).empty()) << chunks;
        EXPECT_EQ(at, at_one) << chunks;
    }
}

TEST(CSVReader, UnclosedQuoteAndRecordCuts)
{
    size_t quote = 0;
    const std::string open = "a,b\n1,\"x\n2,3\n";
    EXPECT_TRUE(ds_csv::split_records(open.data(), 0, open.size(), ',', 4, &quote).empty());
    EXPECT_EQ(quote, 6u);
    // A quote inside an unquoted field opens nothing.
    const std::string literal = "a,b\n1,x\"y\n2,3\n";
    EXPECT_FALSE(ds_csv::split_records(literal.data(), 0, literal.size(), ',', 4, &quote).empty());

    struct Cut {
        const char *text;
        int64_t limit;
        const char *kept;
    };
    const Cut cuts[] = {
        {"h\n1\n2\n3\n", 2, "h\n1\n"},
        {"h\r1\r2\r", 2, "h\r1\r"},
        {"h\r\n1\r\n2\r\n", 2, "h\r\n1\r\n"},
        {"h\n\n\n1\n2\n", 2, "h\n\n\n1\n"},      // empty lines are no records
        {"h\n\"1\n1\"\n2\n", 2, "h\n\"1\n1\"\n"}, // nor quoted line ends
        {"h\n1\n", 5, "h\n1\n"},
    };
    for (const Cut &c : cuts) {
        const std::string t = c.text;
        EXPECT_EQ(t.substr(0, ds_csv::end_of_records(t.data(), t.size(), ',', c.limit)), c.kept)
            << testing::PrintToString(t);
    }
}

} // namespace
