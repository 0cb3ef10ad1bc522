// The records of portable files, read by our own reader after the library
// reads the dictionary. edges.por is PSPP's EXPORT of make_pspp_edges.sps
// (`pspp make_pspp_edges.sps` in tests/fixtures/statfiles). The expected
// numbers are R's, to the bit:
//   Rscript -e 'd <- foreign::read.spss("edges.por", to.data.frame = TRUE);
//               cat(sprintf("%a", d$X), sprintf("%a", d$BIG), d$DAY)'
// foreign reads the largest double (row 3 of BIG) as Inf; SPSS, and so the
// library and we, take it for system-missing. Its dates count seconds from
// 14 October 1582, ours from 1 January 2001: 13197686400 seconds later.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

#include "DSDataImporterMultiple.h"
#include "DSDataImporterReadStat.h"
#include "DSDataTable.h"
#include "DSNumericDataColumn.h"
#include "DSTableLink.h"
#include "DSTextDataColumn.h"
#include "DSTimeDataColumn.h"
#include "ds_portable_records.h"
#include "import_test_model.h"

// The library's own parser of a number field, exported though not in its
// header: the reference our reader must equal bit for bit.
extern "C" ssize_t readstat_por_parse_double(const char *data, size_t len, double *result, void *error_cb,
                                             void *user_ctx) __attribute__((weak));

// Named: the test program is built as one unit with its siblings.
namespace portable_records {

const double NaN = std::nan("");
constexpr double kFromSPSSEpoch = 13197686400;

std::string fixture(const std::string &name) { return std::string(KORVID_TEST_FIXTURES) + "/statfiles/" + name; }

std::string bytes_of(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Imported {
    std::shared_ptr<DSDataImporter> importer;
    DSDataTable *table = nullptr;
    std::string error;

    DSColumn *column(const std::string &name) const
    {
        for (DSColumn *c : table->sortedColumns())
            if (c->name() == name)
                return c;
        return nullptr;
    }
};

Imported import_path(const std::string &path, int64_t row_limit = 0)
{
    Imported out;
    out.importer = DSDataImporterMultiple::importerForURL(path);
    EXPECT_TRUE(dynamic_cast<DSDataImporterReadStat *>(out.importer.get())) << path;
    if (!out.importer)
        return out;
    const DSManagedObjectModel *model = &ds_import_test_model();
    if (row_limit == 0) {
        out.importer->asyncParseWithManagedObjectModel(model);
    } else {
        DSError error;
        auto links = out.importer->tableLinksForURL(path, model, &error);
        (*links)[0]->setRow_limit(row_limit);
        (*links)[0]->setApply_row_limit(true);
        out.importer->asyncParseTableLinks(model, *links);
    }
    if (out.importer->asyncError())
        out.error = out.importer->asyncError()->message;
    if (out.importer->asyncResult().size() == 1)
        out.table = out.importer->asyncResult()[0];
    return out;
}

// A copy of a fixture's bytes, changed, in a scratch folder.
struct ScratchFile {
    std::string path;
    ScratchFile(const std::string &name, const std::string &bytes)
        : path((std::filesystem::temp_directory_path() / ("korvid-portable-" + std::to_string(::getpid()) + "-" + name)).string())
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    ~ScratchFile() { std::filesystem::remove(path); }
};

std::vector<double> numbers(DSColumn *c)
{
    auto *n = dynamic_cast<DSNumericColumn *>(c);
    const double *v = nullptr;
    const int64_t count = n ? n->getValues(&v) : 0;
    return std::vector<double>(v, v + count);
}

std::vector<double> times(DSColumn *c)
{
    auto *t = dynamic_cast<DSTimeDataColumn *>(c);
    const double *v = nullptr, *iv = nullptr;
    const int64_t count = t ? t->getTimeValues(&v, &iv) : 0;
    return std::vector<double>(v, v + count);
}

std::vector<std::string> texts(DSColumn *c)
{
    auto *t = dynamic_cast<DSTextDataColumn *>(c);
    if (!t)
        return {};
    const char *const *v = nullptr;
    const int64_t count = t->getTextValues(&v, 0, t->table()->numberOfRecords());
    std::vector<std::string> out;
    for (int64_t i = 0; i < count; ++i)
        out.push_back(v[i] ? v[i] : "<missing>");
    return out;
}

void expect_same(const std::vector<double> &got, const std::vector<double> &want, const char *what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        if (std::isnan(want[i]))
            EXPECT_TRUE(std::isnan(got[i])) << what << " row " << i + 1;
        else
            EXPECT_EQ(got[i], want[i]) << what << " row " << i + 1;
    }
}

const std::vector<double> kX = {0x0p+0, -0x1.8p+0, 0x1.921fb54442d24p+1, -0x1.d6f34548p+26,
                                NaN,    0x1.0c6f7a0b5ed8dp-20, 0x1.18b54f22aeae8p+50};
const std::vector<double> kBig = {0x1.7e43c880075b4p+996, -0x1.ac9a7b3b5a3f6p-996, NaN, NaN, NaN,
                                  -0x1.b7cdfd9d7bdbbp-34, 0x1.ecp+6};
const std::vector<std::string> kNotes = {
    "short",
    "<missing>",
    "a text long enough to run over two of the file's lines of eighty columns, with some / slashes / and * stars *. "
    "in it, which the reader must not take for the end of a number",
    "  leading spaces and trailing",
    "after missing",
    "Z",
    "last"};
// 02-JAN-1960 (row 3) is a missing value of DAY.
const std::vector<double> kDays = {13166064000 - kFromSPSSEpoch, 86400 - kFromSPSSEpoch, NaN,
                                   265621593600 - kFromSPSSEpoch, NaN, 13802313600 - kFromSPSSEpoch,
                                   10010390400 - kFromSPSSEpoch};


TEST(PortableRecords, EveryKindOfFieldReadsAsForeignReadsIt)
{
    const Imported im = import_path(fixture("edges.por"));
    ASSERT_TRUE(im.table) << im.error;
    EXPECT_EQ(im.table->num_records(), 7);
    expect_same(numbers(im.column("X")), kX, "X");
    expect_same(numbers(im.column("BIG")), kBig, "BIG");
    EXPECT_EQ(texts(im.column("NOTE")), kNotes);
    expect_same(times(im.column("DAY")), kDays, "DAY");
}

TEST(PortableRecords, ARowLimitReadsTheFirstRecords)
{
    for (const int64_t limit : {1, 3, 7, 20}) {
        const Imported im = import_path(fixture("edges.por"), limit);
        ASSERT_TRUE(im.table) << im.error;
        const size_t n = size_t(std::min<int64_t>(limit, 7));
        EXPECT_EQ(im.table->num_records(), int64_t(n)) << limit;
        expect_same(numbers(im.column("X")), std::vector<double>(kX.begin(), kX.begin() + ptrdiff_t(n)), "X");
        EXPECT_EQ(texts(im.column("NOTE")), std::vector<std::string>(kNotes.begin(), kNotes.begin() + ptrdiff_t(n)));
    }
}

// The same records in lines without their trailing spaces (as some writers
// keep them) and with LF alone read the same: a short line is padded with
// spaces.
TEST(PortableRecords, ShortLinesArePaddedWithSpaces)
{
    const std::string original = bytes_of(fixture("edges.por"));
    // The lines of the records, from the one the data begins on.
    const size_t records = original.rfind("\r\n", original.find("F0/1BOSIHGBMH")) + 2;
    std::string stripped = original.substr(0, records), lf;
    for (size_t at = 0, end; at < records; at = end + 2) {
        end = original.find("\r\n", at);
        lf += original.substr(at, end - at) + "\n";
    }
    size_t at = records;
    while (at < original.size()) {
        size_t end = original.find("\r\n", at);
        if (end == std::string::npos)
            end = original.size();
        std::string line = original.substr(at, end - at);
        lf += line + "\n";
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        stripped += line + "\r\n";
        at = end + 2;
    }
    for (const auto &[name, bytes] : {std::pair{"stripped.por", stripped}, std::pair{"lf.por", lf}}) {
        const ScratchFile file(name, bytes);
        const Imported im = import_path(file.path);
        ASSERT_TRUE(im.table) << name << ": " << im.error;
        expect_same(numbers(im.column("BIG")), kBig, name);
        EXPECT_EQ(texts(im.column("NOTE")), kNotes) << name;
        expect_same(times(im.column("DAY")), kDays, name);
    }
}

TEST(PortableRecords, DamagedRecordsFailWithTheLibrarysReason)
{
    const std::string original = bytes_of(fixture("edges.por"));
    const size_t last = original.find("DLSF600/Z");
    const size_t long_text = original.find("a text long");
    const size_t big = original.find("I1OC+3/");
    // A line that ends inside a number (the length of a text, "6K").
    const size_t number_line = original.find("*.O9-6/") + 2;
    ASSERT_NE(last, std::string::npos);
    ASSERT_NE(long_text, std::string::npos);
    ASSERT_NE(big, std::string::npos);
    const std::string cut = "the file ends before its data does; it was cut short or is damaged.";
    const std::string invalid = "Invalid file, or file has unsupported features";
    const std::string unreadable = "Unable to read from file";
    struct Case {
        const char *name;
        std::string bytes;
        std::string reason;
    } cases[] = {
        // The last record's last number, half of it.
        {"cut_number.por", original.substr(0, last + 4), cut},
        {"cut_text.por", original.substr(0, long_text + 40), cut},
        // Every record whole, the end mark gone.
        {"cut_end.por", original.substr(0, last + 8), cut},
        {"cut_line_end.por", original.substr(0, original.find('\r', big)) + "\r", cut},
        // A digit past 'T' in a number.
        {"bad_digit.por", original.substr(0, big) + "U" + original.substr(big + 1), invalid},
        // A line of 81 columns in a number, then in a text.
        {"long_line_number.por", original.substr(0, number_line) + "1" + original.substr(number_line), invalid},
        {"long_line_text.por", original.substr(0, long_text) + "x" + original.substr(long_text), unreadable},
        // A text whose length is system-missing.
        {"missing_length.por", original.substr(0, long_text - 3) + "*." + original.substr(long_text - 1), invalid},
    };
    for (const Case &c : cases) {
        const ScratchFile file(c.name, c.bytes);
        const Imported im = import_path(file.path);
        EXPECT_FALSE(im.table) << c.name;
        EXPECT_EQ(im.error, "Error parsing " + std::filesystem::path(file.path).filename().string() + ": " + c.reason)
            << c.name;
    }
}

// Enough records to fill several of the reader's blocks, a text across
// lines in each: every record lands in its place.
TEST(PortableRecords, RecordsAcrossBlocksKeepTheirOrder)
{
    const std::string original = bytes_of(fixture("edges.por"));
    // The dictionary, to the data tag, without its line ends.
    std::string flat;
    for (char c : original)
        if (c != '\r' && c != '\n')
            flat += c;
    const size_t data = flat.find("8G9Q3600/F") + std::string("8G9Q3600/F").size();
    std::string body = flat.substr(0, data);
    constexpr int kRecords = 120000;
    // X a number, BIG system-missing, NOTE a text of 41 characters
    // ("1B"), DAY 1.
    for (int r = 0; r < kRecords; ++r) {
        std::string note = "text " + std::to_string(r);
        note.resize(41, ' ');
        body += std::to_string(r) + "/*.1B/" + note + "1/";
    }
    body += 'Z';
    std::string lines;
    for (size_t at = 0; at < body.size(); at += 80)
        lines += body.substr(at, 80) + "\r\n";
    const ScratchFile file("blocks.por", lines);
    const Imported im = import_path(file.path);
    ASSERT_TRUE(im.table) << im.error;
    ASSERT_EQ(im.table->num_records(), kRecords);
    const std::vector<double> x = numbers(im.column("X"));
    const std::vector<std::string> notes = texts(im.column("NOTE"));
    // Decimal digits read as the same digits in base 30.
    for (const int r : {0, 1, 9, 30, 4096, 65537, kRecords - 1}) {
        const std::string id = std::to_string(r);
        double want = 0;
        for (char c : id)
            want = want * 30 + (c - '0');
        EXPECT_EQ(x[size_t(r)], want) << r;
        EXPECT_EQ(notes[size_t(r)], "text " + id) << r;
    }
}

// Each number field as the library's parser reads it, to the bit, and the
// fields it refuses refused.
TEST(PortableRecords, NumbersReadAsTheLibraryReadsThem)
{
    if (!readstat_por_parse_double)
        GTEST_SKIP() << "the library does not export its parser";
    std::vector<std::string> fields = {"1/",   "-1/",   ".F/",  "1.F/", "A+2/",  "1-2/",  "  3/",   "-0/",
                                       "1./",  ".F+1/", "-.F/", "U/",   "1+/",   "--1/",  "1.2.3/", "/",
                                       "T+5K/", "1-6K/", "7LGI5/", "L.LLLLLLLLLLLLLLLLL/", "TTTTTTTTTTTTTTTT/"};
    std::mt19937 random(7);
    const char *trigs = "0123456789ABCDEFGHIJKLMNOPQRST";
    for (int i = 0; i < 20000; ++i) {
        std::string f = random() % 3 == 0 ? "-" : "";
        const int digits = 1 + int(random() % 14), point = int(random() % (digits + 1));
        for (int d = 0; d < digits; ++d) {
            if (d == point)
                f += '.';
            f += trigs[random() % 30];
        }
        if (random() % 2)
            f += (random() % 2 ? "+" : "-") + std::string(1, trigs[1 + random() % 29]);
        fields.push_back(f + "/");
    }
    for (const std::string &f : fields) {
        double theirs = 0, ours = 0;
        const bool their_ok = readstat_por_parse_double(f.data(), f.size(), &theirs, nullptr, nullptr) >= 0;
        const bool our_ok = ds_portable_number(f.data(), f.size(), &ours);
        ASSERT_EQ(our_ok, their_ok) << f;
        if (our_ok) {
            ASSERT_EQ(std::memcmp(&ours, &theirs, sizeof ours), 0) << f << ": " << ours << " " << theirs;
        }
    }
}

} // namespace portable_records
