// How quillbrook-renderd hands local files to the browser engine: under its own address
// scheme, read by the instant renderer's rules, with the file: addresses of pages and style
// sheets moved under that scheme.
#include "miniatures/instant/ReadLimits.h"
#include "miniatures/refined/LocalFiles.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace qb::localfiles;
namespace limits = qb::render::limits;

namespace {

QString write(const QDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
}

} // namespace

TEST(LocalFiles, AddressesNameHostPathsAndNothingElse)
{
    for (const QString& path : {QStringLiteral("/tmp/a b/p%1#?.htm"), QStringLiteral("/home/ü/x.gif"), QStringLiteral("/")})
        EXPECT_EQ(hostPathOf(QString::fromLatin1(addressOf(path))), path) << qPrintable(path);
    const struct {
        const char* address;
        const char* path;
    } cases[] = {
        {"qb-file:///a/b.gif", "/a/b.gif"},
        {"QB-FILE://LocalHost/a/b.gif", "/a/b.gif"},
        {"qb-file:/a/b.gif", "/a/b.gif"},
        // Query and fragment are not part of the name; backslashes separate folders.
        {"qb-file:///a/b/..\\c\\d.gif?v=2#top", "/a/c/d.gif"},
        {"qb-file:///a/%2e%2e/etc/x", "/etc/x"},
        // Another host, a relative path, another scheme: no file of ours.
        {"qb-file://server/share/a.gif", ""},
        {"qb-file:a.gif", ""},
        {"file:///a/b.gif", ""},
        {"data:,qb-file:///a", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hostPathOf(QString::fromLatin1(c.address)), QString::fromLatin1(c.path)) << c.address;
}

TEST(LocalFiles, FileAddressesMoveUnderTheSchemeWhereAddressesStand)
{
    const struct {
        const char* in;
        Kind kind;
        const char* out;
    } cases[] = {
        {R"x(<img src="file:///a/b.gif"><iframe src='FILE://localhost/c'></iframe>)x", Kind::Markup,
         R"x(<img src="qb-file:///a/b.gif"><iframe src='qb-file://localhost/c'></iframe>)x"},
        {R"x(<body background=file:///t.jpg style="background:url(file:///u.png)">)x", Kind::Markup,
         R"x(<body background=qb-file:///t.jpg style="background:url(qb-file:///u.png)">)x"},
        // The text of a <style> element is a style sheet; the page's own text stays.
        {"<style>@import \"file:///s.css\";</style><p>see file:///notes.txt</p>", Kind::Markup,
         "<style>@import \"qb-file:///s.css\";</style><p>see file:///notes.txt</p>"},
        {"<STYLE type=text/css>\nb{background:url( file:/b.png)}</STYLE>", Kind::Markup,
         "<STYLE type=text/css>\nb{background:url( qb-file:/b.png)}</STYLE>"},
        // Only a scheme of its own: not the end of a longer name, not twice.
        {R"x(<a href="myfile:/x"><img src="qb-file:///y">)x", Kind::Markup, R"x(<a href="myfile:/x"><img src="qb-file:///y">)x"},
        // A tag left open runs to the end.
        {R"x(<img src="file:///a)x", Kind::Markup, R"x(<img src="qb-file:///a)x"},
        {"@import url(file:///a.css); p { background: url('file:///b.png') }", Kind::StyleSheet,
         "@import url(qb-file:///a.css); p { background: url('qb-file:///b.png') }"},
        {"<p>nothing to do</p>", Kind::Markup, "<p>nothing to do</p>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withLocalAddresses(c.in, c.kind), QByteArray(c.out)) << c.in;
}

// The files a page needs are read as the instant renderer reads them: a link to a file of
// the kernel's, a device or a FIFO is refused (at once: a FIFO is never waited on), and so
// is a file past its limit, alone or with the rest of the page.
TEST(LocalFiles, PageFilesAreReadByTheInstantRenderersRules)
{
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/version"), dir.filePath(QStringLiteral("version.txt"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/environ"), dir.filePath(QStringLiteral("environ.css"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), dir.filePath(QStringLiteral("zero.css"))));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("fifo.css"))).constData(), 0600), 0);
    const QString big = write(dir, QStringLiteral("big.css"), QByteArray(limits::kStyleSheetBytes + 1, ' '));
    const QString sheet = write(dir, QStringLiteral("s.css"), QByteArray(limits::kStyleSheetBytes, ' '));

    PageFiles files;
    ASSERT_TRUE(files.readPage(write(dir, QStringLiteral("page.htm"), "<p>")).ok);
    for (const char* refused : {"version.txt", "environ.css", "zero.css", "fifo.css", "missing.css", "big.css"})
        EXPECT_FALSE(files.read(dir.filePath(QLatin1String(refused))).ok) << refused;
    EXPECT_FALSE(files.read(QStringLiteral("/proc/version")).ok);
    EXPECT_FALSE(files.read(QStringLiteral("/sys/kernel/notes")).ok);
    // The same bytes are a picture's worth: the limit goes by the type.
    QFile::rename(big, dir.filePath(QStringLiteral("big.png")));
    EXPECT_TRUE(files.read(dir.filePath(QStringLiteral("big.png"))).ok);

    // Style sheets share 4 MB per page; the next page has its own.
    for (int i = 0; i < int(limits::kStyleSheetBytesPerPage / limits::kStyleSheetBytes); ++i)
        EXPECT_TRUE(files.read(sheet).ok) << i;
    EXPECT_FALSE(files.read(sheet).ok);
    files.reset();
    const PageFiles::File again = files.read(sheet);
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(again.mimeType, "text/css");
}

// A page in a frame is prepared as the page itself is; a style sheet gets its addresses
// moved; pictures and text come as they are.
TEST(LocalFiles, FilesArePreparedForTheEngineByTheirType)
{
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    const QString frame = write(dir, QStringLiteral("frame.htm"),
                                "<meta http-equiv=refresh content=0><img src=\"gone.png\"><link rel=stylesheet href=\"file:///x/s.css\">");
    const QString css = write(dir, QStringLiteral("s.css"), "p{background:url(file:///t.png)}");
    const QString text = write(dir, QStringLiteral("notes.txt"), "see file:///t.png");

    PageFiles files;
    ASSERT_TRUE(files.readPage(write(dir, QStringLiteral("page.htm"), "<iframe src=frame.htm>")).ok);
    const PageFiles::File page = files.read(frame);
    ASSERT_TRUE(page.ok);
    EXPECT_EQ(page.mimeType, "text/html");
    EXPECT_FALSE(page.bytes.contains("http-equiv"));
    EXPECT_FALSE(page.bytes.contains("gone.png"));
    EXPECT_TRUE(page.bytes.contains("href=\"qb-file:///x/s.css\"")) << page.bytes.toStdString();
    EXPECT_EQ(files.read(css).bytes, "p{background:url(qb-file:///t.png)}");
    const PageFiles::File plain = files.read(text);
    EXPECT_EQ(plain.mimeType, "text/plain");
    EXPECT_EQ(plain.bytes, "see file:///t.png");
    // The page itself is HTML whatever its name, and held to the page limit.
    EXPECT_EQ(files.readPage(text).mimeType, "text/html");
    const QString huge = write(dir, QStringLiteral("huge.htm"), QByteArray(limits::kPageBytes + 1, ' '));
    EXPECT_FALSE(files.readPage(huge).ok);
}

// A page reads its own folder and below, and the stationery folder it was found in; any
// other file is missing to it, also through a link, a "..", or as a picture of its markup.
TEST(LocalFiles, APageReadsOnlyItsOwnFolderAndItsStationeryFolder)
{
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    ASSERT_TRUE(dir.mkpath(QStringLiteral("stationery/sub/deeper")) && dir.mkpath(QStringLiteral("home/.ssh")));
    const QString key = write(dir, QStringLiteral("home/.ssh/id_rsa"), "secret");
    write(dir, QStringLiteral("stationery/top.png"), "png");
    write(dir, QStringLiteral("stationery/sub/pic.png"), "png");
    write(dir, QStringLiteral("stationery/sub/deeper/pic.png"), "png");
    write(dir, QStringLiteral("stationery-other.png"), "png"); // shares the folder's name as a prefix
    ASSERT_TRUE(QFile::link(key, dir.filePath(QStringLiteral("stationery/sub/key.txt"))));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("stationery/sub/deeper")), dir.filePath(QStringLiteral("stationery/sub/linked"))));
    const QString page = write(dir, QStringLiteral("stationery/sub/page.htm"), "<p>");
    const QString stationery = dir.filePath(QStringLiteral("stationery"));

    const struct {
        const char* file;
        bool alone, withStationery; // readable by the page alone, and found in the stationery folder
    } cases[] = {
        {"stationery/sub/pic.png", true, true},
        {"stationery/sub/deeper/pic.png", true, true},
        {"stationery/sub/linked/pic.png", true, true},
        {"stationery/sub/../sub/pic.png", true, true},
        {"stationery/top.png", false, true},
        {"stationery-other.png", false, false},
        {"home/.ssh/id_rsa", false, false},
        {"stationery/sub/key.txt", false, false},
        {"stationery/sub/missing.png", false, false},
    };
    for (const auto& c : cases) {
        const QString file = QDir::cleanPath(dir.filePath(QLatin1String(c.file)));
        PageFiles alone, found;
        ASSERT_TRUE(alone.readPage(page).ok && found.readPage(page, stationery).ok);
        EXPECT_EQ(alone.read(file).ok, c.alone) << c.file;
        EXPECT_EQ(found.read(file).ok, c.withStationery) << c.file;
    }
    EXPECT_FALSE(PageFiles().read(dir.filePath(QStringLiteral("stationery/sub/pic.png"))).ok); // no page yet

    // A picture the page may not read is drawn as a missing one, as a browser draws it.
    PageFiles files;
    const QString framed = write(dir, QStringLiteral("stationery/sub/framed.htm"),
                                 "<img src='pic.png'><img src='../../home/.ssh/id_rsa'>");
    const QByteArray prepared = files.readPage(framed).bytes;
    EXPECT_TRUE(prepared.contains("src='pic.png'")) << prepared.toStdString();
    EXPECT_FALSE(prepared.contains("id_rsa")) << prepared.toStdString();
}
