// The page stays the page that was asked for: refresh tags are renamed before the engine
// sees the page, in place, and nothing else changes.
#include "miniatures/refined/StillPage.h"
#include <gtest/gtest.h>

TEST(StillPage, RefreshTagsAreRenamedInPlace)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"<meta http-equiv=\"refresh\" content=\"0; url=next.htm\"><p>x",
         "<meta data-equiv=\"refresh\" content=\"0; url=next.htm\"><p>x"},
        {"<META CONTENT='5;URL=a.htm' HTTP-EQUIV=Refresh>", "<META CONTENT='5;URL=a.htm' data-EQUIV=Refresh>"},
        // Other meta tags, and refresh outside a meta tag, stay.
        {"<meta http-equiv=\"Content-Type\" content=\"text/html\"><p>refresh http-equiv</p>",
         "<meta http-equiv=\"Content-Type\" content=\"text/html\"><p>refresh http-equiv</p>"},
        {"<meta http-equiv=refresh", "<meta http-equiv=refresh"}, // never closed: no tag
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qb::withoutRefresh(c.in), QByteArray(c.out)) << c.in;
}
