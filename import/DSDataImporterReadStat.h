#pragma once

#include <optional>
#include <string>
#include <vector>

#include <readstat.h>

#include "DSDataImporter.h"
#include "store/DSValue.h"

// Stata (.dta), SPSS (.sav, .zsav, .por) and SAS (.sas7bdat, .xpt, .ssp)
// data files through ReadStat, one table per file. Each variable becomes a
// stored column of the kind its storage type and display format call for:
// the package's date formats make time columns, user-missing values the
// column's missing-values predicate, value labels category labels, display
// formats column formats, and a frequency-weight variable the table's
// frequency weights.
class DSDataImporterReadStat : public DSDataImporter {
public:
    using DSDataImporter::DSDataImporter;

    // Label-set name -> (value key -> label), read from a SAS catalogue.
    // When set it replaces the value labels of the data file.
    const std::optional<DSValue::Dictionary> &value_label_dict() const { return value_label_dict_; }
    void setValue_label_dict(std::optional<DSValue::Dictionary> labels) { value_label_dict_ = std::move(labels); }

    std::optional<std::vector<DSExternalColumnLink *>>
    columnLinksForTableLink(DSExternalTableLink *link, const std::string &path, const DSManagedObjectModel *model,
                            DSError *error) override;
    DSDataTable *tableForLink(DSExternalTableLink *link, const std::string &documentURL,
                              const DSManagedObjectModel *model, DSError *error) override;

private:
    std::optional<DSValue::Dictionary> value_label_dict_;
};

// The file kinds ReadStat reads, by extension (case ignored).
enum class DSReadStatFileKind { None, Stata, SPSSSystem, SPSSPortable, SAS7BDAT, SASTransport };
DSReadStatFileKind ds_readstat_file_kind(const std::string &path);

// What a variable's numbers count when its display format shows a time
// (the numbers are fixed; 4 is unused).
enum class DSReadStatTime : int {
    None = 0,               // not a time
    Milliseconds = 1,       // Stata %tc: since the epoch
    MillisecondsLeap = 2,   // Stata %tC: the same, read alike
    Seconds = 3,            // SPSS, and SAS date-times: since the epoch
    Days = 5,               // Stata %td, SAS dates
    StataWeeks = 6,         // Stata %tw: 52 weeks a year, the last one longer
    Months = 7,             // Stata %tm
    Quarters = 8,           // Stata %tq
    HalfYears = 9,          // Stata %th
    Years = 10,             // Stata %ty: the year itself
};

// How a variable's numbers become times: the time kind and the unit in the
// ladder of time units (-1: none), from its display format.
struct DSReadStatTimeKind {
    DSReadStatTime kind = DSReadStatTime::None;
    int32_t unit = -1;
};
DSReadStatTimeKind ds_readstat_time_kind(DSReadStatFileKind file, const char *format);

// The key of a category label: the number's label key for numbers, the
// text without its trailing spaces for texts (SPSS pads them).
std::string ds_readstat_label_key_for_text(const char *text);
// A message of the library as far as it is text: at most the length of the
// library's message buffer, up to the first control character or byte that
// is not valid UTF-8, trailing spaces dropped.
std::string ds_readstat_message_text(const char *message);
// The category-label key of a labelled value; false for a value that has
// none (a special missing value, text that is not UTF-8, another type).
bool ds_readstat_label_key(readstat_value_t value, std::string *key);

// The value labels of a SAS catalogue (.sas7bcat): label-set name ->
// (value key -> label), as DSDataImporterReadStat::setValue_label_dict takes.
std::optional<DSValue::Dictionary> ds_readstat_read_catalog(const std::string &path, DSError *error);
