// Which local files a page may read: its own folder and below, and the stationery folder
// it was found in; nothing else, also not through a link.
#include "miniatures/service/PageFolder.h"
#include "miniatures/instant/HtmlRenderer.h"

#include <QImage>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << qPrintable(path);
}

TEST(PageFolder, OnlyTheFolderOfThePageAndTheStationeryFolder)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString root = tmp.path();
    const QString page = root + "/found/pages/p.htm";
    for (const char* f : {"/found/pages/p.htm", "/found/pages/a.gif", "/found/pages/pics/deep/b.gif",
                          "/found/shared.gif", "/found/pages2/c.gif", "/home/.ssh/id_rsa", "/elsewhere/pics/d.gif"})
        touch(root + f);
    // A link in the folder that points out of it, and a folder reached through a link.
    ASSERT_TRUE(QFile::link(root + "/home/.ssh/id_rsa", root + "/found/pages/key.gif"));
    ASSERT_TRUE(QFile::link(root + "/elsewhere/pics", root + "/found/pages/linked"));
    ASSERT_TRUE(QFile::link(root + "/found", root + "/drive"));

    ASSERT_TRUE(QFile::link(root + "/home/.ssh/not-yet", root + "/found/pages/dangling.gif"));

    // Read: the page may read it now. Named: it may depend on it (be drawn again when it
    // changes or appears), which a missing file in its folder can.
    struct Case {
        const char* file;
        const char* stationery;
        bool read, named;
    } const cases[] = {
        {"/found/pages/p.htm", "", true, true},
        {"/found/pages/a.gif", "", true, true},
        {"/found/pages/pics/deep/b.gif", "", true, true},
        {"/found/pages/pics/../a.gif", "", true, true},
        {"/drive/pages/a.gif", "", true, false},       // the same file through a linked folder
        {"/found/shared.gif", "", false, false},       // the parent folder
        {"/found/pages/../common.gif", "", false, false},
        {"/found/shared.gif", "/found", true, true},   // ... unless the page was found there
        {"/found/pages2/c.gif", "", false, false},     // a name that merely starts alike
        {"/home/.ssh/id_rsa", "", false, false},
        {"/home/.ssh/id_rsa", "/found", false, false},
        {"/home/.ssh/missing", "", false, false},
        {"/found/pages/key.gif", "", false, false},    // a link out of the folder
        {"/found/pages/linked/d.gif", "", false, false},
        {"/found/pages/linked/new.gif", "", false, false}, // missing, behind a link out
        {"/found/pages/dangling.gif", "", false, false},   // a link to nothing, yet
        {"/found/pages/missing.gif", "", false, true},
        {"/found/pages/new/folder/e.gif", "", false, true},
    };
    for (const Case& c : cases) {
        const QString stationery = *c.stationery ? root + c.stationery : QString();
        EXPECT_EQ(qb::pagefiles::pageMayRead(page, root + c.file, stationery), c.read) << c.file << " " << c.stationery;
        EXPECT_EQ(qb::pagefiles::pageMayName(page, root + c.file, stationery), c.named) << c.file << " " << c.stationery;
    }
    // The page reached through the linked folder reads by the same rule.
    EXPECT_TRUE(qb::pagefiles::pageMayRead(root + "/drive/pages/p.htm", root + "/found/pages/pics/deep/b.gif"));
    EXPECT_FALSE(qb::pagefiles::pageMayRead(root + "/drive/pages/p.htm", root + "/found/shared.gif"));
    EXPECT_EQ(qb::pagefiles::readableFolders(root + "/drive/pages/p.htm", root + "/drive"),
              QStringList({QDir(root + "/found/pages").canonicalPath(), QDir(root + "/found").canonicalPath()}));
}

int pixelsOf(const QImage& image, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xffffff) == (colour & 0xffffff);
    return n;
}

// The instant renderer by the same rule: a picture under the page shows, the same picture
// elsewhere (by an absolute address, by ../, or through a link) is missing, and neither
// the frame onto a key nor the refused files become files the page depends on.
TEST(PageFolder, TheInstantRendererReadsOnlyThePagesFolder)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString root = tmp.path();
    QDir().mkpath(root + "/home/.ssh");
    QDir().mkpath(root + "/home/pages/pics");
    touch(root + "/home/.ssh/id_rsa");
    QImage green(40, 40, QImage::Format_RGB32), red(40, 40, QImage::Format_RGB32);
    green.fill(qRgb(0, 200, 0));
    red.fill(qRgb(200, 0, 0));
    ASSERT_TRUE(green.save(root + "/home/pages/pics/green.png"));
    ASSERT_TRUE(red.save(root + "/home/red.png"));
    ASSERT_TRUE(QFile::link(root + "/home/red.png", root + "/home/pages/linked.png"));
    const QString page = root + "/home/pages/p.htm";
    auto write = [&](const QString& pictures) {
        QFile f(page);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QStringLiteral("<body style='margin:0'><iframe src='file://%1/home/.ssh/id_rsa'></iframe>%2</body>")
                    .arg(root, pictures)
                    .toUtf8());
    };
    qb::RenderOptions options;
    options.output = options.viewport;
    options.scale = 1;

    write(QStringLiteral("<img src='pics/green.png' width=200 height=200>"
                         "<img src='file://%1/home/red.png' width=200 height=200>"
                         "<img src='../red.png' width=200 height=200><img src='linked.png' width=200 height=200>"
                         "<img src='../.ssh/missing.png'><img src='pics/later.png'>")
              .arg(root));
    const qb::RenderResult r = qb::renderHtmlFile(page, options);
    ASSERT_TRUE(r.ok) << qPrintable(r.error);
    EXPECT_GT(pixelsOf(r.image, qRgb(0, 200, 0)), 30000);
    EXPECT_EQ(pixelsOf(r.image, qRgb(200, 0, 0)), 0);
    // A missing file in the folder is one (it is drawn when it appears); one outside is not.
    EXPECT_EQ(r.dependencies, QStringList({root + "/home/pages/pics/green.png", root + "/home/pages/pics/later.png"}));

    // The same picture is drawn when it is where the page may read it.
    ASSERT_TRUE(QFile::copy(root + "/home/red.png", root + "/home/pages/pics/red.png"));
    write("<img src='pics/red.png' width=200 height=200>");
    EXPECT_GT(pixelsOf(qb::renderHtmlFile(page, options).image, qRgb(200, 0, 0)), 30000);
}

} // namespace
