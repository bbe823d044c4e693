// Writers in other processes: killed at random moments, and two at once.
#include "oesettings/StationeryStore.h"
#include "platform/filesystem/Prefix.h"
#include "platform/registry/PrefixRegistry.h"
#include "tests/oesettings/RegTestSupport.h"
#include "tests/support/TempPrefix.h"
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>
#include <csignal>
#include <random>

using namespace qb;
using namespace qbtest;

namespace {

// Path of the writer program, taken from a build-time macro.
const QString kWriter = QStringLiteral(QB_REGISTRY_WRITER);
// The identity component is the literal {ID}, which is what prepare stores as Last User ID, so
// this version key is the current one.
const QString kVer = QStringLiteral("Identities\\{ID}\\Software\\Microsoft\\Outlook Express\\5.0");

// The fixture user.reg with an identity that has stationery settings.
struct OePrefix {
    TempPrefix tp;
    Prefix prefix{tp.root()};
    // Cut from the fixture file before any save. read() checks that this exact byte run is still
    // in the file.
    QByteArray fixtureBlock; // one of Wine's keys, which must survive every save as it is
    OePrefix() { prepare(); }
    void prepare()
    {
        const QByteArray wine = fixture(QStringLiteral("wine-prefix/user.reg"));
        writeAll(prefix.userReg(), wine);
        const qsizetype at = wine.indexOf("[Software\\\\RegOracleTest\\\\Vals]");
        // Takes the text from the key's header up to and including the blank line that ends it;
        // the +2 keeps the two newlines.
        fixtureBlock = wine.mid(at, wine.indexOf("\n\n", at) - at + 2);
        // A registry opened only for setup. Each read() opens its own, so later checks see what is
        // on disk rather than a cached copy.
        PrefixRegistry reg(prefix.userReg(), prefix.systemReg());
        const auto sz = [&](const QString& key, const QString& name, const QString& text) {
            ASSERT_EQ(reg.createKey(Hive::CurrentUser, key), 0);
            ASSERT_EQ(reg.setValueData(Hive::CurrentUser, key, name, RegType::Sz, storedSz(text)), 0);
        };
        sz(QStringLiteral("Identities"), QStringLiteral("Last User ID"), QStringLiteral("{ID}"));
        sz(kVer + QStringLiteral("\\Mail"), QStringLiteral("Wide Stationery Name"), QStringLiteral("C:\\Stat\\Start.htm"));
        ASSERT_EQ(reg.createKey(Hive::CurrentUser, kVer + QStringLiteral("\\Recent Stationery List")), 0);
        ASSERT_EQ(reg.createKey(Hive::CurrentUser, kVer + QStringLiteral("\\Recent Stationery Wide List")), 0);
    }

    struct State {
        QStringList list, wide;
        QString mailName, mailWide;
        // Whatever the reading registry reports as problems. Any entry fails expectWholeApply.
        QStringList problems;
        bool fixtureIntact = false;
    };
    State read() const
    {
        State s;
        PrefixRegistry reg(prefix.userReg(), prefix.systemReg());
        const auto get = [&](const QString& key, const char* name) {
            auto v = queryAnsi(reg, Hive::CurrentUser, key.toStdString(), name);
            // A value that cannot be read becomes this marker, so a missing slot differs from an
            // empty string.
            return v ? QString::fromStdString(*v) : QStringLiteral("<missing>");
        };
        // Ten slots, File0 to File9, read from both lists.
        for (int i = 0; i < 10; ++i) {
            const QByteArray name = "File" + QByteArray::number(i);
            s.list << get(kVer + QStringLiteral("\\Recent Stationery List"), name.constData());
            s.wide << get(kVer + QStringLiteral("\\Recent Stationery Wide List"), name.constData());
        }
        s.mailName = get(kVer + QStringLiteral("\\Mail"), "Stationery Name");
        s.mailWide = get(kVer + QStringLiteral("\\Mail"), "Wide Stationery Name");
        s.problems = reg.problems();
        s.fixtureIntact = readAll(prefix.userReg()).contains(fixtureBlock);
        return s;
    }
};

struct Entry {
    QString stem;
    int index = -1;
};

// Splits a stationery name into its writer stem and apply index. For example, "K03-7.htm" gives
// stem "K03-" and index 7, and "A12.htm" gives "A" and 12. Anything else, such as "" or
// "<missing>", gives index -1.
Entry parse(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("^([A-Za-z]+(?:\\d+-)?)(\\d+)\\.htm$"));
    const auto m = re.match(name);
    return m.hasMatch() ? Entry{m.captured(1), m.captured(2).toInt()} : Entry{};
}

// Every apply is whole: the lists and the Mail values agree with each other.
void expectWholeApply(const OePrefix::State& s, const std::string& context)
{
    EXPECT_TRUE(s.problems.isEmpty()) << context << ": " << s.problems.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(s.fixtureIntact) << context;
    // Both lists are rotated by the same apply, so a torn apply would show up as a difference
    // between them.
    EXPECT_EQ(s.list, s.wide) << context;
    // A writer killed before its first apply leaves the list as prepared: no File0 yet.
    if (!s.list.first().isEmpty() && s.list.first() != QStringLiteral("<missing>")) {
        EXPECT_EQ(s.mailName, s.list.first()) << context;
        EXPECT_EQ(s.mailWide, QStringLiteral("C:\\Stat\\") + s.list.first()) << context;
    }
}

} // namespace

TEST(RegistryWriters, AKilledWriterLeavesAWholeFile)
{
    OePrefix oe;
    std::mt19937 rng(std::random_device{}());
    std::uniform_int_distribution<int> delay(15, 120);
    std::map<QString, int> lastOfRun; // the newest apply on disk of each run
    for (int k = 0; k < 20; ++k) {
        // Zero-padded stems ("K00-" to "K19-") make string order match run order, which the stem
        // comparison below relies on.
        const QString stem = QStringLiteral("K%1-").arg(k, 2, 10, QLatin1Char('0'));
        QProcess writer;
        writer.start(kWriter, {oe.prefix.root(), QStringLiteral("loop"), stem});
        ASSERT_TRUE(writer.waitForStarted());
        const int ms = delay(rng);
        QThread::msleep(ms);
        ::kill(pid_t(writer.processId()), SIGKILL);
        writer.waitForFinished();

        const auto s = oe.read();
        const std::string context = "kill " + std::to_string(k) + " after " + std::to_string(ms) + " ms";
        expectWholeApply(s, context);
        // The list is the newest applies, newest first, none lost or doubled.
        for (int i = 0; i + 1 < 10; ++i) {
            const Entry a = parse(s.list[i]), b = parse(s.list[i + 1]);
            if (a.index < 0 || b.index < 0)
                break;
            if (a.stem == b.stem) {
                // Within one run, each slot must hold the apply just before the one above it, with
                // no gap and no repeat.
                EXPECT_EQ(b.index, a.index - 1) << context << " at File" << i;
            } else {
                // At a run boundary, the newer run's oldest entry must be its first apply (index
                // 0). The older run's entry must be the last apply that an earlier read saw at the
                // head.
                EXPECT_TRUE(a.index == 0 && b.stem < a.stem && lastOfRun[b.stem] == b.index) << context << " at File" << i;
            }
        }
        const Entry head = parse(s.list.first());
        // Remembers this run's newest apply on disk for the boundary check in later runs.
        if (head.index >= 0)
            lastOfRun[head.stem] = head.index;
    }
    // At least one run must have got an apply onto disk before it was killed.
    EXPECT_FALSE(lastOfRun.empty());
}

TEST(RegistryWriters, TwoWritersTakingTurnsKeepEachOthersWrites)
{
    OePrefix oe;
    QProcess a, b;
    for (QProcess* p : {&a, &b}) {
        // In serve mode, each writer applies one name per line it reads from stdin, so the test
        // decides the order of turns.
        p->start(kWriter, {oe.prefix.root(), QStringLiteral("serve")});
        ASSERT_TRUE(p->waitForStarted());
    }
    // Sends one name and blocks until the writer answers with a full line. This makes each apply
    // finish before the other writer's turn.
    const auto apply = [](QProcess& p, const QString& name) {
        p.write((name + QLatin1Char('\n')).toUtf8());
        // Waits up to 10 s each time for a whole answer line; the assertion exits only this
        // lambda.
        while (!p.canReadLine())
            ASSERT_TRUE(p.waitForReadyRead(10000));
        EXPECT_EQ(p.readLine(), "ok\n");
    };
    const int n = 12;
    for (int i = 0; i < n; ++i) {
        apply(a, QStringLiteral("A%1.htm").arg(i));
        apply(b, QStringLiteral("B%1.htm").arg(i));
    }
    for (QProcess* p : {&a, &b}) {
        // Closing stdin ends the writer's read loop, so it exits with its problem status.
        p->closeWriteChannel();
        ASSERT_TRUE(p->waitForFinished());
        EXPECT_EQ(p->exitCode(), 0);
    }
    const auto s = oe.read();
    expectWholeApply(s, "turns");
    QStringList expected;
    // Newest first in pairs, B11 A11, B10 A10, and so on. Ten is even, so the loop stops after the
    // B7 A7 pair.
    for (int i = n - 1; expected.size() < 10; --i)
        expected << QStringLiteral("B%1.htm").arg(i) << QStringLiteral("A%1.htm").arg(i);
    EXPECT_EQ(s.list, expected);
}

TEST(RegistryWriters, TwoWritersAtOnceLoseNothing)
{
    OePrefix oe;
    const int n = 40;
    QProcess a, b;
    // Both writers run at the same time, each doing 40 applies with its own stem.
    a.start(kWriter, {oe.prefix.root(), QStringLiteral("loop"), QStringLiteral("A"), QString::number(n)});
    b.start(kWriter, {oe.prefix.root(), QStringLiteral("loop"), QStringLiteral("B"), QString::number(n)});
    for (QProcess* p : {&a, &b}) {
        ASSERT_TRUE(p->waitForFinished(60000));
        EXPECT_EQ(p->exitCode(), 0);
    }
    const auto s = oe.read();
    expectWholeApply(s, "at once");
    // Each writer's names stand newest first with none missing between them, and its last
    // apply is the newest of its names; so no apply overwrote another one's work.
    std::map<QString, int> next;
    for (const QString& name : s.list) {
        const Entry e = parse(name);
        // Eighty applies fill all ten slots, so every entry must parse as a writer name.
        ASSERT_GE(e.index, 0) << name.toStdString();
        const int expected = next.count(e.stem) ? next[e.stem] : n - 1;
        EXPECT_EQ(e.index, expected) << s.list.join(QLatin1Char(' ')).toStdString();
        next[e.stem] = e.index - 1;
    }
}
