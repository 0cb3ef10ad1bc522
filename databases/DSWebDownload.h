#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "DSError.h"

// Failures of fetching a web address into a local file.
enum class DSDownloadError : int64_t {
    InvalidAddress = 1, // not an http or https address with a host and a path
    RefusedScheme,      // the address, or a redirect, leads outside http and https
    HTTPStatus,         // the server answered with a status other than 200
    TooLarge,           // the body is larger than the cap
    NoImporter,         // no importer reads files of the downloaded type
    CantWrite,          // the local file could not be made or written
    Transport,          // the connection failed
    Cancelled,          // the user stopped the download
};

constexpr const char *ds_error_domain(DSDownloadError) { return "KorvidDownloadErrorDomain"; }

// What a download needs of its caller. The file is made by make_path (in
// the caller's private temporary directory) only once the server has
// answered 200 and the file's type is known; on every failure it is removed
// through remove_path before ds_web_download returns.
struct DSWebDownloadRequest {
    std::string url;
    // Bytes past this stop the download.
    int64_t max_bytes = int64_t(1) << 30;
    // Whether an importer reads files with this extension (lower case, no dot).
    std::function<bool(const std::string &extension)> accepts_extension;
    // A new empty file whose name ends with the suffix (".csv"); empty on failure.
    std::function<std::string(const std::string &suffix)> make_path;
    std::function<void(const std::string &path)> remove_path;
    // Told of the extension before the body is written.
    std::function<void(const std::string &extension)> will_have_extension;
    // Bytes written so far and the expected total (-1 unknown); on the
    // download's thread.
    std::function<void(int64_t received, int64_t total)> progress;
    // Set from any thread to stop.
    const std::atomic<bool> *abort = nullptr;
    // Seconds to wait for a connection.
    long connect_timeout = 30;
};

struct DSWebDownloadResult {
    std::string path;      // the local file, empty on failure
    std::string extension; // of the local file
    long status = 0;       // the final HTTP status, 0 without an answer
    std::optional<DSError> error;
};

// Fetches the address with a plain GET, following redirects within http
// and https only. Blocks; run it off the main thread.
DSWebDownloadResult ds_web_download(const DSWebDownloadRequest &request);

// The address without user and password, for showing and storing; the text
// unchanged when it does not parse as a URL.
std::string ds_url_without_credentials(const std::string &url);
// An address that can be downloaded: scheme http or https, a non-empty host
// and a non-empty path ("http://x.org" is refused, "http://x.org/" accepted).
bool ds_is_web_address(const std::string &text);
// The host part of a typed address; empty when it has none.
std::string ds_web_address_host(const std::string &text);
// The text of an HTTP status ("Not Found" for 404).
std::string ds_http_status_text(long status);
// The extension a download takes: from the file name of a
// Content-Disposition header when it has one, else the last path component
// of the final address; "csv" when neither has one. Lower case.
std::string ds_download_extension(const std::string &content_disposition, const std::string &final_url);
