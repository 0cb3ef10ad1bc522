/*
 * Imports the songs of the user's music library as one table with a fixed set of columns.
 * columnInfo is the list that drives everything: columnLinksForTableLink turns it into links, and
 * tableForLink turns it into typed columns and then walks the library, appending one row per song.
 * The column name is the key that number_value, text_value and date_value use to pick a song's
 * field, so a name in the list needs a matching branch there. Missing values travel as NaN, an
 * empty string or an empty optional, depending on the column's type.
 */
#include "DSDataImporterITunes.h"
#include "DSImportError.h"

#include <cmath>
#include <map>

#include "DSColumnLink.h"
#include "DSDataTable.h"
#include "DSNumberFormatter.h"
#include "DSNumericDataColumn.h"
#include "DSTableLink.h"
#include "DSTextDataColumn.h"
#include "DSTimeDataColumn.h"
#include "DSTimeZone.h"
#include "ds_music_library.h"
#include "store/DSManagedObjectContext.h"
#include "store/DSManagedObjectModel.h"

namespace {

const char *kAPIVersion = "1.0";

double number_or_missing(const std::optional<int64_t> &v) { return v ? static_cast<double>(*v) : NAN; }
// Three outcomes: 1, 0, or NaN when the library doesn't say. The first two match the keys of the
// TRUE and FALSE labels set in tableForLink.
double flag(const std::optional<bool> &v) { return v ? (*v ? 1 : 0) : NAN; }

// The value of a number column for a song, NaN where it is missing.
double number_value(const std::string &name, const ds_music_item &song)
{
    // A track number of 0 counts as missing, not as a value.
    if (name == "trackNumber")
        return song.track_number && *song.track_number != 0 ? static_cast<double>(*song.track_number) : NAN;
    // Years up to 1000 are treated as missing: 1000 gives NaN and 1001 is kept.
    if (name == "year")
        return song.year && *song.year >= 1001 ? static_cast<double>(*song.year) : NAN;
    // Scaled down by a thousand as a double, so fractions survive: 215500 gives 215.5.
    if (name == "totalTime")
        return song.total_time ? static_cast<double>(*song.total_time) / 1000 : NAN;
    if (name == "playCount")
        return number_or_missing(song.play_count);
    if (name == "fileSize")
        return number_or_missing(song.file_size);
    if (name == "bitrate")
        return number_or_missing(song.bitrate);
    // The column is shown in kHz, so 44100 becomes 44.1. Zero counts as missing.
    if (name == "sampleRate")
        return song.sample_rate && *song.sample_rate != 0 ? static_cast<double>(*song.sample_rate) / 1000 : NAN;
    if (name == "beatsPerMinute")
        return song.beats_per_minute && *song.beats_per_minute >= 1 && *song.beats_per_minute <= 999
                   ? static_cast<double>(*song.beats_per_minute)
                   : NAN;
    // Integer division turns the stored rating into whole stars: 100 gives 5, 80 gives 4 and 50
    // gives 2. Anything from 0 to 19 comes out as 0 stars and is stored as missing.
    if (name == "rating")
        return song.rating && *song.rating / 20 != 0 ? static_cast<double>(*song.rating / 20) : NAN;
    if (name == "skipCount")
        return number_or_missing(song.skip_count);
    if (name == "purchased")
        return flag(song.purchased);
    if (name == "drmProtected")
        return flag(song.drm_protected);
    // A number column whose name has no branch above ends up here and is filled with NaN without
    // any error.
    return NAN;
}

// Returns a reference into the song, so the result must not outlive it. The static empty string
// gives unknown names something that stays valid after the call.
const std::string &text_value(const std::string &name, const ds_music_item &song)
{
    static const std::string none;
    if (name == "title")
        return song.title;
    if (name == "artist")
        return song.artist;
    if (name == "album")
        return song.album;
    if (name == "genre")
        return song.genre;
    if (name == "kind")
        return song.kind;
    if (name == "composer")
        return song.composer;
    if (name == "comments")
        return song.comments;
    return none;
}

std::optional<double> date_value(const std::string &name, const ds_music_item &song)
{
    // Dates here are seconds counted from the start of 2001. From 1970 to 2001 there are 11,323
    // days of 86,400 seconds, which gives the 978,307,200 below. The comparison is strict, so a
    // date exactly at the epoch is dropped too.
    if (name == "lastPlayedDate") {
        // Never played: absent, or at the 1970 epoch.
        const double epoch = -978307200;
        return song.last_played_date && *song.last_played_date > epoch ? song.last_played_date : std::nullopt;
    }
    if (name == "addedDate")
        return song.added_date;
    if (name == "modifiedDate")
        return song.modified_date;
    if (name == "releaseDate")
        return song.release_date;
    if (name == "skipDate")
        return song.skip_date;
    return std::nullopt;
}

} // namespace

DSDataImporterITunes::DSDataImporterITunes() : DSDataImporter(std::string(kLibraryURL)) {}

std::shared_ptr<DSDataImporterITunes> DSDataImporterITunes::importer()
{
    return std::make_shared<DSDataImporterITunes>();
}

// Each row gives name, title and type, then optionally display width, number style and digit
// grouping. Types are 1 for numbers, 2 for yes/no flags, 4 for text and 5 for dates. A style of -1
// leaves the formatter's own style alone; the year needs it spelled out to reach the last field,
// which turns grouping off so that 1999 isn't shown with a thousands separator. The order of the
// rows is the order of the columns.
std::vector<DSDataImporterITunes::Column> DSDataImporterITunes::columnInfo()
{
    return {
        {"title", "Song title", 4, 200},
        {"artist", "Name of artist", 4},
        {"album", "Name of album", 4},
        {"trackNumber", "Track number", 1},
        {"year", "Year", 1, 0, -1, false},
        {"genre", "Musical genre", 4},
        {"totalTime", "Track length", 1, 0, DSNumberFormatter::kDurationStyle},
        {"playCount", "Play count", 1},
        {"lastPlayedDate", "Last played", 5},
        {"kind", "Kind of file", 4},
        {"fileSize", "File size", 1, 0, DSNumberFormatter::kByteCountStyle},
        {"addedDate", "Date added", 5},
        {"modifiedDate", "Date modified", 5},
        {"bitrate", "Bit rate (kbps)", 1},
        {"sampleRate", "Sample rate (kHz)", 1},
        {"beatsPerMinute", "Beats per minute", 1},
        {"composer", "Name of composer", 4},
        {"rating", "Star rating", 1},
        {"comments", "Comments", 4},
        {"purchased", "Purchased from iTunes?", 2},
        {"drmProtected", "DRM protected?", 2},
        {"releaseDate", "Release date", 5},
        {"skipCount", "Skip count", 1},
        {"skipDate", "Last skipped", 5},
    };
}

// Gives null when the context can't create the link; columnLinksForTableLink turns that into an
// error.
DSExternalColumnLink *DSDataImporterITunes::columnLinkWithName(const std::string &name, int64_t type,
                                                               DSManagedObjectContext *context)
{
    auto *link = context->insertNewObject<DSExternalColumnLink>("DSExternalColumnLink");
    if (link) {
        link->setSource_column_name(name);
        link->setSource_column_type(type);
    }
    return link;
}

std::optional<std::vector<DSExternalTableLink *>>
DSDataImporterITunes::tableLinksForURL(const std::string &, const DSManagedObjectModel *model, DSError *error)
{
    // The library is opened just to find out whether it can be, and the object is dropped at once.
    // tableForLink opens its own.
    if (!DSMusicLibrary::libraryWithAPIVersion(kAPIVersion, error))
        return std::nullopt;
    auto *link = scratchContext(model)->insertNewObject<DSExternalTableLink>("DSExternalTableLink");
    if (!link) {
        ds_set_error(error, DSImportError::NoTableLinks, "The document's model has no table links.");
        return std::nullopt;
    }
    // The library has a single table, so there is no path inside the source to tell tables apart.
    link->setPath_within_source("");
    link->setSource_url(kLibraryURL);
    return std::vector<DSExternalTableLink *>{link};
}

std::optional<std::vector<DSExternalColumnLink *>>
DSDataImporterITunes::columnLinksForTableLink(DSExternalTableLink *, const std::string &,
                                              const DSManagedObjectModel *model, DSError *error)
{
    std::vector<DSExternalColumnLink *> links;
    for (const Column &c : columnInfo()) {
        DSExternalColumnLink *link = columnLinkWithName(c.name, c.type, scratchContext(model));
        if (!link) {
            ds_set_error(error, DSImportError::NoTableLinks, "The document's model has no column links.");
            return std::nullopt;
        }
        links.push_back(link);
    }
    return links;
}

// Opens the library, builds the columns from columnInfo, then fills them song by song and saves
// the table. Any failure gives null.
DSDataTable *DSDataImporterITunes::tableForLink(DSExternalTableLink *link, const std::string &,
                                                const DSManagedObjectModel *model, DSError *error)
{
    std::unique_ptr<DSMusicLibrary> library = DSMusicLibrary::libraryWithAPIVersion(kAPIVersion, error);
    if (!library)
        return nullptr;
    DSManagedObjectContext *context = scratchContext(model);
    auto *table = context->insertNewObject<DSDataTable>("DSDataTable");
    const DSEntityDescription *numeric_entity = model->entityNamed("DSNumericDataColumn");
    const DSEntityDescription *text_entity = model->entityNamed("DSTextDataColumn");
    const DSEntityDescription *time_entity = model->entityNamed("DSTimeDataColumn");
    if (!table || !numeric_entity || !text_entity || !time_entity) {
        ds_set_error(error, DSImportError::NoStoredTables, "The document's model has no stored tables and columns.");
        return nullptr;
    }
    table->setName("iTunes Library");

    // Ties a column to its description. One of the three pointers is set, according to the type,
    // and the song loop uses it to choose the append call.
    struct Filled {
        const Column *info;
        DSNumericDataColumn *numeric = nullptr;
        DSTextDataColumn *text = nullptr;
        DSTimeDataColumn *time = nullptr;
    };
    // The entries of columns point into this vector, so it has to stay alive and unchanged until
    // the song loop is done.
    const std::vector<Column> info = columnInfo();
    std::vector<Filled> columns;
    for (size_t i = 0; i < info.size(); ++i) {
        const Column &c = info[i];
        Filled f{&c};
        DSColumn *column = nullptr;
        if (c.type == 4) {
            f.text = dynamic_cast<DSTextDataColumn *>(context->insertNewObject(text_entity));
            f.text->setDefaultValues();
            f.text->makeDependencies();
            // Artist, album, genre and the like repeat across songs and serve as categories.
            // Titles and comments stay free text.
            f.text->setTreat_as_categories(c.name != "title" && c.name != "comments");
            column = f.text;
        } else if (c.type == 5) {
            f.time = dynamic_cast<DSTimeDataColumn *>(context->insertNewObject(time_entity));
            f.time->setDefaultValues();
            f.time->makeDependencies();
            column = f.time;
        } else {
            f.numeric = dynamic_cast<DSNumericDataColumn *>(context->insertNewObject(numeric_entity));
            f.numeric->setDefaultValues();
            // Flags are stored as the numbers 0 and 1, and these labels make them read as FALSE
            // and TRUE.
            if (c.type == 2) {
                f.numeric->setTreat_as_categories(true);
                f.numeric->setCategory_labels(
                    DSValue::dictionary({{"0", DSValue::string("FALSE")}, {"1", DSValue::string("TRUE")}}));
            }
            f.numeric->makeDependencies();
            if (c.type == 1) {
                // Number formatting applies to type 1 alone; flags show their labels. The
                // formatter is reached through the column, so this comes after makeDependencies.
                if (auto *format = dynamic_cast<DSNumberFormatter *>(f.numeric->number_formatter())) {
                    if (c.number_style >= 0)
                        format->setNumber_style(c.number_style);
                    if (c.number_style == DSNumberFormatter::kDurationStyle) {
                        format->setDuration_allowed_units(192);
                        format->setDuration_units_style(0);
                        format->setShow_fractional_digits(false);
                    } else if (c.number_style == DSNumberFormatter::kByteCountStyle) {
                        format->setMaximum_fractional_digits(2);
                    }
                    // The setting is optional, and where a column leaves it out the formatter's
                    // own choice stands.
                    if (c.show_grouping_separator)
                        format->setShow_grouping_separator(*c.show_grouping_separator);
                }
            }
            column = f.numeric;
        }
        column->setName(c.name);
        column->setIndex(static_cast<int64_t>(i));
        column->setTitle(c.title);
        if (c.display_width > 0)
            column->setDisplay_width(c.display_width);
        column->setTable(table);
        columns.push_back(f);
    }

    const double total = static_cast<double>(library->allMediaItems().size());
    // Looked up once, so that all dates of one import are stored against the same time zone.
    const DSTimeZone zone = DSTimeZone::systemTimeZone();
    // Has to succeed before the loop below reads the items; on failure nothing has been appended
    // yet.
    if (!library->reloadData(error))
        return nullptr;
    int64_t songs = 0;
    for (const ds_music_item &item : library->allMediaItems()) {
        // Other kinds of media are skipped without leaving a row, which is why songs is counted
        // separately and not taken from the number of items.
        if (item.media_kind != ds_music_item::kSong)
            continue;
        bool ok = true;
        // Every column gets a value for every song, a missing one included, so the columns stay
        // equally long and row n is the same song in all of them.
        for (Filled &f : columns) {
            const std::string &name = f.info->name;
            if (f.text) {
                const std::string &text = text_value(name, item);
                ok = f.text->appendTextValue(text.data(), static_cast<int64_t>(text.size()));
            } else if (f.time) {
                ok = f.time->appendDate(date_value(name, item), &zone);
            } else {
                ok = f.numeric->appendValue(number_value(name, item));
            }
            if (!ok)
                break;
        }
        // The break above leaves just the column loop. Here the whole import is given up, since
        // the columns would now differ in length.
        if (!ok) {
            ds_set_error(error, DSImportError::OutOfMemory, "Not enough memory to import the music library.");
            return nullptr;
        }
        ++songs;
        updateTableDataProgress(total > 0 ? static_cast<double>(songs) / total : 1);
    }
    // The song count is passed as the table's number of rows and matches what was appended to each
    // column.
    if (!saveTable(table, songs, link, error))
        return nullptr;
    return table;
}
