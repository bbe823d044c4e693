// Test programs of this folder run on a real X server with a real window manager, started
// here before the application connects, and stopped when the tests are done.
#include "tests/support/XSession.h"
#include <QApplication>
#include <cstdio>
#include <gtest/gtest.h>

namespace qbtest {
std::string g_display;
}

int main(int argc, char** argv)
{
    qbtest::XSession x;
    if (!x.ok()) {
        std::fprintf(stderr, "desktop tests need Xvfb and openbox (scripts/setup installs them): %s\n",
                     x.error().c_str());
        return 1;
    }
    qbtest::g_display = x.display();
    qputenv("DISPLAY", QByteArray::fromStdString(x.display()));
    qputenv("QT_QPA_PLATFORM", "xcb");
    int rc = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        rc = RUN_ALL_TESTS();
    }
    return rc;
}
