// Downloads from an HTTP server of the test's own on loopback: what arrives,
// what is refused, and that no file is left behind by a failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

#include "DSWebDownload.h"
#include "http_test_server.h"

namespace {

namespace fs = std::filesystem;

class WebDownload : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "korvid-download-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        request.accepts_extension = [](const std::string &e) { return e == "csv" || e == "xlsx" || e == "tsv"; };
        request.make_path = [this](const std::string &suffix) {
            std::string p = dir + "/download-XXXXXX" + suffix;
            const int fd = mkstemps(p.data(), int(suffix.size()));
            if (fd < 0)
                return std::string();
            ::close(fd);
            ++made;
            return p;
        };
        request.remove_path = [](const std::string &p) { fs::remove(p); };
    }
    void TearDown() override { fs::remove_all(dir); }

    size_t filesLeft() const { return size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator())); }
    static std::string contents(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    DSTestHTTPServer server;
    std::string dir;
    int made = 0;
    DSWebDownloadRequest request;
};

TEST_F(WebDownload, CSVArrivesInAFileOfTheCallersDirectory)
{
    server.route("/data/fish.csv", {200, "length,weight\n1,2\n3,4\n", {{"Content-Type", "text/csv"}}});
    std::vector<std::pair<int64_t, int64_t>> progress;
    request.progress = [&](int64_t r, int64_t t) { progress.emplace_back(r, t); };
    request.url = server.url("/data/fish.csv");
    const DSWebDownloadResult got = ds_web_download(request);
    ASSERT_FALSE(got.error) << got.error->message;
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.extension, "csv");
    EXPECT_EQ(fs::path(got.path).parent_path(), fs::path(dir));
    EXPECT_EQ(contents(got.path), "length,weight\n1,2\n3,4\n");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().first, 22);
    EXPECT_EQ(progress.back().second, 22);
}

TEST_F(WebDownload, SuggestedFileNameGivesTheExtensionBeforeTheBodyIsWritten)
{
    server.route("/export", {200, "PK fake workbook", {{"Content-Disposition", "attachment; filename=\"Sales 2024.xlsx\""}}});
    std::string told;
    request.will_have_extension = [&](const std::string &e) {
        told = e;
        EXPECT_EQ(made, 0);
    };
    request.url = server.url("/export");
    const DSWebDownloadResult got = ds_web_download(request);
    ASSERT_FALSE(got.error) << got.error->message;
    EXPECT_EQ(told, "xlsx");
    EXPECT_EQ(fs::path(got.path).extension(), ".xlsx");
}

TEST_F(WebDownload, RedirectsFollowWithinHttpOnly)
{
    server.route("/old.csv", {302, "", {{"Location", "/new.csv"}}});
    server.route("/new.csv", {200, "a\n1\n", {}});
    server.route("/to-file", {302, "", {{"Location", "file:///etc/passwd"}}});
    server.route("/to-ftp", {301, "", {{"Location", "ftp://127.0.0.1/x.csv"}}});

    request.url = server.url("/old.csv");
    DSWebDownloadResult got = ds_web_download(request);
    ASSERT_FALSE(got.error) << got.error->message;
    EXPECT_EQ(contents(got.path), "a\n1\n");
    fs::remove(got.path);

    for (const char *path : {"/to-file", "/to-ftp"}) {
        request.url = server.url(path);
        got = ds_web_download(request);
        ASSERT_TRUE(got.error) << path;
        EXPECT_TRUE(ds_error_is(*got.error, DSDownloadError::RefusedScheme)) << path << ": " << got.error->message;
        EXPECT_TRUE(got.path.empty());
    }
    EXPECT_EQ(filesLeft(), 0u);
}

TEST_F(WebDownload, FailuresLeaveNoFile)
{
    const std::string row = "0123456789,0123456789,0123456789\n"; // 33 bytes
    server.route("/big-known.csv", {200, row, {}, false, 40000});
    server.route("/big-streamed.csv", {200, row, {}, true, 40000});
    server.route("/page.html", {200, "<html></html>", {}});
    server.route("/error.csv", {500, "oops", {}});
    request.max_bytes = 1 << 20; // the bodies are 1.32 MB

    struct Case {
        const char *path;
        DSDownloadError code;
        long status;
    };
    const Case cases[] = {
        {"/missing.csv", DSDownloadError::HTTPStatus, 404},
        {"/error.csv", DSDownloadError::HTTPStatus, 500},
        {"/big-known.csv", DSDownloadError::TooLarge, 200},
        {"/big-streamed.csv", DSDownloadError::TooLarge, 200},
        {"/page.html", DSDownloadError::NoImporter, 200},
    };
    for (const Case &c : cases) {
        request.url = server.url(c.path);
        const DSWebDownloadResult got = ds_web_download(request);
        ASSERT_TRUE(got.error) << c.path;
        EXPECT_TRUE(ds_error_is(*got.error, c.code)) << c.path << ": " << got.error->message;
        EXPECT_EQ(got.status, c.status) << c.path;
        EXPECT_TRUE(got.path.empty()) << c.path;
        EXPECT_EQ(filesLeft(), 0u) << c.path;
    }
    // The streamed body was opened and then removed; a non-200 never made a file.
    EXPECT_GE(made, 1);
    request.url = server.url("/missing.csv");
    made = 0;
    (void)ds_web_download(request);
    EXPECT_EQ(made, 0);
}

TEST_F(WebDownload, StoppedDownloadRemovesItsFile)
{
    server.route("/slow.csv", {200, std::string(1 << 16, 'x'), {}, true, 200});
    std::atomic<bool> stop{false};
    request.abort = &stop;
    request.progress = [&](int64_t received, int64_t) {
        if (received > (1 << 18))
            stop = true;
    };
    request.url = server.url("/slow.csv");
    const DSWebDownloadResult got = ds_web_download(request);
    ASSERT_TRUE(got.error);
    EXPECT_TRUE(ds_error_is(*got.error, DSDownloadError::Cancelled)) << got.error->message;
    EXPECT_EQ(filesLeft(), 0u);
}

TEST(WebAddress, OnlyHttpAndHttpsWithHostAndPath)
{
    const std::pair<const char *, bool> cases[] = {
        {"http://x.org", false},
        {"http://x.org/", true},
        {"https://x.org/data.csv", true},
        {"http://x.org?q=1", false},
        {"http:///data.csv", false},
        {"ftp://x.org/data.csv", false},
        {"file:///etc/passwd", false},
        {"", false},
        {"http://", false},
        {"x.org/data.csv", false},
        {"HTTPS://x.org/a", true},
    };
    for (const auto &[text, valid] : cases)
        EXPECT_EQ(ds_is_web_address(text), valid) << text;
    EXPECT_EQ(ds_web_address_host("https://u:p@data.x.org:8443/a.csv"), "data.x.org");
    EXPECT_EQ(ds_web_address_host("nonsense"), "");
}

TEST(WebAddress, CredentialsAreStripped)
{
    EXPECT_EQ(ds_url_without_credentials("https://ann:s3cret@x.org/a.csv"), "https://x.org/a.csv");
    EXPECT_EQ(ds_url_without_credentials("http://ann@x.org:8080/a.csv?x=1"), "http://x.org:8080/a.csv?x=1");
    EXPECT_EQ(ds_url_without_credentials("http://x.org/a.csv"), "http://x.org/a.csv");
}

TEST(WebAddress, ExtensionFromDispositionThenAddress)
{
    EXPECT_EQ(ds_download_extension("attachment; filename=\"a.TSV\"", "http://x.org/b.csv"), "tsv");
    EXPECT_EQ(ds_download_extension("attachment; filename=c.xlsx; size=3", "http://x.org/b.csv"), "xlsx");
    EXPECT_EQ(ds_download_extension("", "http://x.org/dir/b.JSON?x=1"), "json");
    EXPECT_EQ(ds_download_extension("", "http://x.org/dir/"), "csv");
    EXPECT_EQ(ds_download_extension("attachment; filename=\"../../x.sh\"", "http://x.org/a.csv"), "sh");
}

} // namespace
