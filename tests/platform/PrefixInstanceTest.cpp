// One Quillbrook per prefix: a second claim on a prefix, however its path is written, reaches
// the first; a folder that others could enter is never used for the socket.
#include "platform/shell/PrefixInstance.h"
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
using Request = PrefixInstance::Request;

namespace {

class PrefixInstanceTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString folder; // the runtime folder's quillbrook/

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = dir.path() + QStringLiteral("/run");
        QDir().mkpath(dir.path() + QStringLiteral("/p/sub"));
        QDir().mkpath(dir.path() + QStringLiteral("/q"));
        QFile::link(dir.path() + QStringLiteral("/p"), dir.path() + QStringLiteral("/link"));
    }
    QString path(const char* relative) const { return dir.path() + QLatin1Char('/') + QLatin1String(relative); }

    // A claim made from another thread, as a second program would make it, while this
    // thread's event loop lets the first one answer.
    Claim claimElsewhere(const QString& prefix, Request request)
    {
        auto result = std::async(std::launch::async, [&] { return PrefixInstance(prefix, folder).claim(request, 5000); });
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
    auto first = std::make_unique<PrefixInstance>(path("p"), folder);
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

    PrefixInstance other(path("q"), folder);
    EXPECT_EQ(other.claim(Request::Show), Claim::First);

    // Once the first has ended, the prefix is free again.
    first.reset();
    PrefixInstance next(path("p"), folder);
    EXPECT_EQ(next.claim(Request::Show), Claim::First);
}

// Where others could plant a socket or read the lock, the check is not made (the program
// runs without it and says why) rather than trusting what may be another user's.
TEST_F(PrefixInstanceTest, AFolderOthersCouldReachIsNotUsed)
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
        PrefixInstance instance(path("p"), c.folder);
        EXPECT_EQ(instance.claim(Request::Show), Claim::Unguarded) << c.what;
        EXPECT_TRUE(instance.problem().contains(c.folder)) << c.what << ": " << instance.problem().toStdString();
        EXPECT_TRUE(QDir(c.folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).isEmpty()) << c.what;
    }
}

TEST_F(PrefixInstanceTest, ARuntimeFolderOthersCanEnterIsPassedOver)
{
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    QDir().mkpath(path("runtime"));
    ::chmod(QFile::encodeName(path("runtime")), 0700);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(path("runtime")));
    EXPECT_EQ(PrefixInstance::defaultFolder(), path("runtime/quillbrook"));
    ::chmod(QFile::encodeName(path("runtime")), 0777);
    EXPECT_EQ(PrefixInstance::defaultFolder(), QDir::tempPath() + QStringLiteral("/quillbrook-%1").arg(::geteuid()));
    qputenv("XDG_RUNTIME_DIR", saved);
}
