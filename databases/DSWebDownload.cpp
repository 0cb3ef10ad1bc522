/*
 * Fetches an http or https address into a local file with libcurl, and holds the small URL and
 * header helpers this needs. ds_web_download checks the address, sets up one curl handle and runs
 * it, while the callbacks share a single Transfer: on_header keeps the suggested file name,
 * on_write opens the file at the first piece of body and appends to it, and on_progress watches
 * the abort flag. The file is opened late because its extension is known only after the final
 * headers. An error recorded in the Transfer takes precedence over curl's own result code, and a
 * failed download ends by closing the file and then handing its path to remove_path.
 */
#include "DSWebDownload.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <mutex>

namespace {

// Runs curl's process-wide setup once, whichever entry point is called first; call_once makes
// threads that arrive together wait for it.
void global_init()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Owns one parsed URL for the length of a scope. Parsing uses no flags, so text without a scheme,
// such as "x.org/a.csv", is refused rather than completed.
struct UrlHandle {
    CURLU *u = curl_url();
    ~UrlHandle() { curl_url_cleanup(u); }
    bool parse(const std::string &text) { return u && curl_url_set(u, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK; }
    std::string part(CURLUPart which) const
    {
        char *value = nullptr;
        if (curl_url_get(u, which, &value, 0) != CURLUE_OK || !value)
            return std::string();
        // curl allocates the text, so it is copied and then released with curl_free. A missing
        // part and a failed lookup both come out as the empty string.
        std::string out(value);
        curl_free(value);
        return out;
    }
};

std::string lower(std::string text)
{
    // The cast matters: tolower is undefined for negative values, which a plain char can hold for
    // bytes above 127.
    for (char &c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The extension of a file name: letters and digits after its last dot.
std::string extension_of(const std::string &name)
{
    // Directories are cut off first so that a dot in one does not count: "/v1.2/export" leaves
    // "export" and gives no extension, while "/data/Report.CSV" gives "csv".
    std::string base = name;
    const size_t slash = base.find_last_of("/\\");
    if (slash != std::string::npos)
        base = base.substr(slash + 1);
    const size_t dot = base.rfind('.');
    // A leading dot marks a hidden file, not an extension, and a trailing dot leaves nothing to
    // take.
    if (dot == std::string::npos || dot == 0 || dot + 1 >= base.size())
        return std::string();
    std::string ext = base.substr(dot + 1);
    // The result becomes part of a local file's suffix, so overlong text or anything but letters
    // and digits counts as no extension.
    if (ext.size() > 16 || !std::all_of(ext.begin(), ext.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
        return std::string();
    return lower(ext);
}

// The file name a Content-Disposition header suggests; empty without one.
std::string disposition_file_name(const std::string &header)
{
    // Lowercasing changes no lengths, so a position found in the copy also fits the header, from
    // which the name is taken with its case intact.
    const std::string low = lower(header);
    size_t at = low.find("filename=");
    if (at == std::string::npos)
        return std::string();
    at += 9;
    std::string name;
    // A quoted name runs to the closing quote, or to the end without one, and may contain
    // semicolons. An unquoted one stops at a semicolon or line end: "attachment;
    // filename=Data.CSV; size=5" gives "Data.CSV".
    if (at < header.size() && header[at] == '"') {
        const size_t end = header.find('"', at + 1);
        name = header.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    } else {
        const size_t end = header.find_first_of(";\r\n", at);
        name = header.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())))
        name.pop_back();
    return name;
}

// State of one download, reached by the callbacks through their user pointer. The request and the
// curl handle are borrowed and must outlive it; total stays -1 while the length is unknown.
struct Transfer {
    const DSWebDownloadRequest *request = nullptr;
    CURL *curl = nullptr;
    std::string disposition;
    std::string path;
    std::string extension;
    FILE *file = nullptr;
    int64_t received = 0;
    int64_t total = -1;
    std::optional<DSError> error;

    // Opens the local file once the answer is known to be 200.
    bool open()
    {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (status != 200) {
            error = ds_make_error(DSDownloadError::HTTPStatus, "The server answered " + std::to_string(status) + " " +
                                                                   ds_http_status_text(status) + ".");
            return false;
        }
        char *final_url = nullptr;
        curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &final_url);
        // The effective URL is the one after redirects, so a short link that leads to "/a.json"
        // yields "json". Its text belongs to the curl handle.
        extension = ds_download_extension(disposition, final_url ? final_url : request->url);
        // A request without accepts_extension refuses every type. The test comes before make_path,
        // so a refused type leaves no file behind.
        if (!request->accepts_extension || !request->accepts_extension(extension)) {
            error = ds_make_error(DSDownloadError::NoImporter,
                                  "Korvid cannot import files of type \"." + extension + "\" from the web.");
            return false;
        }
        if (request->will_have_extension)
            request->will_have_extension(extension);
        // path is recorded before the file is opened, so that ds_web_download can remove what
        // make_path created even when fopen fails.
        path = request->make_path ? request->make_path("." + extension) : std::string();
        if (!path.empty())
            file = std::fopen(path.c_str(), "wb");
        if (!file) {
            error = ds_make_error(DSDownloadError::CantWrite, "The downloaded file could not be written.");
            return false;
        }
        curl_off_t length = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        total = length >= 0 ? int64_t(length) : -1;
        return true;
    }
};

// Called by curl for each header line, whose data has no terminating zero; hence the string is
// built from the length. Returning any other count than the one received would abort the transfer.
size_t on_header(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const std::string line(data, size * count);
    // A new response (after a redirect) starts over.
    if (line.rfind("HTTP/", 0) == 0)
        t->disposition.clear();
    else if (lower(line.substr(0, 20)).rfind("content-disposition:", 0) == 0)
        t->disposition = line.substr(20);
    return size * count;
}

size_t on_write(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const size_t n = size * count;
    // The first piece of body triggers open(). Returning 0 makes curl stop with a write error,
    // while the precise reason stays in t->error.
    if (!t->file && (t->error || !t->open()))
        return 0;
    // Counts the bytes really received, which also covers a body with no announced length. The cap
    // itself is allowed: with a cap of 10 and 8 received, 2 more pass and 3 more fail.
    if (t->received + int64_t(n) > t->request->max_bytes) {
        t->error = ds_make_error(DSDownloadError::TooLarge, "The file is larger than " +
                                                                std::to_string(t->request->max_bytes) +
                                                                " bytes, the most Korvid downloads.");
        return 0;
    }
    if (std::fwrite(data, 1, n, t->file) != n) {
        t->error = ds_make_error(DSDownloadError::CantWrite, "The downloaded file could not be written.");
        return 0;
    }
    t->received += int64_t(n);
    if (t->request->progress)
        t->request->progress(t->received, t->total);
    return n;
}

// curl also calls this while no data arrives, so a stalled download can be stopped. A nonzero
// answer ends the transfer with CURLE_ABORTED_BY_CALLBACK, reported as Cancelled.
int on_progress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto *t = static_cast<Transfer *>(user);
    return t->request->abort && t->request->abort->load() ? 1 : 0;
}

} // namespace

std::string ds_http_status_text(long status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: break;
    }
    // Codes without a text of their own fall back to their class: 418 gives "Client Error", 600
    // gives "Unknown Status".
    if (status >= 200 && status < 300)
        return "Success";
    if (status >= 300 && status < 400)
        return "Redirection";
    if (status >= 400 && status < 500)
        return "Client Error";
    if (status >= 500 && status < 600)
        return "Server Error";
    return "Unknown Status";
}

std::string ds_download_extension(const std::string &content_disposition, const std::string &final_url)
{
    std::string ext = extension_of(disposition_file_name(content_disposition));
    if (ext.empty()) {
        UrlHandle h;
        if (h.parse(final_url))
            ext = extension_of(h.part(CURLUPART_PATH));
    }
    return ext.empty() ? std::string("csv") : ext;
}

std::string ds_url_without_credentials(const std::string &url)
{
    global_init();
    UrlHandle h;
    if (!h.parse(url))
        return url;
    // An address without credentials is returned exactly as typed, not as curl would rebuild it.
    if (h.part(CURLUPART_USER).empty() && h.part(CURLUPART_PASSWORD).empty())
        return url;
    curl_url_set(h.u, CURLUPART_USER, nullptr, 0);
    curl_url_set(h.u, CURLUPART_PASSWORD, nullptr, 0);
    const std::string out = h.part(CURLUPART_URL);
    return out.empty() ? url : out;
}

std::string ds_web_address_host(const std::string &text)
{
    global_init();
    UrlHandle h;
    if (!h.parse(text))
        return std::string();
    return h.part(CURLUPART_HOST);
}

bool ds_is_web_address(const std::string &text)
{
    global_init();
    UrlHandle h;
    if (text.empty() || !h.parse(text))
        return false;
    const std::string scheme = lower(h.part(CURLUPART_SCHEME));
    if (scheme != "http" && scheme != "https")
        return false;
    if (h.part(CURLUPART_HOST).empty())
        return false;
    // The parser gives a bare host the path "/": look at the text itself.
    const size_t start = text.find("://");
    if (start == std::string::npos)
        return false;
    const size_t end = text.find_first_of("/?#", start + 3);
    return end != std::string::npos && end > start + 3 && text[end] == '/';
}

DSWebDownloadResult ds_web_download(const DSWebDownloadRequest &request)
{
    global_init();
    DSWebDownloadResult result;
    if (!ds_is_web_address(request.url)) {
        result.error = ds_make_error(DSDownloadError::InvalidAddress,
                                     "\"" + ds_url_without_credentials(request.url) +
                                         "\" is not a web address that Korvid can download (http or https, "
                                         "with a host and a path).");
        return result;
    }
    std::unique_ptr<CURL, void (*)(CURL *)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        result.error = ds_make_error(DSDownloadError::Transport, "The download could not be started.");
        return result;
    }
    Transfer t;
    t.request = &request;
    t.curl = curl.get();
    CURL *c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    // Only http and https, for the address and for every redirect: a
    // redirect to file://, ftp:// or anything else fails.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    // Keeps curl from using signals for its timeouts, which matters because the download runs off
    // the main thread.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Limits the connecting phase only, not the time the body takes.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, request.connect_timeout);
    // Lets curl refuse a body by its announced length, before anything is written; on_write
    // enforces the same cap on the bytes that arrive.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.max_bytes));
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Korvid");
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    // curl calls the progress function only when this is switched off, so without it the abort
    // flag would go unread.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    // Starts empty so that the first character tells later whether curl wrote a detailed message;
    // otherwise the general text for the code is used.
    char message[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);

    const CURLcode code = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
    // A 200 with an empty body never wrote: the file is made now.
    if (code == CURLE_OK && !t.file && !t.error)
        t.open();
    // fclose flushes buffered bytes, so a full disk may show only here. It runs before
    // remove_path, and its failure does not replace an earlier error.
    if (t.file && std::fclose(t.file) != 0 && !t.error)
        t.error = ds_make_error(DSDownloadError::CantWrite, "The downloaded file could not be written.");
    t.file = nullptr;

    // When a callback stopped the transfer, curl reports only a general write error; the reason
    // already recorded is kept instead.
    if (!t.error && code != CURLE_OK) {
        switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
            t.error = ds_make_error(DSDownloadError::RefusedScheme,
                                    "The address leads to a place that is not an http or https address; Korvid "
                                    "downloads only from those.");
            break;
        case CURLE_FILESIZE_EXCEEDED:
            t.error = ds_make_error(DSDownloadError::TooLarge, "The file is larger than " +
                                                                   std::to_string(request.max_bytes) +
                                                                   " bytes, the most Korvid downloads.");
            break;
        case CURLE_ABORTED_BY_CALLBACK:
            t.error = ds_make_error(DSDownloadError::Cancelled, "The download was stopped.");
            break;
        case CURLE_TOO_MANY_REDIRECTS:
            t.error = ds_make_error(DSDownloadError::Transport, "The address redirects too many times.");
            break;
        default:
            t.error = ds_make_error(DSDownloadError::Transport,
                                    std::string("The download failed: ") + (message[0] ? message : curl_easy_strerror(code)));
            break;
        }
    }
    if (!t.error && result.status != 200)
        t.error = ds_make_error(DSDownloadError::HTTPStatus, "The server answered " + std::to_string(result.status) +
                                                                 " " + ds_http_status_text(result.status) + ".");
    if (t.error) {
        // The path is empty when the download failed before make_path gave one, and then there is
        // nothing to remove.
        if (!t.path.empty() && request.remove_path)
            request.remove_path(t.path);
        result.error = t.error;
        return result;
    }
    // Path and extension are filled in on success only, whereas the status is set after a failed
    // transfer too.
    result.path = t.path;
    result.extension = t.extension;
    return result;
}
