// Test programs of this folder run on a real X server with a real window manager, started
// here before the application connects, and stopped when the tests are done.
#include "tests/support/XSession.h"
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

namespace qbtest {
std::string g_display;
}

int main(int argc, char** argv)
{
    // QB_XVFB_SCREEN=WIDTHxHEIGHT tries a screen of another size (1280 x 1024 otherwise).
    int width = 1280, height = 1024;
    if (const char* size = std::getenv("QB_XVFB_SCREEN"))
        std::sscanf(size, "%dx%d", &width, &height);
    qbtest::XSession x(width, height);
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
