/*
 * Tests the prefix layer. A prefix is built on first start with two registry files, drive_c, and
 * the c: and z: links. A second ensure leaves every entry's time stamp and bytes as they were,
 * which is checked by comparing snapshots. DriveMap tests turn Windows paths into host paths,
 * matching case-insensitively but keeping the stored case, and turn host paths back to the most
 * specific drive. PrefixFileSystem listings are checked against wildcard patterns and attribute
 * flags, and against an EndRequest raised before or during a huge listing, which must return a
 * sorted partial result rather than fail.
 */
#include "platform/filesystem/FileSystem.h"
#include "platform/filesystem/EndRequest.h"
#include "platform/filesystem/Prefix.h"
#include "tests/support/TempPrefix.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QCryptographicHash>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <unistd.h>

using namespace qb;

namespace {

// Every path below root with its content hash and link target: what "unchanged" means.
QStringList snapshot(const QString& root)
{
    QStringList out;
    // Hidden takes in dot-files, and System takes in links whose target is missing; NoDotAndDotDot
    // keeps . and .. from appearing in every folder.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo fi(path);
        // The path is relative to root so two snapshots compare by name, and the millisecond time
        // stamp catches a rewrite that leaves the bytes alone.
        QString line = path.mid(root.size()) + QLatin1Char(' ') + fi.lastModified().toString(Qt::ISODateWithMs);
        // A link is tested first and recorded by target only, so the z: link to / is never read
        // through as a file.
        if (fi.isSymLink())
            line += QStringLiteral(" -> ") + fi.symLinkTarget();
        else if (fi.isFile()) {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            line += QLatin1Char(' ') + QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex();
        }
        out << line;
    }
    // QDirIterator gives no fixed order, so sorting is what makes two snapshots of one tree
    // compare equal.
    out.sort();
    return out;
}

} // namespace

TEST(Prefix, CreatedOnFirstStartAndLeftAloneAfterwards)
{
    QTemporaryDir tmp;
    const QString root = tmp.path() + QStringLiteral("/does/not/exist/yet");
    // ensure gives an empty optional on success, and it makes the root even when several of its
    // parents are missing.
    ASSERT_FALSE(Prefix::ensure(root).has_value());

    const Prefix prefix(root);
    // The second header literal holds four escaped backslashes, so the file must contain REGISTRY
    // followed by two backslash characters.
    for (const QString& reg : {prefix.userReg(), prefix.systemReg()}) {
        QFile f(reg);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << reg.toStdString();
        EXPECT_TRUE(f.readLine().startsWith("WINE REGISTRY Version 2\n"));
        EXPECT_TRUE(f.readLine().startsWith(";; All keys relative to REGISTRY\\\\"));
    }
    EXPECT_TRUE(QFileInfo(root + "/drive_c").isDir());
    // c: is compared after resolving to drive_c's canonical path, while z: is checked by its raw
    // link target, which must be exactly /.
    EXPECT_EQ(QFileInfo(root + "/dosdevices/c:").symLinkTarget(), QDir(root + "/drive_c").canonicalPath());
    EXPECT_EQ(QFile::symLinkTarget(root + "/dosdevices/z:"), QStringLiteral("/"));

    // A second start changes nothing, not even a time stamp.
    QFile::resize(prefix.userReg(), QFileInfo(prefix.userReg()).size()); // no-op, keeps bytes
    // Taken just before the second ensure, so any rewrite by it, even of the same bytes, shows as
    // a changed time stamp.
    const QStringList before = snapshot(root);
    ASSERT_FALSE(Prefix::ensure(root).has_value());
    EXPECT_EQ(snapshot(root), before);
}

TEST(Prefix, EnvironmentNamesThePrefix)
{
    qputenv("QUILLBROOK_PREFIX", "/tmp/qb-some-prefix");
    EXPECT_EQ(Prefix::defaultRoot(), QStringLiteral("/tmp/qb-some-prefix"));
    // Unsetting also keeps the variable from reaching later tests, which then get the default
    // under quillbrook/prefix.
    qunsetenv("QUILLBROOK_PREFIX");
    EXPECT_TRUE(Prefix::defaultRoot().endsWith(QStringLiteral("/quillbrook/prefix")));
}

class DriveMapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The files exist before fromPrefix runs, so the map is made from a prefix that already
        // holds this deep mixed-case path.
        p.writeFile("Program Files/Common Files/Microsoft Shared/Stationery/Garden.htm");
        p.writeFile("Program Files/Common Files/readme.txt");
        map = DriveMap::fromPrefix(p.root());
    }
    qbtest::TempPrefix p;
    DriveMap map;
};

TEST_F(DriveMapTest, WindowsPathsMapWithStoredCase)
{
    EXPECT_EQ(map.letters(), (QList<QChar>{'C', 'Z'}));
    const QString c = QDir(p.driveC()).canonicalPath();
    // Each component is matched against the disk ignoring case, and the stored spelling is
    // returned, so any casing a Windows program writes finds the file.
    EXPECT_EQ(map.toHost("c:\\PROGRAM FILES\\common files\\microsoft shared\\STATIONERY\\garden.HTM"),
              c + "/Program Files/Common Files/Microsoft Shared/Stationery/Garden.htm");
    // A missing component is kept as written, and so is everything after it.
    EXPECT_EQ(map.toHost("C:\\program files\\Nowhere\\x"), c + "/Program Files/Nowhere/x");
    // A drive root maps to the drive folder itself, with no trailing slash.
    EXPECT_EQ(map.toHost("C:\\"), c);
    EXPECT_EQ(map.toHost("Z:\\tmp"), QStringLiteral("/tmp"));
    // An unmapped letter, or a path with no drive at all, gives no host path.
    EXPECT_FALSE(map.toHost("Q:\\x").has_value());
    EXPECT_FALSE(map.toHost("relative\\x").has_value());
}

TEST_F(DriveMapTest, HostPathsMapBackToTheMostSpecificDrive)
{
    const QString c = QDir(p.driveC()).canonicalPath();
    // Paths under drive_c pick C over Z, even though Z (mapped to /) also contains them.
    EXPECT_EQ(map.toWindows(c + "/Program Files/x.htm"), QStringLiteral("C:\\Program Files\\x.htm"));
    // The reverse of a drive folder keeps its trailing backslash, unlike toHost, which drops the
    // slash.
    EXPECT_EQ(map.toWindows(c), QStringLiteral("C:\\"));
    EXPECT_EQ(map.toWindows("/etc/hosts"), QStringLiteral("Z:\\etc\\hosts"));
    // A Linux name with backslashes has no Windows path: C:\S\x\..\..\Ivy.htm is another file.
    EXPECT_FALSE(map.toWindows(c + "/S/x\\..\\..\\Ivy.htm").has_value());
    // A backslash in any component rejects the path, not only one in the last component.
    EXPECT_FALSE(map.toWindows(c + "/x\\y/Ivy.htm").has_value());
}

TEST_F(DriveMapTest, DriveReadiness)
{
    EXPECT_TRUE(map.isReady('c'));
    // A letter set to a missing folder is known to the map but not ready; an unknown letter is not
    // ready either.
    map.setDrive('D', p.base() + "/no-such-folder");
    EXPECT_FALSE(map.isReady('D'));
    EXPECT_FALSE(map.isReady('Q'));
}

TEST(FileSystem, ListingFollowsPatternAndAttributes)
{
    qbtest::TempPrefix p;
    // The names cover case variants, extensions running past .htm, a hidden dot file, a non-match
    // and a folder whose own name matches.
    for (const char* f : {"dir/A.HTM", "dir/b.Html", "dir/c.htmx", "dir/d.htm.bak", "dir/e.shtml", "dir/.hidden.htm",
                          "dir/notes.txt", "dir/sub.htm/inner.txt"})
        p.writeFile(f);
    PrefixFileSystem fs(DriveMap::fromPrefix(p.root()));

    // The * in *.htm* runs across dots, so d.htm.bak matches but e.shtml does not. Hidden adds the
    // dot file and Directory adds sub.htm. Results sort ignoring case, as in .hidden, A, b. A
    // trailing backslash lists everything, with . and .., but a drive root lists no . or ...
    const struct {
        const char* pattern;
        unsigned attrs;
        QStringList expected;
    } cases[] = {
        {"C:\\dir\\*.htm*", FileAttr::Normal, {"A.HTM", "b.Html", "c.htmx", "d.htm.bak"}},
        {"C:\\DIR\\*.HTM*", FileAttr::Normal, {"A.HTM", "b.Html", "c.htmx", "d.htm.bak"}},
        {"C:\\dir\\*.htm*", FileAttr::Hidden, {".hidden.htm", "A.HTM", "b.Html", "c.htmx", "d.htm.bak"}},
        {"C:\\dir\\*.htm*", FileAttr::Directory, {"A.HTM", "b.Html", "c.htmx", "d.htm.bak", "sub.htm"}},
        {"C:\\dir\\?.htm", FileAttr::Normal, {"A.HTM"}},
        {"C:\\dir\\", FileAttr::Directory, {".", "..", "A.HTM", "b.Html", "c.htmx", "d.htm.bak", "e.shtml", "notes.txt", "sub.htm"}},
        {"C:\\", FileAttr::Directory, {"dir"}},
        {"C:\\dir\\nothing*", FileAttr::Normal, {}},
    };
    for (const auto& c : cases) {
        const auto got = fs.list(QString::fromLatin1(c.pattern), c.attrs);
        ASSERT_TRUE(got.has_value()) << c.pattern;
        EXPECT_EQ(*got, c.expected) << c.pattern << " attrs " << c.attrs;
    }
    // A missing folder gives no value, while a pattern that matches nothing gives an empty list.
    EXPECT_FALSE(fs.list("C:\\missing\\*.htm*", FileAttr::Normal).has_value());
    EXPECT_FALSE(fs.list("Q:\\*", FileAttr::Normal).has_value());
    EXPECT_TRUE(fs.isDirectory("c:\\DIR"));
    EXPECT_TRUE(fs.exists("c:\\dir\\a.htm"));
    EXPECT_FALSE(fs.exists("c:\\dir\\zzz.htm"));

    // A Linux name with backslashes is listed as itself, for the windows to decide on.
    p.writeFile("named/x\\..\\..\\Ivy.htm");
    // The name reaches the caller unchanged, backslashes included.
    EXPECT_EQ(fs.list("C:\\named\\*.htm*", FileAttr::Normal), QStringList{"x\\..\\..\\Ivy.htm"});
}

// A SIGTERM at logout must not wait for a folder of 100,000 pages to be listed: the listing
// looks at the request to end as it goes and gives up with what it has.
TEST(FileSystem, ListingGivesUpWhenTheProgramIsAskedToEnd)
{
    qbtest::TempPrefix p;
    p.writeFile("big/keep.txt");
    const QByteArray big = QFile::encodeName(p.root() + QStringLiteral("/drive_c/big/"));
    constexpr int kFiles = 100000;
    for (int i = 0; i < kFiles; ++i) { // open() rather than QFile: a second instead of many
        const int fd = ::open((big + QByteArray::number(i) + ".htm").constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << i;
        ::close(fd);
    }
    PrefixFileSystem fs(DriveMap::fromPrefix(p.root()));
    const QString pattern = QStringLiteral("C:\\big\\*.htm*");
    // The destructor clears the request even when an ASSERT returns early, so a raised request
    // cannot leak into later tests.
    struct Withdraw {
        ~Withdraw() { EndRequest::clear(); }
    } withdraw;

    // Untroubled, every page in name order.
    const auto all = fs.list(pattern, FileAttr::Normal);
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->size(), kFiles);
    EXPECT_EQ(all->first(), QStringLiteral("0.htm"));
    EXPECT_EQ(all->at(1), QStringLiteral("1.htm"));
    // Order is by string, so 10.htm comes before 2.htm.
    EXPECT_EQ(all->at(2), QStringLiteral("10.htm"));

    // Asked before it starts: nothing is read, yet it is no failure to list.
    EndRequest::raise();
    const auto none = fs.list(pattern, FileAttr::Normal);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->isEmpty());
    // Cleared so the threaded listing below starts without a pending request.
    EndRequest::clear();

    // Asked from another thread while it lists (as the signal handler does).
    std::atomic<bool> started{false};
    std::thread asker([&] {
        while (!started.load())
            std::this_thread::yield();
        // Started is set just before listing, and the 5 ms pause lets the listing get under way
        // before the raise.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EndRequest::raise();
    });
    started.store(true);
    const auto some = fs.list(pattern, FileAttr::Normal);
    asker.join();
    ASSERT_TRUE(some.has_value());
    // Fewer than kFiles shows the listing stopped early; this relies on 100,000 entries taking
    // more than 5 ms.
    EXPECT_LT(some->size(), kFiles);
    // Even a cut-short result is sorted ignoring case.
    EXPECT_TRUE(std::is_sorted(some->begin(), some->end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    }));
}
