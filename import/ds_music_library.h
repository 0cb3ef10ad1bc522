#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DSError.h"

// The desktop's music library: the database of the Rhythmbox player
// ($XDG_DATA_HOME/rhythmbox/rhythmdb.xml, or the file the user default
// "music_library_path" names), read with Expat. Each entry is one media
// item; a field the database lacks is absent. Times are seconds since
// 1 January 2001 GMT.
struct ds_music_item {
    static constexpr int64_t kSong = 2;
    int64_t media_kind = 0; // 2 a song, 0 anything else (radio, podcasts)

    std::string title, artist, album, genre, kind, composer, comments;
    std::optional<int64_t> track_number, year, total_time, play_count, file_size, bitrate, sample_rate,
        beats_per_minute, rating, skip_count;
    // total_time in milliseconds, sample_rate in Hz, rating from 0 to 100.
    std::optional<bool> purchased, drm_protected;
    std::optional<double> last_played_date, added_date, modified_date, release_date, skip_date;
};

class DSMusicLibrary {
public:
    // The library of the user default's path, else the player's own file;
    // none with the reason when it cannot be read. Only version "1.0" is
    // known.
    static std::unique_ptr<DSMusicLibrary> libraryWithAPIVersion(const std::string &version, DSError *error);
    // A library read from the given file.
    static std::unique_ptr<DSMusicLibrary> libraryAtPath(const std::string &path, DSError *error);
    // Where the library is looked for.
    static std::string defaultPath();

    const std::vector<ds_music_item> &allMediaItems() const { return items_; }
    // Reads the file again; the items stay as they were when it fails.
    [[nodiscard]] bool reloadData(DSError *error);

private:
    explicit DSMusicLibrary(std::string path) : path_(std::move(path)) {}
    std::string path_;
    std::vector<ds_music_item> items_;
};

enum class DSMusicLibraryError : int64_t {
    NotFound = 1, // no library file where it is looked for
    Unreadable,   // the file is no library the player wrote
    UnknownVersion,
};

constexpr const char *ds_error_domain(DSMusicLibraryError) { return "KorvidMusicLibraryErrorDomain"; }
