// Pages that once crashed, hung or swamped the renderer, each kept as a small page under
// fixtures/: they must now render (or be refused with a reason) and always return.
#include "miniatures/instant/HtmlRenderer.h"
#include "tests/support/TempPrefix.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

QString fixture(const QString& name)
{
    return qbtest::sourcePath(QStringLiteral("tests/miniatures/fixtures/") + name);
}

// Copies fixtures into a fresh folder, so that tests can add files beside them.
QString copyFixtures(const QTemporaryDir& dir, const QStringList& names)
{
    for (const QString& name : names)
        EXPECT_TRUE(QFile::copy(fixture(name), QDir(dir.path()).filePath(name))) << qPrintable(name);
    return QDir(dir.path()).filePath(names.front());
}

qb::RenderResult renderFull(const QString& path)
{
    qb::RenderOptions options;
    options.output = QSize(); // the page at 640 x 853
    return qb::renderHtmlFile(path, options);
}

const QRgb kGreen = qRgb(0, 255, 0);

TEST(RenderFaults, LongDoctypeRendersOnASmallStack)
{
    // The document-mode check must not recurse per character: rendered on a thread with
    // a small stack, as a worker thread may be, a 16 KB doctype once overflowed it.
    qb::RenderResult result;
    QThread* thread = QThread::create([&result] { result = renderFull(fixture("long-doctype.html")); });
    thread->setStackSize(1024 * 1024);
    thread->start();
    ASSERT_TRUE(thread->wait(60000));
    delete thread;
    ASSERT_TRUE(result.ok) << qPrintable(result.error);
    EXPECT_EQ(result.image.pixel(600, 800), kGreen);
}

TEST(RenderFaults, SelectorMatchingBeyondItsBudgetIsRefused)
{
    // Deep nesting and a rule of descendant selectors that never matches: every div tries
    // it on every chain of ancestors.
    const qb::RenderResult deep = renderFull(fixture("selector-bomb.html"));
    EXPECT_FALSE(deep.ok);
    EXPECT_TRUE(deep.error.contains(QLatin1String("style sheets"))) << qPrintable(deep.error);

    // Many rules over many elements: 50,000 rules for 500 elements.
    QTemporaryDir tmp;
    QByteArray html = "<html><head><style>\n";
    for (int i = 0; i < 50000; ++i)
        html += "div.c" + QByteArray::number(i) + " span { color: #" + QByteArray::number(0x100000 + i, 16) + " }\n";
    html += "</style></head><body>";
    for (int i = 0; i < 500; ++i)
        html += "<div class=c" + QByteArray::number(i) + ">x</div>";
    html += "</body></html>";
    QFile f(QDir(tmp.path()).filePath("rules.html"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(html);
    f.close();
    const qb::RenderResult wide = renderFull(f.fileName());
    EXPECT_FALSE(wide.ok);
    EXPECT_TRUE(wide.error.contains(QLatin1String("style sheets"))) << qPrintable(wide.error);
}

TEST(RenderFaults, OnlyRegularFilesAreRead)
{
    // FIFOs named as a style sheet, an imported sheet and a picture, a device and the
    // page's own folder: none is read, and the page shows.
    QTemporaryDir tmp;
    const QString page = copyFixtures(tmp, {"nonregular-files.html"});
    for (const char* name : {"fifo.css", "fifo-import.css", "fifo.png"})
        ASSERT_EQ(::mkfifo(QFile::encodeName(QDir(tmp.path()).filePath(name)).constData(), 0600), 0);
    qb::RenderResult result;
    QThread* thread = QThread::create([&] { result = renderFull(page); });
    thread->start();
    const bool returned = thread->wait(30000);
    if (!returned) {
        // Unblock the reader so the test can end and report.
        for (const char* name : {"fifo.css", "fifo-import.css", "fifo.png"})
            QFile(QDir(tmp.path()).filePath(name)).open(QIODevice::WriteOnly);
        thread->wait();
    }
    delete thread;
    ASSERT_TRUE(returned) << "the render waited on a FIFO";
    ASSERT_TRUE(result.ok) << qPrintable(result.error);
    EXPECT_EQ(result.image.pixel(600, 800), kGreen);
}

TEST(RenderFaults, ImportWithAQuotedString)
{
    QTemporaryDir tmp;
    const QString page = copyFixtures(tmp, {"import-quoted.html", "import-quoted.css"});
    const qb::RenderResult result = renderFull(page);
    ASSERT_TRUE(result.ok) << qPrintable(result.error);
    EXPECT_EQ(result.image.pixel(600, 800), kGreen);
    EXPECT_TRUE(result.dependencies.contains(QDir(tmp.path()).filePath("import-quoted.css")));
}

TEST(RenderFaults, DamagedPicturesAreDrawnBrokenAndThePageShows)
{
    const qb::RenderResult result = renderFull(fixture("damaged-pictures.html"));
    ASSERT_TRUE(result.ok) << qPrintable(result.error);
    EXPECT_EQ(result.image.pixel(600, 800), kGreen);
    // Each 60 x 60 box keeps its place with the light frame of a broken picture, and no
    // red from the half of the PNG that could be decoded.
    int frames = 0;
    for (int x = 8; x < 200; ++x)
        frames += result.image.pixel(x, 8) == qRgb(192, 192, 192);
    EXPECT_GT(frames, 100);
    for (int y = 8; y < 68; ++y)
        for (int x = 8; x < 200; ++x)
            ASSERT_NE(result.image.pixel(x, y), qRgb(255, 0, 0)) << x << "," << y;
}

TEST(RenderFaults, EveryPageThatOnceFailedRenders)
{
    // The fuzz target's regressions: each page once crashed the renderer, hung it or tripped
    // a sanitizer. Drawn here as the fuzzer draws them and at the full page size, by this
    // build and by the sanitizer build of these tests.
    const QDir regressions(qbtest::sourcePath(QStringLiteral("tests/fuzz/render/regressions")));
    const QStringList pages = regressions.entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(pages.isEmpty()) << qPrintable(regressions.path());
    for (const QString& name : pages) {
        for (const QSize viewport : {QSize(320, 427), QSize(640, 853)}) {
            qb::RenderOptions options;
            options.viewport = viewport;
            options.output = QSize();
            const qb::RenderResult result = qb::renderHtmlFile(regressions.filePath(name), options);
            EXPECT_EQ(result.image.size(), viewport) << qPrintable(name) << ": " << qPrintable(result.error);
        }
    }
}

} // namespace
