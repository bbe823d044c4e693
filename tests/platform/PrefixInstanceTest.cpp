// One Quillbrook per prefix: a second claim on a prefix, however its path is written, reaches
// the first; a folder that others could enter is never used for the socket, nor is it a
// reason to skip the check: the lock moves to a folder of the user's own.
#include "platform/shell/PrefixInstance.h"
#include "tests/support/FakeWine.h"
#include "tests/support/Waiting.h"
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qb;
using Claim = PrefixInstance::Claim;
using qbtest::ScopedEnv;
using Request = PrefixInstance::Request;

namespace {

class PrefixInstanceTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString folder;   // the runtime folder's quillbrook/
    QString fallback; // the user's cache folder's

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = dir.path() + QStringLiteral("/run");
        fallback = dir.path() + QStringLiteral("/cache/quillbrook/instances");
        QDir().mkpath(dir.path() + QStringLiteral("/p/sub"));
        QDir().mkpath(dir.path() + QStringLiteral("/q"));
        QFile::link(dir.path() + QStringLiteral("/p"), dir.path() + QStringLiteral("/link"));
    }
    QString path(const char* relative) const { return dir.path() + QLatin1Char('/') + QLatin1String(relative); }

    // A claim made from another thread, as a second program would make it, while this
    // thread's event loop lets the first one answer.
    using Claimer = std::function<Claim(const QString& prefix, Request request)>;
    Claim claimElsewhere(const QString& prefix, Request request, Claimer claimer = {})
    {
        if (!claimer)
            claimer = [this](const QString& p, Request r) { return PrefixInstance(p, folder, fallback).claim(r, 5000); };
        auto result = std::async(std::launch::async, [&] { return claimer(prefix, request); });
        EXPECT_TRUE(qbtest::waitUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return result.get();
    }
};

} // namespace

TEST_F(PrefixInstanceTest, EveryWayOfWritingAPrefixGivesOneKey)
{
    const QString key = PrefixInstance::key(path("p"));
    for (const char* same : {"p/", "p/sub/..", "link", "link/"})
        EXPECT_EQ(PrefixInstance::key(path(same)), key) << same;
    EXPECT_NE(PrefixInstance::key(path("q")), key);
    // A prefix still to be made, under a linked folder: named as it will be found once made.
    EXPECT_EQ(PrefixInstance::key(path("link/new/prefix")), PrefixInstance::key(path("p/new/prefix")));
}

TEST_F(PrefixInstanceTest, ASecondClaimReachesTheFirstAndEndsAnOtherPrefixRunsBeside)
{
    auto first = std::make_unique<PrefixInstance>(path("p"), folder, fallback);
    std::vector<Request> heard;
    QObject::connect(first.get(), &PrefixInstance::requested, [&](Request r) { heard.push_back(r); });
    ASSERT_EQ(first->claim(Request::Show), Claim::First) << first->problem().toStdString();
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A stranger's bytes are no request: dropped, and nothing happens.
    for (const QByteArray& junk : {QByteArray("rm -rf ~\n"), QByteArray(4096, 'x')}) {
        QLocalSocket stranger;
        stranger.connectToServer(folder + QLatin1Char('/') + PrefixInstance::key(path("p")) + QStringLiteral(".socket"));
        ASSERT_TRUE(stranger.waitForConnected(2000));
        stranger.write(junk);
        stranger.flush();
        EXPECT_TRUE(qbtest::waitUntil([&] { return stranger.state() == QLocalSocket::UnconnectedState; }, 3000));
    }
    EXPECT_TRUE(heard.empty());

    EXPECT_EQ(claimElsewhere(path("link/"), Request::Show), Claim::Handed);
    EXPECT_EQ(claimElsewhere(path("p"), Request::ChoosePrefix), Claim::Handed);
    EXPECT_TRUE((heard == std::vector<Request>{Request::Show, Request::ChoosePrefix}));

    PrefixInstance other(path("q"), folder, fallback);
    EXPECT_EQ(other.claim(Request::Show), Claim::First);

    // Once the first has ended, the prefix is free again.
    first.reset();
    PrefixInstance next(path("p"), folder, fallback);
    EXPECT_EQ(next.claim(Request::Show), Claim::First);
}

// Where others could plant a socket or read the lock, the lock moves to the folder only the
// user can make, and two starts on one prefix still find each other there; the folder that
// is not ours gets nothing. Only when neither is the user's own does the start end, saying
// why: the check is never skipped.
TEST_F(PrefixInstanceTest, AFolderOthersCouldReachIsNotUsedTheLockMovesToOneOfOurOwn)
{
    const QString own = path("own");
    QDir().mkpath(own);
    QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    struct Case {
        const char* what;
        QString folder;
        std::function<bool()> prepare;
    } cases[] = {
        {"open to others", path("open"), [&] { return QDir().mkpath(path("open")) && ::chmod(QFile::encodeName(path("open")), 0755) == 0; }},
        {"a link to a private folder", path("linked"), [&] { return QFile::link(own, path("linked")); }},
        {"another user's", path("theirs"), [&] {
             const passwd* nobody = ::getpwnam("nobody");
             return ::geteuid() == 0 && nobody && QDir().mkpath(path("theirs")) &&
                    ::chmod(QFile::encodeName(path("theirs")), 0700) == 0 &&
                    ::chown(QFile::encodeName(path("theirs")), nobody->pw_uid, nobody->pw_gid) == 0;
         }},
    };
    for (const Case& c : cases) {
        if (!c.prepare()) {
            std::printf("skipped '%s': needs root to give a folder away\n", c.what);
            continue;
        }
        const auto make = [&](const QString& prefix, Request r) { return PrefixInstance(prefix, c.folder, fallback).claim(r, 5000); };
        auto first = std::make_unique<PrefixInstance>(path("p"), c.folder, fallback);
        ASSERT_EQ(first->claim(Request::Show), Claim::First) << c.what << ": " << first->problem().toStdString();
        EXPECT_EQ(first->folder(), fallback) << c.what;
        EXPECT_TRUE(first->problem().contains(c.folder)) << c.what << ": " << first->problem().toStdString();
        EXPECT_EQ(claimElsewhere(path("link"), Request::Show, make), Claim::Handed) << c.what;
        EXPECT_TRUE(QDir(c.folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).isEmpty()) << c.what;

        // Neither folder ours: no start, and why.
        PrefixInstance stuck(path("q"), c.folder, path("open"));
        EXPECT_EQ(stuck.claim(Request::Show), Claim::CannotCheck) << c.what;
        EXPECT_TRUE(stuck.problem().contains(c.folder)) << c.what << ": " << stuck.problem().toStdString();
    }
}

// The folders a start picks by itself: the temporary folder's quillbrook-UID made first by
// someone else (given away as root, else a link or a folder open to others) moves the lock
// to the cache folder, and it stays there, so that a start after that folder went still
// finds the Quillbrook that moved.
TEST_F(PrefixInstanceTest, AStrangersFolderInTheTemporaryFolderMovesTheLockForGood)
{
    const QString tmp = path("tmp"), theirs = path("tmp/quillbrook-%1").arg(::geteuid());
    QDir().mkpath(tmp);
    const ScopedEnv tmpdir("TMPDIR", QFile::encodeName(tmp)), runtime("XDG_RUNTIME_DIR", {}),
        cache("XDG_CACHE_HOME", QFile::encodeName(path("cache")));
    ASSERT_EQ(PrefixInstance::defaultFolder(), theirs);
    ASSERT_EQ(PrefixInstance::movedFolder(), fallback);

    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_TRUE(QDir().mkpath(path("elsewhere")));
    const bool given = ::geteuid() == 0 && nobody && QDir().mkpath(theirs) &&
                       ::chown(QFile::encodeName(theirs), nobody->pw_uid, nobody->pw_gid) == 0;
    if (!given)
        ASSERT_TRUE(QFile::link(path("elsewhere"), theirs));
    auto first = std::make_unique<PrefixInstance>(path("p"));
    std::vector<Request> heard;
    QObject::connect(first.get(), &PrefixInstance::requested, [&](Request r) { heard.push_back(r); });
    ASSERT_EQ(first->claim(Request::Show), Claim::First) << first->problem().toStdString();
    EXPECT_EQ(first->folder(), fallback);
    const auto byDefault = [](const QString& prefix, Request r) { return PrefixInstance(prefix).claim(r, 5000); };
    EXPECT_EQ(claimElsewhere(path("p"), Request::Show, byDefault), Claim::Handed);

    // The stranger's folder goes; the next start still looks where the first one is.
    if (given)
        QDir(theirs).removeRecursively();
    else
        QFile::remove(theirs);
    EXPECT_EQ(PrefixInstance::defaultFolder(), fallback);
    EXPECT_EQ(claimElsewhere(path("link"), Request::ChoosePrefix, byDefault), Claim::Handed);
    EXPECT_TRUE((heard == std::vector<Request>{Request::Show, Request::ChoosePrefix}));
    EXPECT_TRUE(QDir(path("elsewhere")).isEmpty());

}

TEST_F(PrefixInstanceTest, ARuntimeFolderOthersCanEnterIsPassedOver)
{
    QDir().mkpath(path("runtime"));
    ::chmod(QFile::encodeName(path("runtime")), 0700);
    const ScopedEnv runtime("XDG_RUNTIME_DIR", QFile::encodeName(path("runtime"))),
        cache("XDG_CACHE_HOME", QFile::encodeName(path("cache")));
    EXPECT_EQ(PrefixInstance::defaultFolder(), path("runtime/quillbrook"));
    ::chmod(QFile::encodeName(path("runtime")), 0777);
    EXPECT_EQ(PrefixInstance::defaultFolder(), QDir::tempPath() + QStringLiteral("/quillbrook-%1").arg(::geteuid()));
}
