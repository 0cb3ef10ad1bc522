// Text described by a layout: the fixed-width and delimited reader, the
// Stata dictionary and SPSS and SAS command parsers, and the dictionary
// importer on the hand-written files of tests/fixtures/dictionaries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DSColumnLink.h"
#include "DSDataImporterDCT.h"
#include "DSDataTable.h"
#include "DSNumericDataColumn.h"
#include "DSTableLink.h"
#include "DSTextDataColumn.h"
#include "ds_described_text.h"
#include "ds_parse_commands.h"
#include "ds_parse_stata_dct.h"
#include "import_test_model.h"

namespace {

const double NaN = std::nan("");

std::string fixture(const std::string &name)
{
    return std::string(KORVID_TEST_FIXTURES) + "/dictionaries/" + name;
}

class TempFile {
public:
    explicit TempFile(const std::string &bytes)
    {
        char name[] = "/tmp/korvid-dct-XXXXXX";
        const int fd = mkstemp(name);
        path_ = name;
        std::FILE *f = fdopen(fd, "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

struct Schema {
    std::unique_ptr<ds_stata_dct_s, void (*)(ds_stata_dct_s *)> p{ds_stata_dct_new(), ds_stata_dct_free};
    Schema &entry(int32_t row, int32_t offset, int32_t width, int32_t type = 0, const char *name = "")
    {
        ds_stata_dct_entry_s *e = ds_stata_dct_append_entry(p.get());
        e->row = row;
        e->offset = offset;
        e->width = width;
        e->type = type;
        std::strcpy(e->name, name);
        return *this;
    }
};

struct Delivered {
    std::vector<std::string> values; // "observation:entry=value"
    uint32_t stop_at = UINT32_MAX;
};

int32_t collect(uint32_t observation, uint32_t entry, char *value, uint64_t length, void *ctx)
{
    auto &d = *static_cast<Delivered *>(ctx);
    if (observation == d.stop_at)
        return 1;
    EXPECT_EQ(std::strlen(value), length);
    d.values.push_back(std::to_string(observation) + ":" + std::to_string(entry) + "=" + value);
    return 0;
}

TEST(FixedWidthReader, FieldsLinesAndResults)
{
    struct Case {
        const char *what;
        std::string data;
        int rows, cols, first_line;
        char delimiter;
        std::vector<std::array<int, 3>> entries; // row, offset, width
        int32_t result;
        std::vector<std::string> values;
        uint32_t stop_at = UINT32_MAX;
    };
    const std::vector<Case> cases = {
        {"two fields a line", "abcde\nfghij\n", 1, 0, 0, 0, {{0, 0, 3}, {0, 3, 2}}, 0,
         {"0:0=abc", "0:1=de", "1:0=fgh", "1:1=ij"}},
        // A short line gives what it holds and empty fields past its end;
        // the next line's fields stay in their place.
        {"short line", "abcde\nfg\nhijkl\n", 1, 0, 0, 0, {{0, 0, 3}, {0, 3, 2}}, 0,
         {"0:0=abc", "0:1=de", "1:0=fg", "1:1=", "2:0=hij", "2:1=kl"}},
        {"no final newline, CRLF", "abcde\r\nfghij", 1, 0, 0, 0, {{0, 0, 3}, {0, 3, 2}}, 0,
         {"0:0=abc", "0:1=de", "1:0=fgh", "1:1=ij"}},
        {"first line 3", "x\ny\nabc\n", 1, 0, 3, 0, {{0, 0, 3}}, 0, {"0:0=abc"}},
        {"first line 2", "x\nabc\n", 1, 0, 2, 0, {{0, 0, 3}}, 0, {"0:0=abc"}},
        {"first line 1", "abc\n", 1, 0, 1, 0, {{0, 0, 3}}, 0, {"0:0=abc"}},
        {"two lines an observation", "ab\ncd\nef\n", 2, 0, 0, 0, {{0, 0, 2}, {1, 0, 2}}, 0,
         {"0:0=ab", "0:1=cd", "1:0=ef"}},
        {"record length", "0123456789abcdefghij", 1, 10, 0, 0, {{0, 0, 10}}, 0, {"0:0=0123456789", "1:0=abcdefghij"}},
        {"record cut short", "0123456789abc", 1, 10, 0, 0, {{0, 0, 10}}, 2, {"0:0=0123456789"}},
        {"delimited", "a,b\r\nc,d", 1, 0, 0, ',', {{0, 0, 0}, {0, 0, 0}}, 0, {"0:0=a", "0:1=b", "1:0=c", "1:1=d"}},
        {"delimited empty field", "a,,b\n", 1, 0, 0, ',', {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 0,
         {"0:0=a", "0:1=", "0:2=b"}},
        // Fields missing from a line are empty; surplus ones stay in the last.
        {"delimited ragged", "a\nb,c,d\n", 1, 0, 0, ',', {{0, 0, 0}, {0, 0, 0}}, 0,
         {"0:0=a", "0:1=", "1:0=b", "1:1=c,d"}},
        {"callback stops", "a\nb\nc\n", 1, 0, 0, 0, {{0, 0, 1}}, 4, {"0:0=a", "1:0=b"}, 2},
        // Widths beyond the old 4096-byte buffer are read whole.
        {"wide field", std::string(5000, 'w') + "\n", 1, 0, 0, 0, {{0, 0, 5000}}, 0,
         {"0:0=" + std::string(5000, 'w')}},
        {"row outside the observation", "abc\n", 1, 0, 0, 0, {{1, 0, 1}}, 5, {}},
        {"negative offset", "abc\n", 1, 0, 0, 0, {{0, -1, 2}}, 5, {}},
        {"width past the bound", "abc\n", 1, 0, 0, 0, {{0, 0, DS_DCT_MAX_WIDTH + 1}}, 5, {}},
        {"no line per observation", "abc\n", 0, 0, 0, 0, {{0, 0, 1}}, 5, {}},
        {"delimited without entries", "a,b\n", 1, 0, 0, ',', {}, 0, {}},
    };
    for (const Case &c : cases) {
        Schema s;
        s.p->rows_per_observation = c.rows;
        s.p->cols_per_observation = c.cols;
        s.p->first_line = c.first_line;
        s.p->delimiter = c.delimiter;
        for (const auto &e : c.entries)
            s.entry(e[0], e[1], e[2]);
        TempFile file(c.data);
        Delivered d;
        d.stop_at = c.stop_at;
        EXPECT_EQ(ds_stata_dct_read(file.path().c_str(), s.p.get(), &d, collect), c.result) << c.what;
        EXPECT_EQ(d.values, c.values) << c.what;
    }
    Schema s;
    s.entry(0, 0, 1);
    Delivered d;
    EXPECT_EQ(ds_stata_dct_read("/nonexistent/korvid.dat", s.p.get(), &d, collect), 1);
}

std::string describe(const ds_stata_dct_s *s)
{
    std::string out = "rows=" + std::to_string(s->rows_per_observation) + " lrecl=" +
                      std::to_string(s->cols_per_observation) + " first=" + std::to_string(s->first_line) +
                      " name=" + s->name + ";";
    for (int32_t i = 0; i < s->entry_count; ++i) {
        const ds_stata_dct_entry_s &e = s->entries[i];
        out += std::string(" ") + e.name + "(" + std::to_string(e.type) + " r" + std::to_string(e.row) + " o" +
               std::to_string(e.offset) + " w" + std::to_string(e.width) + (e.decimal_char == ',' ? " comma" : "") +
               (e.label[0] ? std::string(" '") + e.label + "'" : std::string()) + ")";
    }
    return out;
}

TEST(StataDictionaryParser, AcceptedDictionaries)
{
    const std::string name33(33, 'v');
    struct Case {
        std::string text;
        std::string layout;
    } cases[] = {
        {"dictionary {\nint id %4f\nstr10 city %6s \"City of birth\"\n}\n",
         "rows=1 lrecl=0 first=0 name=; id(2 r0 o0 w4) city(0 r0 o4 w6 'City of birth')"},
        {"dictionary {\nint id %4f\n_column(10)\nstr10 city %6s\n}",
         "rows=1 lrecl=0 first=0 name=; id(2 r0 o0 w4) city(0 r0 o9 w6)"},
        // _line keeps the column.
        {"dictionary {\n_lines(2)\nbyte a %3f\n_line(2)\nlong b %2f\n}",
         "rows=2 lrecl=0 first=0 name=; a(1 r0 o0 w3) b(3 r1 o3 w2)"},
        {"dictionary {\n_firstlineoffile(3) _lrecl(20)\nx %8,2f\n}",
         "rows=1 lrecl=20 first=3 name=; x(5 r0 o0 w8 comma)"},
        {"infile dictionary using data.raw {\nfloat x %5.1f\n}", "rows=1 lrecl=0 first=0 name=data.raw; x(4 r0 o0 w5)"},
        {"* a comment\n/* block */\ndictionary using \"my data.txt\"\r\n{\r\n* inside\r\n  double y /* c */\r\n}\r\n",
         "rows=1 lrecl=0 first=0 name=my data.txt; y(5 r0 o0 w0)"},
        // A type word where the name stands is the name.
        {"dictionary {\nbyte\n}", "rows=1 lrecl=0 first=0 name=; byte(5 r0 o0 w0)"},
        {"dictionary {\n_lines(3) _newline(2) a %1s _newline\n}", ""},
        // Names longer than 32 bytes are kept.
        {"dictionary {\n" + name33 + " %2f\n}\ndata after the brace", "rows=1 lrecl=0 first=0 name=; " + name33 + "(5 r0 o0 w2)"},
    };
    for (const Case &c : cases) {
        int32_t line = -1;
        ds_stata_dct_s *s = ds_parse_stata_dct(c.text.data(), c.text.size(), &line);
        if (c.layout.empty()) {
            EXPECT_FALSE(s) << c.text; // a variable cannot share a line with a directive
            ds_stata_dct_free(s);
            continue;
        }
        ASSERT_TRUE(s) << c.text << " line " << line;
        EXPECT_EQ(describe(s), c.layout) << c.text;
        ds_stata_dct_free(s);
    }
}

TEST(StataDictionaryParser, SyntaxErrorsNameTheirLine)
{
    struct Case {
        const char *text;
        int32_t line;
    } cases[] = {
        {"\ndictionary {\n}", 1},
        {"DICTIONARY {\n}", 1},
        {"dictionary {\nint id %4f\n", 3},
        {"", 1},
        {"dictionary {\nint id %4q\n}", 2},
        {"dictionary {\na\n\n\n\n\n_column(0)\n}", 7},
        {"dictionary {\n_lines(0)\n}", 2},
        {"dictionary {\na %4f }\n", 2},
        {"dictionary {\r}", 1},
        {"dictionary {\n_line(3)\na %1f\n}", 4},
        {"dictionary {\n_lrecl(999999999999)\n}", 2},
    };
    for (const Case &c : cases) {
        int32_t line = -1;
        ds_stata_dct_s *s = ds_parse_stata_dct(c.text, std::strlen(c.text), &line);
        EXPECT_FALSE(s) << c.text;
        EXPECT_EQ(line, c.line) << c.text;
        ds_stata_dct_free(s);
    }
}

struct Reports {
    std::vector<std::string> lines;
};

void r_setting(int32_t which, int64_t value, void *ctx)
{
    static_cast<Reports *>(ctx)->lines.push_back("set " + std::to_string(which) + "=" + std::to_string(value));
}
int32_t r_variable(const char *name, int64_t row, int64_t start, int64_t width, int32_t type, int32_t decimals,
                   void *ctx)
{
    static_cast<Reports *>(ctx)->lines.push_back("var " + std::string(name) + " " + std::to_string(row) + " " +
                                                 std::to_string(start) + " " + std::to_string(width) + " " +
                                                 std::to_string(type) + " " + std::to_string(decimals));
    return 0;
}
void r_label(const char *name, const char *label, void *ctx)
{
    static_cast<Reports *>(ctx)->lines.push_back("label " + std::string(name) + "=" + label);
}
void r_value_label(const char *name, const void *value, int32_t type, const char *label, void *ctx)
{
    std::string v;
    if (type == 0) {
        v = "'" + std::string(static_cast<const char *>(value)) + "'";
    } else {
        const double d = *static_cast<const double *>(value);
        v = std::isnan(d) ? "NaN" : std::isinf(d) ? "inf" : std::to_string(static_cast<long long>(d));
    }
    static_cast<Reports *>(ctx)->lines.push_back("value " + std::string(name) + " " + v + "=" + label);
}
void r_format(const char *variable, const char *format, void *ctx)
{
    static_cast<Reports *>(ctx)->lines.push_back("format " + std::string(variable) + "=" + format);
}

struct CommandCase {
    std::string text;
    int32_t result;
    int32_t line; // error line
    std::vector<std::string> reports;
};

TEST(SPSSCommandParser, Reports)
{
    const std::vector<CommandCase> cases = {
        {"DATA LIST FILE='survey.dat' FIXED RECORDS=2\n /1 id 1-4 sex 5 (A)\n /2 age 1-2 income 3-8 (2).\n",
         0,
         0,
         {"var id 0 0 4 5 -1", "var sex 0 4 1 0 -1", "var age 1 0 2 5 -1", "var income 1 2 6 5 2"}},
        {"data list fixed /x 1-8 (F8.2) y 9-10.", 0, 0, {"var x 0 0 8 5 2", "var y 0 8 2 5 -1"}},
        // Names longer than 31 bytes are kept.
        {"DATA LIST FIXED /household_income_before_taxes_2020 1-8.",
         0,
         0,
         {"var household_income_before_taxes_2020 0 0 8 5 -1"}},
        {"GET DATA /TYPE=TXT /FILE='x.csv' /DELIMITERS=\",\" /FIRSTCASE=2\n /VARIABLES= a F8.2 b A10\n.",
         0,
         0,
         {"set 2=44", "set 1=2", "var a 0 0 0 5 2", "var b 0 0 0 0 -1"}},
        {"GET DATA /DELIMITERS=\"\\t\" /VARIABLES=a F3.", 0, 0, {"set 2=9", "var a 0 0 0 5 -1"}},
        {"VARIABLE LABELS a 'Alpha' / b \"Beta\".", 0, 0, {"label a=Alpha", "label b=Beta"}},
        {"VALUE LABELS sex 'm' 'Male' 'f' 'Female' / q1 q2 1 'Yes' 2 'No'.",
         0,
         0,
         {"value sex 'm'=Male", "value sex 'f'=Female", "value q1 1=Yes", "value q2 1=Yes", "value q1 2=No",
          "value q2 2=No"}},
        {"VALUE LABELS score 1 - 3 'Low' -1 'Neg'.",
         0,
         0,
         {"value score 1=Low", "value score 2=Low", "value score 3=Low", "value score -1=Neg"}},
        {"VALUE LABELS x . 'Missing'.", 0, 0, {"value x NaN=Missing"}},
        {"* comment line.\nCOMMENT another one.\n/* block */ EXECUTE.\nDATASET NAME survey WINDOW=FRONT.\n"
         "FORMATS a (F8.2).\nMISSING VALUES sex ('x').\nSAVE OUTFILE='x.sav' /COMPRESSED.\nSET DECIMAL=DOT.",
         0,
         0,
         {}},
        {"", 0, 0, {}},
        {"EXECUTE.\n\nFREQUENCIES VARIABLES=a.", 1, 3, {}},
        {"DATA LIST /x 1-2.", 1, 1, {}},
        {"DATA LIST FIXED /x 0-2.", 1, 1, {}},
        {"DATA LIST FIXED /x 5-2.", 1, 1, {}},
        {"VARIABLE LABELS a 'unfinished", 1, 1, {}},
        {"VARIABLE LABELS a 'x'", 1, 1, {}},
        // A range of two billion values is refused, not listed.
        {"VALUE LABELS x 1 - 2000000000 'Many'.", 1, 1, {}},
        // Eleven names over 99,999 values each are more labels than a text
        // may give.
        {"VALUE LABELS a b c d e f g h i j k\n 1 THRU 99999 'Many'.", 1, 2, {}},
        {"DATA LIST FIXED /0 x 1-2.", 1, 1, {}},
        // Numbers of more digits than a double holds are not read as 0.
        {"GET DATA /FIRSTCASE=" + std::string(400, '9') + " /VARIABLES=a F3.", 1, 1, {}},
        {"VALUE LABELS x 1" + std::string(400, '0') + " 'Big' ." + std::string(400, '0') + "1 'Small'.",
         0,
         0,
         {"value x inf=Big", "value x 0=Small"}},
    };
    for (const CommandCase &c : cases) {
        Reports r;
        int32_t line = 0;
        EXPECT_EQ(ds_parse_spss_commands(c.text.data(), c.text.size(), &r, r_setting, r_variable, r_label,
                                         r_value_label, &line),
                  c.result)
            << c.text;
        if (c.result)
            EXPECT_EQ(line, c.line) << c.text;
        else
            EXPECT_EQ(r.lines, c.reports) << c.text;
    }
}

TEST(SASCommandParser, Reports)
{
    const std::vector<CommandCase> cases = {
        {"DATA survey; INFILE 'survey.dat' firstobs=2;\nINPUT #1 id 1-4 sex $ 5-5 #2 @1 age 2. @3 city $10. ; RUN;",
         0,
         0,
         {"set 1=2", "var id 0 0 4 5 -1", "var sex 0 4 1 0 -1", "var age 1 0 2 5 0", "var city 1 2 10 0 -1"}},
        {"INFILE 'x.csv' dlm=',';", 0, 0, {"set 2=44"}},
        {"infile 'x.tsv' dlm='09'x missover;", 0, 0, {"set 2=9"}},
        {"LENGTH name $ 20 age 8;", 0, 0, {"var name -1 -1 20 0 -1", "var age -1 -1 8 5 -1"}},
        {"input ID 1-4 Score 5-9 .2 w 10.3;", 0, 0, {"var id 0 0 4 5 -1", "var score 0 4 5 5 2", "var w 0 9 10 5 3"}},
        {"PROC FORMAT; VALUE sexfmt 1='Male' 2='Female'; RUN;", 0, 0, {"value sexfmt 1=Male", "value sexfmt 2=Female"}},
        {"value agegrp 0 - 2='Minor' other='Other';",
         0,
         0,
         {"value agegrp 0=Minor", "value agegrp 1=Minor", "value agegrp 2=Minor"}},
        {"VALUE $grade 'A'='Top';", 0, 0, {"value $grade 'A'=Top"}},
        // A format applies to every name of its group.
        {"FORMAT sex sexfmt. a b yn.;", 0, 0, {"format sex=sexfmt", "format a=yn", "format b=yn"}},
        {"LABEL age = 'Age in years';", 0, 0, {"label age=Age in years"}},
        {"ATTRIB x LENGTH=$ 4 LABEL='Ex';",
         0,
         0,
         {"var x -1 -1 4 0 -1", "var x -1 -1 0 -1 -1", "label x=Ex"}},
        {"%let n = 5; options nodate; libname lib 'dir'; * a comment;\nfilename f 'x.dat' lrecl=80; run;", 0, 0, {}},
        {"INPUT a b $ c;", 0, 0, {}},
        {"", 0, 0, {}},
        {"DATA x;\nTITLE 'Survey';", 1, 2, {}},
        {"PROC MEANS; RUN;", 1, 1, {}},
        {"INPUT a 1-4", 1, 1, {}},
        {"VALUE big 1 - 2000000000 = 'Many';", 1, 1, {}},
        {"INPUT a 0-4;", 1, 1, {}},
    };
    for (const CommandCase &c : cases) {
        Reports r;
        int32_t line = 0;
        EXPECT_EQ(ds_parse_sas_commands(c.text.data(), c.text.size(), &r, r_setting, r_variable, r_label,
                                        r_value_label, r_format, &line),
                  c.result)
            << c.text;
        if (c.result)
            EXPECT_EQ(line, c.line) << c.text;
        else
            EXPECT_EQ(r.lines, c.reports) << c.text;
    }
}

TEST(DescribingFiles, LayoutsOfTheFixtures)
{
    struct Case {
        const char *file;
        std::string layout;
    } cases[] = {
        {"people.dct", "rows=2 lrecl=0 first=0 name=people.dat; id(2 r0 o0 w4 'Person number') city(0 r0 o4 w6 '  City "
                       "of birth  ') income(4 r1 o0 w8 comma 'Income') sex(1 r1 o8 w1)"},
        {"survey.sps", "rows=2 lrecl=0 first=0 name=; id(5 r0 o0 w4 'Respondent') sex(0 r0 o4 w1) age(5 r1 o0 w2) "
                       "income(5 r1 o2 w6 'Yearly income')"},
        // LENGTH first: its order, with the positions from INPUT.
        {"survey.sas", "rows=2 lrecl=0 first=2 name=; name(0 r1 o3 w12 'Name') grade(0 r0 o5 w1) id(5 r0 o0 w4) "
                       "sex(5 r0 o4 w1) age(5 r1 o0 w3 'Age in years') score(5 r1 o15 w5)"},
    };
    for (const Case &c : cases) {
        DSError error;
        ds_stata_dct_s *s = ds_layout_from_describing_file(fixture(c.file), &error);
        ASSERT_TRUE(s) << c.file << ": " << error.message;
        EXPECT_EQ(describe(s), c.layout) << c.file;
        ds_stata_dct_free(s);
    }
    DSError error;
    ds_stata_dct_s *visits = ds_layout_from_describing_file(fixture("visits.sps"), &error);
    ASSERT_TRUE(visits) << error.message;
    EXPECT_EQ(visits->delimiter, ';');
    EXPECT_EQ(visits->first_line, 2);
    ds_stata_dct_free(visits);
}

TEST(DescribingFiles, ErrorsNameTheExtensionAndLine)
{
    TempFile dct("dictionary {\nint id %4f\n\n\n\n\nbad line %\n}\n");
    const std::string dct_path = dct.path() + ".dct";
    std::filesystem::copy_file(dct.path(), dct_path);
    TempFile sps("EXECUTE.\nFREQUENCIES a.\n");
    const std::string sps_path = sps.path() + ".SPS";
    std::filesystem::copy_file(sps.path(), sps_path);
    TempFile empty("EXECUTE.\n");
    const std::string empty_path = empty.path() + ".sps";
    std::filesystem::copy_file(empty.path(), empty_path);
    // Ranges that together label more values than a text may give refuse
    // the layout too, not only the labels.
    std::string ranges = "DATA x; INPUT a 1-2; RUN;\nPROC FORMAT; VALUE many\n";
    for (int i = 0; i < 11; ++i)
        ranges += std::to_string(i * 100000) + "-" + std::to_string(i * 100000 + 99999) + "='x'\n";
    TempFile many(ranges + ";\n");
    const std::string many_path = many.path() + ".sas";
    std::filesystem::copy_file(many.path(), many_path);
    struct Case {
        std::string path, message;
    } cases[] = {
        {dct_path, "Failed to parse .dct file. Error on line 7. Please contact Korvid support for help."},
        {sps_path, "Failed to parse .SPS file. Error on line #2. Please contact Korvid support for help."},
        {empty_path, "The commands of “" + std::filesystem::path(empty_path).filename().string() +
                         "” describe no variables."},
        {many_path, "Failed to parse .sas file. Error on line #13. Please contact Korvid support for help."},
    };
    for (const Case &c : cases) {
        DSError error;
        EXPECT_FALSE(ds_layout_from_describing_file(c.path, &error)) << c.path;
        EXPECT_EQ(error.message, c.message);
        std::remove(c.path.c_str());
    }
    DSError error;
    EXPECT_FALSE(ds_layout_from_describing_file("/nonexistent/x.dct", &error));
    EXPECT_NE(error.message.find("couldn’t be opened"), std::string::npos) << error.message;
}

std::map<std::string, std::map<std::string, std::string>> plain(const DSValue::Dictionary &d)
{
    std::map<std::string, std::map<std::string, std::string>> out;
    for (const auto &[name, set] : d)
        for (const auto &[k, v] : set.dictionaryValue())
            out[name][k] = v.stringValue();
    return out;
}

TEST(DescribingFiles, ValueLabels)
{
    DSError error;
    auto spss = ds_value_labels_from_describing_file(fixture("survey.sps"), &error);
    ASSERT_TRUE(spss);
    EXPECT_EQ(plain(*spss), (std::map<std::string, std::map<std::string, std::string>>{
                                {"sex", {{"m", "Male"}, {"f", "Female"}}},
                                {"age", {{"1", "Toddler"}, {"2", "Toddler"}, {"3", "Toddler"}, {"99", "No answer"}}}}));
    auto sas = ds_value_labels_from_describing_file(fixture("survey.sas"), &error);
    ASSERT_TRUE(sas);
    auto labels = plain(*sas);
    EXPECT_EQ(labels["sex"], (std::map<std::string, std::string>{{"1", "Male"}, {"2", "Female"}}));
    EXPECT_EQ(labels["grade"], (std::map<std::string, std::string>{{"A", "Top"}, {"D", "Bottom"}}));
    EXPECT_EQ(labels["age"].size(), 121u);
    EXPECT_EQ(labels["age"]["17"], "Minor");
    EXPECT_EQ(labels["age"]["18"], "Adult");
    auto dct = ds_value_labels_from_describing_file(fixture("people.dct"), &error);
    ASSERT_TRUE(dct);
    EXPECT_TRUE(dct->empty());
}

struct Imported {
    std::shared_ptr<DSDataImporterDCT> importer;
    DSDataTable *table = nullptr;
    std::optional<DSError> error;
    DSColumn *column(const std::string &name) const
    {
        for (DSColumn *c : table->sortedColumns())
            if (c->name() == name)
                return c;
        return nullptr;
    }
};

Imported import_described(const std::string &describing, const std::string &data, int64_t rowLimit = 0)
{
    Imported out;
    DSError error;
    ds_stata_dct_s *schema = ds_layout_from_describing_file(describing, &error);
    EXPECT_TRUE(schema) << error.message;
    auto labels = ds_value_labels_from_describing_file(describing, &error);
    out.importer = std::make_shared<DSDataImporterDCT>(data);
    out.importer->setDct(schema);
    out.importer->setValue_labels(labels);
    const DSManagedObjectModel *model = &ds_import_test_model();
    if (rowLimit == 0) {
        out.importer->asyncParseWithManagedObjectModel(model);
    } else {
        auto links = out.importer->tableLinksForURL(data, model, &error);
        (*links)[0]->setRow_limit(rowLimit);
        (*links)[0]->setApply_row_limit(true);
        out.importer->asyncParseTableLinks(model, *links);
    }
    out.error = out.importer->asyncError();
    if (out.importer->asyncResult().size() == 1)
        out.table = out.importer->asyncResult()[0];
    return out;
}

std::vector<double> numbers(DSColumn *c)
{
    const double *v = nullptr;
    const int64_t n = dynamic_cast<DSNumericColumn *>(c)->getValues(&v);
    return std::vector<double>(v, v + n);
}

std::vector<std::string> texts(DSColumn *c)
{
    auto *t = dynamic_cast<DSTextDataColumn *>(c);
    const char *const *v = nullptr;
    const int64_t n = t->getTextValues(&v, 0, t->table()->numberOfRecords());
    std::vector<std::string> out;
    for (int64_t i = 0; i < n; ++i)
        out.push_back(v[i] ? v[i] : "<missing>");
    return out;
}

void expect_numbers(DSColumn *c, const std::vector<double> &want, const std::string &what)
{
    ASSERT_TRUE(c) << what;
    const std::vector<double> got = numbers(c);
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        if (std::isnan(want[i]))
            EXPECT_TRUE(std::isnan(got[i])) << what << " " << i << " = " << got[i];
        else
            EXPECT_DOUBLE_EQ(got[i], want[i]) << what << " " << i;
    }
}

TEST(DictionaryImporter, FixtureTables)
{
    Imported people = import_described(fixture("people.dct"), fixture("people.dat"));
    ASSERT_TRUE(people.table) << (people.error ? people.error->message : "");
    EXPECT_EQ(people.table->name(), "people");
    expect_numbers(people.column("id"), {1, 2, 3}, "people id");
    EXPECT_EQ(texts(people.column("city")), (std::vector<std::string>{"Paris", "Rome", "Oslo"}));
    EXPECT_EQ(people.column("city")->title(), "City of birth");
    // Decimal commas, periods grouping thousands.
    expect_numbers(people.column("income"), {1234.5, 2000.25, NaN}, "people income");
    expect_numbers(people.column("sex"), {1, 2, 1}, "people sex");

    Imported survey = import_described(fixture("survey.sps"), fixture("survey.dat"));
    ASSERT_TRUE(survey.table) << (survey.error ? survey.error->message : "");
    expect_numbers(survey.column("id"), {1, 2, 3}, "survey id");
    EXPECT_EQ(texts(survey.column("sex")), (std::vector<std::string>{"m", "f", "x"}));
    expect_numbers(survey.column("age"), {34, 2, 99}, "survey age");
    // (2) implies two decimals for numbers written without a point; a
    // field past the line's end is missing.
    expect_numbers(survey.column("income"), {123.45, 1.5, NaN}, "survey income");
    EXPECT_EQ(survey.column("income")->title(), "Yearly income");
    EXPECT_TRUE(survey.column("sex")->treat_as_categories());
    EXPECT_EQ(survey.column("sex")->category_labels().dictionaryValue().at("m").stringValue(), "Male");
    EXPECT_TRUE(survey.column("age")->treat_as_categories());
    EXPECT_FALSE(survey.column("id")->category_labels().dictionaryValue().size());

    Imported sas = import_described(fixture("survey.sas"), fixture("survey.txt"));
    ASSERT_TRUE(sas.table) << (sas.error ? sas.error->message : "");
    expect_numbers(sas.column("id"), {1, 2}, "sas id");
    expect_numbers(sas.column("age"), {34, 17}, "sas age");
    EXPECT_EQ(texts(sas.column("name")), (std::vector<std::string>{"Ada Lovelace", "Bo"}));
    expect_numbers(sas.column("score"), {1234.5, 25.5}, "sas score");
    EXPECT_EQ(texts(sas.column("grade")), (std::vector<std::string>{"A", "D"}));
    EXPECT_EQ(sas.column("grade")->category_labels().dictionaryValue().at("D").stringValue(), "Bottom");

    Imported visits = import_described(fixture("visits.sps"), fixture("visits.csv"));
    ASSERT_TRUE(visits.table) << (visits.error ? visits.error->message : "");
    EXPECT_EQ(texts(visits.column("patient")), (std::vector<std::string>{"P1", "P2", "P3"}));
    expect_numbers(visits.column("weight"), {72.5, 68.5, NaN}, "visits weight");
    expect_numbers(visits.column("visits"), {0, 1, 3}, "visits visits");

    Imported tabbed = import_described(fixture("visits.sas"), fixture("visits.tsv"));
    ASSERT_TRUE(tabbed.table) << (tabbed.error ? tabbed.error->message : "");
    EXPECT_EQ(texts(tabbed.column("patient")), (std::vector<std::string>{"P1", "P2"}));
    expect_numbers(tabbed.column("weight"), {72.5, 68.5}, "tsv weight");
}

TEST(DictionaryImporter, LinksRecordTheLayoutAndRebuildIt)
{
    Imported survey = import_described(fixture("survey.sps"), fixture("survey.dat"));
    ASSERT_TRUE(survey.table);
    auto *link = dynamic_cast<DSExternalTableLink *>(survey.table->external_link());
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->is_fixed_width());
    EXPECT_TRUE(link->is_described_by_schema());
    EXPECT_EQ(link->rows_per_observation(), 2);
    auto *income = dynamic_cast<DSExternalFixedWidthColumnLink *>(survey.column("income")->data_link());
    ASSERT_TRUE(income);
    EXPECT_EQ(income->field_offset(), 2);
    EXPECT_EQ(income->field_width(), 6);
    EXPECT_EQ(income->row_within_observation(), 1);
    EXPECT_EQ(income->implied_decimals(), 2);
    ds_stata_dct_s *rebuilt = DSDataImporterDCT::schemaForTableLink(link);
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(describe(rebuilt),
              "rows=2 lrecl=0 first=0 name=; id(5 r0 o0 w4) sex(0 r0 o4 w1) age(5 r1 o0 w2) income(5 r1 o2 w6)");
    EXPECT_EQ(rebuilt->entries[3].implied_decimals, 2);
    ds_stata_dct_free(rebuilt);

    // Delimited text keeps its delimiter, and is read again as delimited.
    Imported visits = import_described(fixture("visits.sps"), fixture("visits.csv"));
    ASSERT_TRUE(visits.table);
    auto *vlink = dynamic_cast<DSExternalTableLink *>(visits.table->external_link());
    ASSERT_TRUE(vlink);
    EXPECT_FALSE(vlink->is_fixed_width());
    EXPECT_EQ(vlink->field_delimiter(), ';');
    EXPECT_FALSE(dynamic_cast<DSExternalFixedWidthColumnLink *>(visits.column("weight")->data_link()));
    ds_stata_dct_s *again = DSDataImporterDCT::schemaForTableLink(vlink);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->delimiter, ';');
    EXPECT_EQ(again->first_line, 2);
    EXPECT_EQ(again->entries[1].implied_decimals, 2);
    auto importer = std::make_shared<DSDataImporterDCT>(fixture("visits.csv"));
    importer->setDct(again);
    importer->asyncParseWithManagedObjectModel(&ds_import_test_model());
    ASSERT_EQ(importer->asyncResult().size(), 1u) << importer->asyncError()->message;
    DSDataTable *table = importer->asyncResult()[0];
    expect_numbers(table->sortedColumns()[1], {72.5, 68.5, NaN}, "reread weight");

    // A first line past what a layout holds (a damaged document) is the
    // last line a layout can name, not the first line of the file.
    vlink->setFirst_line((int64_t(1) << 32) + 2);
    ds_stata_dct_s *far = DSDataImporterDCT::schemaForTableLink(vlink);
    ASSERT_TRUE(far);
    EXPECT_EQ(far->first_line, INT32_MAX);
    ds_stata_dct_free(far);
}

TEST(DictionaryImporter, OneLayoutServesSeveralFiles)
{
    DSError error;
    auto importer = std::make_shared<DSDataImporterDCT>(std::vector<std::string>{
        fixture("people.dat"), fixture("people.dat"), fixture("people.dat")});
    importer->setDct(ds_layout_from_describing_file(fixture("people.dct"), &error));
    importer->asyncParseWithManagedObjectModel(&ds_import_test_model());
    ASSERT_EQ(importer->asyncResult().size(), 3u);
    for (DSDataTable *t : importer->asyncResult()) {
        EXPECT_EQ(t->sortedColumns().size(), 4u);
        EXPECT_EQ(t->numberOfRecords(), 3);
    }
}

TEST(DictionaryImporter, RowLimitAndFailures)
{
    Imported limited = import_described(fixture("people.dct"), fixture("people.dat"), 2);
    ASSERT_TRUE(limited.table);
    EXPECT_EQ(limited.table->numberOfRecords(), 2);
    EXPECT_FALSE(limited.error);

    // A fixed-length record cut short fails with the file's name.
    TempFile cut("0123456789abc");
    ds_stata_dct_s *schema = ds_stata_dct_new();
    schema->cols_per_observation = 10;
    ds_stata_dct_entry_s *e = ds_stata_dct_append_entry(schema);
    e->width = 10;
    auto importer = std::make_shared<DSDataImporterDCT>(cut.path());
    importer->setDct(schema);
    importer->asyncParseWithManagedObjectModel(&ds_import_test_model());
    EXPECT_TRUE(importer->asyncResult().empty());
    ASSERT_TRUE(importer->asyncError());
    EXPECT_EQ(importer->asyncError()->message,
              "Error parsing file: " + std::filesystem::path(cut.path()).filename().string());
}

} // namespace
