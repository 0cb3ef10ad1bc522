#include "ds_music_library.h"
#include "ds_expat_guard.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <expat.h>

#include "DSTimeZone.h"
#include "DSUserDefaults.h"

namespace {

constexpr double kSince1970 = 978307200;
// Day 1 of the player's day numbers is 1 January of the year 1; 1 January
// 1970 is day 719163.
constexpr int64_t kDayOf1970 = 719163;

// The year of a day counted from 1 January 1970 (proleptic Gregorian).
int64_t year_of_day(int64_t days)
{
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    return yoe + era * 400 + (month <= 2 ? 1 : 0);
}

std::optional<double> number(const std::string &text)
{
    if (text.empty())
        return std::nullopt;
    // The library's numbers are written with a full stop, in any locale.
    const char *first = text.data(), *last = text.data() + text.size();
    if (*first == '+')
        ++first;
    double v = 0;
    const std::from_chars_result r = std::from_chars(first, last, v);
    if (r.ec != std::errc() || r.ptr != last || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<int64_t> integer(const std::string &text)
{
    std::optional<double> v = number(text);
    // A fraction or a count too big to hold exactly is not a count: left
    // out rather than rounded to some other number.
    if (!v || std::fabs(*v) > 9e15 || *v != std::trunc(*v))
        return std::nullopt;
    return static_cast<int64_t>(*v);
}

// Seconds since 1970 as our time; 0 is the player's "never".
std::optional<double> unix_time(const std::string &text)
{
    std::optional<int64_t> v = integer(text);
    if (!v || *v == 0)
        return std::nullopt;
    return static_cast<double>(*v) - kSince1970;
}

struct Reader {
    XML_Parser parser = nullptr;
    std::vector<ds_music_item> items;
    int depth = 0;
    bool root_seen = false;
    bool in_entry = false;
    bool in_field = false;
    std::string field;
    std::string text;
    DSTimeZone zone = DSTimeZone::systemTimeZone();
    std::string failure;
};

void set_field(Reader *r, ds_music_item &item, const std::string &name, const std::string &text)
{
    if (name == "title")
        item.title = text;
    else if (name == "artist")
        item.artist = text;
    else if (name == "album")
        item.album = text;
    else if (name == "genre")
        item.genre = text;
    else if (name == "composer")
        item.composer = text;
    else if (name == "comment")
        item.comments = text;
    else if (name == "media-type")
        item.kind = text;
    else if (name == "track-number")
        item.track_number = integer(text);
    else if (name == "duration") {
        // Seconds in the player, milliseconds here.
        std::optional<double> v = number(text);
        if (v && std::fabs(*v * 1000) <= 9e15)
            item.total_time = static_cast<int64_t>(std::llround(*v * 1000));
    } else if (name == "file-size")
        item.file_size = integer(text);
    else if (name == "play-count")
        item.play_count = integer(text);
    else if (name == "bitrate")
        item.bitrate = integer(text);
    else if (name == "beats-per-minute")
        item.beats_per_minute = integer(text);
    else if (name == "rating") {
        // Stars from 0 to 5 in the player.
        std::optional<double> v = number(text);
        if (v && std::fabs(*v * 20) <= 9e15)
            item.rating = static_cast<int64_t>(std::llround(*v * 20));
    } else if (name == "last-played")
        item.last_played_date = unix_time(text);
    else if (name == "first-seen")
        item.added_date = unix_time(text);
    else if (name == "mtime")
        item.modified_date = unix_time(text);
    else if (name == "date") {
        // A calendar day: midnight where the user is.
        std::optional<int64_t> day = integer(text);
        if (day && *day > 0) {
            const int64_t since1970 = *day - kDayOf1970;
            item.year = year_of_day(since1970);
            const double gmt_midnight = static_cast<double>(since1970) * 86400 - kSince1970;
            item.release_date = gmt_midnight - r->zone.secondsFromGMT(gmt_midnight);
        }
    }
}

void XMLCALL start_element(void *data, const XML_Char *name, const XML_Char **attributes)
{
    auto *r = static_cast<Reader *>(data);
    ++r->depth;
    const std::string element = name;
    if (r->depth == 1) {
        r->root_seen = true;
        if (element != "rhythmdb") {
            r->failure = "the file is not a music library";
            XML_StopParser(r->parser, XML_FALSE);
        }
        return;
    }
    if (r->depth == 2 && element == "entry") {
        r->in_entry = true;
        ds_music_item item;
        // The player writes no play count of 0.
        item.play_count = 0;
        for (const XML_Char **a = attributes; a && a[0]; a += 2)
            if (std::string(a[0]) == "type" && std::string(a[1]) == "song")
                item.media_kind = ds_music_item::kSong;
        r->items.push_back(std::move(item));
        return;
    }
    if (r->depth == 3 && r->in_entry) {
        r->in_field = true;
        r->field = element;
        r->text.clear();
    }
}

void XMLCALL end_element(void *data, const XML_Char *)
{
    auto *r = static_cast<Reader *>(data);
    if (r->depth == 3 && r->in_field) {
        set_field(r, r->items.back(), r->field, r->text);
        r->in_field = false;
    } else if (r->depth == 2) {
        r->in_entry = false;
    }
    --r->depth;
}

void XMLCALL character_data(void *data, const XML_Char *s, int length)
{
    auto *r = static_cast<Reader *>(data);
    if (r->in_field)
        r->text.append(s, static_cast<size_t>(length));
}

bool read_library(const std::string &path, std::vector<ds_music_item> *items, DSError *error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ds_set_error(error, DSMusicLibraryError::NotFound, "No music library was found at “" + path + "”.");
        return false;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string xml = bytes.str();
    if (xml.size() > static_cast<size_t>(INT_MAX)) {
        ds_set_error(error, DSMusicLibraryError::Unreadable, "The music library “" + path + "” is too large to read.");
        return false;
    }

    Reader r;
    r.parser = XML_ParserCreate("UTF-8");
    if (!r.parser) {
        ds_set_error(error, DSMusicLibraryError::Unreadable, "The music library could not be read.");
        return false;
    }
    DSExpatGuard guard(r.parser, &r, start_element, end_element, character_data);
    const XML_Status status = XML_Parse(r.parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE);
    std::string message;
    if (guard.threw())
        message = guard.what();
    else if (!r.failure.empty())
        message = r.failure;
    else if (status != XML_STATUS_OK)
        message = std::string(XML_ErrorString(XML_GetErrorCode(r.parser))) + " at line " +
                  std::to_string(XML_GetCurrentLineNumber(r.parser));
    else if (!r.root_seen)
        message = "the file is empty";
    XML_ParserFree(r.parser);
    if (!message.empty()) {
        ds_set_error(error, DSMusicLibraryError::Unreadable,
                     "The music library “" + path + "” could not be read: " + message + ".");
        return false;
    }
    *items = std::move(r.items);
    return true;
}

} // namespace

std::string DSMusicLibrary::defaultPath()
{
    if (std::optional<std::string> path = DSUserDefaults::standardUserDefaults().stringForKey("music_library_path");
        path && !path->empty())
        return *path;
    std::string base;
    if (const char *data = std::getenv("XDG_DATA_HOME"); data && *data)
        base = data;
    else if (const char *home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.local/share";
    else
        base = ".local/share";
    return base + "/rhythmbox/rhythmdb.xml";
}

std::unique_ptr<DSMusicLibrary> DSMusicLibrary::libraryWithAPIVersion(const std::string &version, DSError *error)
{
    if (version != "1.0") {
        ds_set_error(error, DSMusicLibraryError::UnknownVersion, "The music library has no version " + version + ".");
        return nullptr;
    }
    return libraryAtPath(defaultPath(), error);
}

std::unique_ptr<DSMusicLibrary> DSMusicLibrary::libraryAtPath(const std::string &path, DSError *error)
{
    std::unique_ptr<DSMusicLibrary> library(new DSMusicLibrary(path));
    if (!library->reloadData(error))
        return nullptr;
    return library;
}

bool DSMusicLibrary::reloadData(DSError *error)
{
    std::vector<ds_music_item> items;
    if (!read_library(path_, &items, error))
        return false;
    items_ = std::move(items);
    return true;
}
