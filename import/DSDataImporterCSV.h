#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "DSDataImporter.h"

// The encoding a byte-order mark announces.
enum class DSTextEncoding { UTF8, UTF16LittleEndian, UTF16BigEndian };

// Reads a UTF-8 or UTF-16 byte-order mark at the file's position and leaves
// the file just after it (or where it was when there is none).
DSTextEncoding skipByteOrderMark(std::FILE *file);

// Comma-, tab- or otherwise delimited text, one table per file, parsed by
// libcsv. The first row names the columns; each column's kind (number, time
// of day, date and time, duration or text) comes from its first value that
// is not empty.
class DSDataImporterCSV : public DSDataImporter {
public:
    using DSDataImporter::DSDataImporter;

    // 0: chosen from the file (tab when the header line holds one, else
    // comma); any other value is the delimiter's character code (one byte).
    int64_t delimiter() const { return delimiter_; }
    void setDelimiter(int64_t code) { delimiter_ = code; }

    // The decoded UTF-8 text without its leading comment and blank lines;
    // maximumLength < 0 reads everything.
    static std::optional<std::string> stringForCSVAtURL(const std::string &path, int64_t maximumLength,
                                                        DSError *error);
    // The same, cut after the rowLimit-th record (0: all records). Line
    // feeds inside quoted fields do not end a record.
    static std::optional<std::string> stringForCSVAtURL(const std::string &path, int64_t byteLimit,
                                                        int64_t rowLimit, DSError *error,
                                                        unsigned char delimiter = ',');
    static std::optional<std::string> headerStringForCSVAtURL(const std::string &path, DSError *error);
    static std::optional<std::string> stripEmptyCSVLines(const std::string &text, DSError *error);
    // Decodes bytes in the preferred encoding; unmarked bytes that are not
    // UTF-8 are decoded in the encoding the detector finds. Bytes not valid
    // in the encoding their mark announced fail.
    static std::optional<std::string> decodeText(std::string bytes, DSTextEncoding preferred, bool announced,
                                                 DSError *error);

    using FieldHandler = void (*)(void *bytes, size_t length, void *context);
    using RowHandler = void (*)(int terminator, void *context);
    [[nodiscard]] static bool parseCSVString(const std::string &text, unsigned char delimiter, FieldHandler observationHandler,
                               RowHandler rowHandler, void *context, DSError *error);

    std::optional<std::vector<DSExternalTableLink *>> tableLinksForURL(const std::string &path,
                                                                       const DSManagedObjectModel *model,
                                                                       DSError *error) override;
    std::optional<std::vector<DSExternalColumnLink *>>
    columnLinksForTableLink(DSExternalTableLink *link, const std::string &path, const DSManagedObjectModel *model,
                            DSError *error) override;
    DSDataTable *tableForLink(DSExternalTableLink *link, const std::string &documentURL,
                              const DSManagedObjectModel *model, DSError *error) override;

private:
    int64_t delimiter_ = 0;
};
