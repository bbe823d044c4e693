// quillbrook-renderd --serve
//
// Quillbrook's browser-grade miniatures: draws the pages Quillbrook asks for on its
// standard input with WebKitGTK and answers on its standard output, in the messages of
// the instant render workers (miniatures/service/RenderMessages.h), until the input
// closes. The engine draws on an X server of the helper's own (Xvfb), never on the
// user's display; where it cannot start (no Xvfb, no usable sandbox for its web process)
// the helper says why and exits with status 2, and Quillbrook keeps its instant
// miniatures. Once the engine runs, the helper closes itself in (RefinerSandbox.h).
#include "miniatures/worker/WorkerSandbox.h"
#include "miniatures/refined/MemoryWatch.h"
#include "miniatures/refined/RefineServer.h"
#include "miniatures/refined/RefinerSandbox.h"
#include "miniatures/refined/WebPageSnapshot.h"
#include "platform/program/NotDumpable.h"
#include "platform/program/ProgramVersion.h"
#include <QDir>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#ifdef QB_RENDERD_TEST_HOOKS
#include "tools/renderd/AttackTable.h"
#endif

const char kHelp[] =
    "usage: quillbrook-renderd --serve\n"
    "Draws miniatures for Quillbrook with a browser engine; Quillbrook starts it, and\n"
    "quillbrook-thumbnailer --refined does for one page.\n"
    "  --serve     answer the pages asked for on standard input until it closes\n"
    "  -h, --help  show this help and exit\n"
    "  --version   show the version and exit\n";

int main(int argc, char** argv)
{
    qb::markNotDumpable();
    if (auto status = qb::answerVersionOrHelp(argc, argv, "quillbrook-renderd", kHelp))
        return *status;
    if (argc != 2 || std::strcmp(argv[1], "--serve") != 0) {
        std::fprintf(stderr, "usage: quillbrook-renderd --serve\n"
                             "  draws miniatures for Quillbrook, which starts it; see quillbrook-thumbnailer --refined\n");
        return 1;
    }
    const auto pipes = qb::sandbox::takeProtocolDescriptors();
    if (!pipes) {
        std::fprintf(stderr, "quillbrook-renderd: needs its standard input and output\n");
        return 1;
    }
    // Below the app that started us, like the instant workers.
    (void)::nice(5);

    QString error;
    auto engine = qb::WebPageSnapshot::create(error);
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
