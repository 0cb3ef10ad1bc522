#include "ds_expat_guard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Records the elements it starts; throws at the one named in `fatal`.
struct Recorder {
    std::string fatal;
    std::vector<std::string> started;
    std::string text;

    static void XMLCALL start(void *data, const XML_Char *name, const XML_Char **)
    {
        auto *r = static_cast<Recorder *>(data);
        if (r->fatal == name)
            throw std::runtime_error("no " + r->fatal + " here");
        r->started.emplace_back(name);
    }
    static void XMLCALL characters(void *data, const XML_Char *s, int length)
    {
        static_cast<Recorder *>(data)->text.append(s, size_t(length));
    }
};

} // namespace

TEST(ExpatGuard, AHandlerThatThrowsStopsTheParseAndIsKept)
{
    const std::string xml = "<a>one<b/><c>two</c></a>";
    struct Case {
        const char *fatal;
        bool parsed;
        std::vector<std::string> started;
        const char *text;
    };
    const Case cases[] = {{"", true, {"a", "b", "c"}, "onetwo"}, {"b", false, {"a"}, "one"}};
    for (const Case &c : cases) {
        Recorder recorder;
        recorder.fatal = c.fatal;
        XML_Parser parser = XML_ParserCreate("UTF-8");
        ASSERT_NE(parser, nullptr);
        {
            DSExpatGuard guard(parser, &recorder, Recorder::start, nullptr, Recorder::characters);
            const XML_Status status = XML_Parse(parser, xml.data(), int(xml.size()), XML_TRUE);
            EXPECT_EQ(status == XML_STATUS_OK, c.parsed) << c.fatal;
            EXPECT_EQ(guard.threw(), !c.parsed) << c.fatal;
            if (!c.parsed) {
                EXPECT_EQ(XML_GetErrorCode(parser), XML_ERROR_ABORTED);
                EXPECT_EQ(guard.what(), std::string("no ") + c.fatal + " here");
            }
        }
        XML_ParserFree(parser);
        EXPECT_EQ(recorder.started, c.started) << c.fatal;
        EXPECT_EQ(recorder.text, c.text) << c.fatal;
    }
}
