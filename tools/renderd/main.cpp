// quillbrook-renderd --serve [--folder DIR]
// quillbrook-renderd --sandbox
//
// Quillbrook's browser-grade miniatures: draws the pages of DIR (and below) Quillbrook asks
// for on its standard input with WebKitGTK and answers on its standard output, in the
// messages of the instant render workers (miniatures/service/RenderMessages.h), until the
// input closes. First thing, it runs itself again inside its outer fence (OuterFence.h),
// which sees DIR and nothing else of the user's; where that fence cannot be built it says
// why and goes on with the fences it can put up. The engine draws on an X server of the
// helper's own (Xvfb), never on the user's display; where it cannot start (no Xvfb, no
// usable sandbox for its web process) the helper says why and exits with status 2, and
// Quillbrook keeps its instant miniatures. Once the engine runs, the helper closes itself
// in further (RefinerSandbox.h).
//
// --sandbox lists those fences and whether this machine gives them.
#include "miniatures/worker/WorkerSandbox.h"
#include "miniatures/refined/MemoryWatch.h"
#include "miniatures/refined/OuterFence.h"
#include "miniatures/refined/RefineServer.h"
#include "miniatures/refined/RefinerSandbox.h"
#include "miniatures/refined/WebPageSnapshot.h"
#include "platform/program/NotDumpable.h"
#include "platform/program/ProgramVersion.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#ifdef QB_RENDERD_TEST_HOOKS
#include "tools/renderd/AttackTable.h"
#endif

const char kHelp[] =
    "usage: quillbrook-renderd --serve [--folder DIR]\n"
    "Draws miniatures for Quillbrook with a browser engine; Quillbrook starts it, and\n"
    "quillbrook-thumbnailer --refined does for one page.\n"
    "  --serve       answer the pages asked for on standard input until it closes\n"
    "  --folder DIR  the folder of the pages it may read (and the folders below it)\n"
    "  --sandbox     list the fences it puts up on this machine, and exit\n"
    "  -h, --help    show this help and exit\n"
    "  --version     show the version and exit\n";

namespace {

// The fences of the helper's processes, for quillbrook-thumbnailer --sandbox.
void reportFences()
{
    for (const QString& line : qb::outerfence::report())
        std::printf("%s\n", qPrintable(line));
    std::printf("helper (quillbrook-renderd), once its engine runs: files read-only but its working folder, "
                "home's hidden folders unreadable, no TCP (Landlock); no process started, no other process traced or "
                "signalled, no new socket, no resource limit raised, not dumpable for good (seccomp); "
                "address space capped; not dumpable\n");
    std::printf("display server (Xvfb), web process, network process: the outer fence, no display but the helper's own;"
                " the engine's own sandbox for the web process only where the outer fence is off\n");
}

} // namespace

int main(int argc, char** argv)
{
    qb::markNotDumpable();
    if (auto status = qb::answerVersionOrHelp(argc, argv, "quillbrook-renderd", kHelp))
        return *status;
    if (argc == 2 && std::strcmp(argv[1], "--sandbox") == 0) {
        reportFences();
        return 0;
    }
    const bool folderGiven = argc == 4 && std::strcmp(argv[2], "--folder") == 0;
    if ((argc != 2 && !folderGiven) || std::strcmp(argv[1], "--serve") != 0) {
        std::fprintf(stderr, "usage: quillbrook-renderd --serve [--folder DIR]\n"
                             "  draws miniatures for Quillbrook, which starts it; see quillbrook-thumbnailer --refined\n");
        return 1;
    }
    const QString folder = folderGiven ? QDir::cleanPath(QFileInfo(QFile::decodeName(argv[3])).absoluteFilePath()) : QString();
    const bool fenced = qb::outerfence::inside();
    QStringList testPaths;
#ifdef QB_RENDERD_TEST_HOOKS
    // A test's library preloaded into every process of the tree must be there to be loaded.
    for (const QString& library : qEnvironmentVariable("LD_PRELOAD").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        testPaths << library;
#endif
    if (!fenced) {
        qb::outerfence::Plan plan;
        plan.program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
        plan.arguments = {QStringLiteral("--serve")};
        if (!folder.isEmpty())
            plan.arguments << QStringLiteral("--folder") << folder;
        plan.pageFolder = folder;
        plan.alsoReadable = testPaths;
        // Returns only when the fence could not be built.
        const QString why = qb::outerfence::enter(plan);
        std::fprintf(stderr, "quillbrook-renderd: running without its outer fence: %s\n", qPrintable(why));
    }
    const auto pipes = qb::sandbox::takeProtocolDescriptors();
    if (!pipes) {
        std::fprintf(stderr, "quillbrook-renderd: needs its standard input and output\n");
        return 1;
    }
    // Below the app that started us, like the instant workers.
    (void)::nice(5);

    QString error;
    qb::WebPageSnapshot::Options options;
    options.engineSandbox = !fenced;
    options.alsoInSandbox = testPaths;
#ifdef QB_RENDERD_TEST_HOOKS
    options.displayMessages = qEnvironmentVariableIsSet("QB_RENDERD_TEST_ATTACK");
#endif
    auto engine = qb::WebPageSnapshot::create(error, options);
    if (!engine) {
        std::fprintf(stderr, "quillbrook-renderd: %s\n", qPrintable(error));
        return 2;
    }
    // The instant workers' limit; lower for tests (a picture that passes it need not be big).
    guint64 limitMb = 1024;
    if (const QByteArray test = qgetenv("QB_RENDERD_MEMORY_LIMIT_MB"); test.toULongLong() > 0)
        limitMb = test.toULongLong();
    const qb::MemoryWatch watch(limitMb << 20);

    qb::refinersandbox::Fences fences;
    fences.workFolder = engine->workFolder();
    fences.home = QDir::homePath();
    // The engine's processes and the display server: all it starts, and all it ever will.
    fences.signalled = qb::MemoryWatch::descendants(::getpid());
    fences.addressSpace = qb::refinersandbox::addressSpaceNow() + (quint64(2) << 30);
    const qb::refinersandbox::Report report = qb::refinersandbox::enter(fences);
    for (const QString& missing : report.missing)
        std::fprintf(stderr, "quillbrook-renderd: running without %s\n", qPrintable(missing));
#ifdef QB_RENDERD_TEST_HOOKS
    qbtest::runAttackTable();
#endif
    return qb::RefineServer(pipes->in, pipes->out, *engine).run();
}
