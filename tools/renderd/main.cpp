// quillbrook-renderd --serve
//
// Quillbrook's browser-grade miniatures: draws the pages Quillbrook asks for on its
// standard input with WebKitGTK and answers on its standard output, in the messages of
// the instant render workers (platform/thumbnail/RenderMessages.h), until the input
// closes. Needs a display (X11 or Wayland) for the engine's off-screen window; without
// one it says so and exits with status 2, and Quillbrook keeps its instant miniatures.
#include "platform/thumbnail/worker/WorkerSandbox.h"
#include "tools/renderd/MemoryWatch.h"
#include "tools/renderd/RefineServer.h"
#include "tools/renderd/WebPageSnapshot.h"
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2 || std::strcmp(argv[1], "--serve") != 0) {
        std::fprintf(stderr, "usage: quillbrook-renderd --serve\n"
                             "  draws miniatures for Quillbrook, which starts it; see quillbrook-thumbnailer --refined\n");
        return 1;
    }
    // The protocol gets descriptors of its own; stdout becomes stderr so that nothing a
    // library prints can be taken for a reply.
    const int in = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    const int out = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (in < 0 || out < 0) {
        std::fprintf(stderr, "quillbrook-renderd: needs its standard input and output\n");
        return 1;
    }
    if (const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC); null >= 0) {
        ::dup2(null, 0);
        ::close(null);
    }
    ::dup2(2, 1);
    qb::sandbox::closeOtherDescriptors(in, out);
    std::signal(SIGPIPE, SIG_IGN);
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
    return qb::RefineServer(in, out, *engine).run();
}
