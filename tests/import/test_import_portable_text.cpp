// Portable files whose texts hold characters outside the portable set,
// written by PSPP (tests/fixtures/statfiles/make_pspp_utf8.sps, run as
// `LC_ALL=C.UTF-8 pspp make_pspp_utf8.sps`): PSPP puts their UTF-8 bytes
// into the text, bytes its translation table does not list.
//
// The expected texts are the script's own data. The other readers drop
// those bytes or refuse the file, so they serve only to show the fault:
//   PSPP:    IMPORT FILE="utf8_labels.por". LIST.  -> Zo, Ada, J, "" and the
//            variable label "Ville natale"
//   R:       foreign::read.spss("utf8_labels.por", reencode = "UTF-8")$NAME
//            -> "Zo", "Ada", "J", "" (value labels NULL)
//   R:       haven::read_por("utf8_labels.por") -> "Failed to parse"
// and that the bytes are in the file as UTF-8:
//   python3 -c 'print("Zoë" in open("utf8_labels.por","rb").read().decode())'
//   -> True (so are Jürgen, Ñuño, Zürich, Malmö and "Ville natale é").
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DSDataImporterMultiple.h"
#include "DSDataImporterReadStat.h"
#include "DSDataTable.h"
#include "DSNumericDataColumn.h"
#include "DSTextDataColumn.h"
#include "import_test_model.h"

// Named: the test program is built as one unit with its siblings.
namespace portable_text {

struct Imported {
    std::shared_ptr<DSDataImporter> importer;
    DSDataTable *table = nullptr;

    DSColumn *column(const std::string &name) const
    {
        for (DSColumn *c : table->sortedColumns())
            if (c->name() == name)
                return c;
        return nullptr;
    }
};

Imported import_portable(const std::string &name)
{
    Imported out;
    out.importer = DSDataImporterMultiple::importerForURL(std::string(KORVID_TEST_FIXTURES) + "/statfiles/" + name);
    EXPECT_TRUE(dynamic_cast<DSDataImporterReadStat *>(out.importer.get())) << name;
    if (!out.importer)
        return out;
    out.importer->asyncParseWithManagedObjectModel(&ds_import_test_model());
    EXPECT_FALSE(out.importer->asyncError()) << out.importer->asyncError()->message;
    if (out.importer->asyncResult().size() == 1)
        out.table = out.importer->asyncResult()[0];
    return out;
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

} // namespace portable_text


TEST(PortableText, CharactersOutsideTheTableArriveAsWritten)
{
    const portable_text::Imported im = portable_text::import_portable("utf8_labels.por");
    ASSERT_TRUE(im.table);
    EXPECT_EQ(portable_text::texts(im.column("NAME")), (std::vector<std::string>{"Zoë", "Ada", "Jürgen", "Ñuño"}));
    DSColumn *town = im.column("TOWN");
    ASSERT_TRUE(town);
    EXPECT_EQ(town->title(), "Ville natale é");
    std::map<std::string, std::string> labels;
    for (const auto &[k, v] : town->category_labels().dictionaryValue())
        labels[k] = v.stringValue();
    EXPECT_EQ(labels, (std::map<std::string, std::string>{{"1", "Zürich"}, {"2", "Malmö"}}));
    // Numbers, spelled with the table's digits, are untouched.
    auto *id = dynamic_cast<DSNumericDataColumn *>(im.column("ID"));
    ASSERT_TRUE(id);
    const double *v = nullptr;
    ASSERT_EQ(id->getValues(&v), 4);
    EXPECT_EQ(std::vector<double>(v, v + 4), (std::vector<double>{1, 2, 3, 4}));
}

// Its texts leave fewer ASCII characters free than it has bytes outside its
// table: the values that lost characters show U+FFFD where they were, and
// nothing else changes.
TEST(PortableText, ValuesThatLostCharactersShowWhere)
{
    const portable_text::Imported im = portable_text::import_portable("utf8_crowded.por");
    ASSERT_TRUE(im.table);
    const std::vector<std::string> words = portable_text::texts(im.column("WORD"));
    ASSERT_EQ(words.size(), 4u);
    EXPECT_EQ(words[0], "abcdefghijklmnopqrstuvwxyz ~{}\\^|@[]=_$&<>;%!?:)");
    EXPECT_EQ(words[3], "plain");
    for (size_t i : {size_t(1), size_t(2)}) {
        EXPECT_NE(words[i].find("\xEF\xBF\xBD"), std::string::npos) << words[i];
        EXPECT_LE(words[i].size(), 3 * 10u) << words[i];
    }
    EXPECT_EQ(words[2].substr(0, 2), "Zo");
}
