// Messages of the statistical-file library as they are logged: cut where
// the text ends, at the length of the library's buffer, whatever follows.
#include "DSDataImporterReadStat.h"

#include <gtest/gtest.h>

#include <string>

TEST(LibraryMessages, AreCutWhereTheirTextEnds)
{
    struct Case {
        std::string bytes; // what the library's buffer holds
        std::string logged;
    };
    const Case cases[] = {
        {"Unsupported character set", "Unsupported character set"},
        // An unterminated buffer running on into binary bytes.
        {std::string("Invalid file header\x01\x9f\xff junk", 27), "Invalid file header"},
        // A line break ends the message; trailing spaces go.
        {"Bad record   \nnext", "Bad record"},
        // Valid UTF-8 stays, a broken sequence ends the text.
        {"Name \xc3\xa9t\xc3\xa9", "Name \xc3\xa9t\xc3\xa9"},
        {"Name \xc3(", "Name"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ds_readstat_message_text(c.bytes.c_str()), c.logged) << c.bytes;
    EXPECT_EQ(ds_readstat_message_text(nullptr), "");
    // A buffer without any terminator is read no further than its length.
    const std::string endless(4096, 'a');
    EXPECT_EQ(ds_readstat_message_text(endless.c_str()).size(), 1024u);
}
