// quillbrook-thumbnailer [--refined] -s SIZE INPUT OUTPUT.png
// quillbrook-thumbnailer --serve
//
// Writes a miniature of the HTML page INPUT (a path or a file:// address) to OUTPUT as
// PNG, its longer side SIZE pixels, with the proportions of the 640 x 853 page window
// Quillbrook shows. Exit status 0 on success; otherwise 1 and a message on stderr.
//
// With --refined the page is drawn as Quillbrook refines its miniatures, by the browser
// engine of quillbrook-renderd (beside this program, or the build tree's), which needs a
// display: without one, or without the helper, it is an error. It gives up after 30 s in
// all, and ends every process the helper started before it returns.
//
// With --sandbox it lists which fences its render workers can put up on this machine.
//
// With --serve it is one of Quillbrook's render workers: it draws the pages Quillbrook
// asks for on its standard input and answers on its standard output until the input
// closes (see miniatures/worker/RenderServer.h).
#include "miniatures/service/HelperProgram.h"
#include "miniatures/service/RenderMessages.h"
#include "miniatures/instant/HtmlRenderer.h"
#include "tools/thumbnailer/InstantWorker.h"
#include "miniatures/worker/WorkerSandbox.h"
#include "platform/program/ProgramVersion.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QGuiApplication>
#include <QImageWriter>
#include <QSaveFile>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <variant>
#include <vector>

extern char** environ;

namespace {

constexpr int kMaxSize = 4096;

int fail(const QString& message)
{
    std::fprintf(stderr, "quillbrook-thumbnailer: %s\n", qPrintable(message));
    return 1;
}

// Qt's own chatter (image decoder warnings, missing runtime folders) would read like our
// errors on stderr; keep only what is critical.
void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "quillbrook-thumbnailer: %s\n", qPrintable(message));
}

const char kHelp[] =
    "usage: quillbrook-thumbnailer [--refined] -s SIZE INPUT OUTPUT.png\n"
    "Draws the miniature of an HTML page as Quillbrook shows it, for file managers.\n"
    "  -s, --size SIZE  longer side of the miniature in pixels (1-%d)\n"
    "  INPUT            an HTML file: a path or a file:// address\n"
    "  OUTPUT           where to write the PNG\n"
    "  --refined        draw with the browser engine of quillbrook-renderd (needs a display;\n"
    "                   gives up after 30 s)\n"
    "  -h, --help       show this help and exit\n"
    "  --version        show the version and exit\n"
    "  --sandbox        list the fences a render worker puts up on this machine, and exit\n";

int usage()
{
    std::fprintf(stderr, kHelp, kMaxSize);
    return 1;
}

std::optional<QString> inputPath(const QString& arg)
{
    if (arg.contains(QLatin1String("://")) || arg.startsWith(QLatin1String("file:"))) {
        const QUrl url(arg);
        if (!url.isLocalFile() || !(url.host().isEmpty() || url.host() == u"localhost"))
            return std::nullopt;
        return url.toLocalFile();
    }
    return arg;
}

#ifndef QB_BUILD_RENDERD
#define QB_BUILD_RENDERD ""
#endif

QString renderdProgram()
{
    return qb::helperProgram(QStringLiteral("quillbrook-renderd"), QStringLiteral(QB_BUILD_RENDERD));
}

// How long --refined may take in all: starting the helper, the page, and ending every
// process the helper started.
constexpr int kRefinedLimitMs = 30000;

// One frame read from the helper, waiting at most until `deadline`.
std::optional<qb::RenderReply> readReply(int fd, QByteArray& buffer, QDeadlineTimer deadline)
{
    for (;;) {
        bool bad = false;
        if (const auto frame = qb::rendermessages::takeFrame(buffer, bad))
            return qb::rendermessages::decodeReply(*frame);
        if (bad || deadline.hasExpired())
            return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(std::clamp<qint64>(deadline.remainingTime(), 1, 1000)));
        if (ready < 0 && errno != EINTR)
            return std::nullopt;
        if (ready <= 0)
            continue;
        char chunk[65536];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
            return std::nullopt; // the helper is gone
        if (n > 0)
            buffer.append(chunk, n);
    }
}

// The processes whose parent is this one.
std::vector<pid_t> children()
{
    std::vector<pid_t> found;
    const pid_t self = ::getpid();
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(name.toLongLong(&number));
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (name) state ppid ...: the name may hold anything, so read from its end.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == self)
            found.push_back(pid);
    }
    return found;
}

// Ends the helper and everything it started. It has `grace` to quit by itself once its input
// is closed (so that it tidies up after its engine); then it, its process group and every
// process left below this one are killed and reaped. This process is a subreaper, so the
// engine's processes that outlived their parents are its children by now.
void endHelper(pid_t helper, QDeadlineTimer grace)
{
    // Seen to end, but not reaped until its group is killed: the group's id stays ours.
    const auto ended = [helper] {
        siginfo_t info{};
        return ::waitid(P_PID, id_t(helper), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == helper;
    };
    while (!grace.hasExpired() && !ended())
        ::usleep(10000);
    if (::kill(-helper, SIGKILL) != 0)
        ::kill(helper, SIGKILL);
    ::waitpid(helper, nullptr, 0);
    // Killed processes go at once; a bound all the same, for one stuck in the kernel.
    const QDeadlineTimer bound(2000);
    for (std::vector<pid_t> left = children(); !left.empty() && !bound.hasExpired(); left = children()) {
        for (const pid_t pid : left) {
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
        }
        for (const pid_t pid : left)
            ::waitpid(pid, nullptr, WNOHANG);
        ::usleep(5000);
    }
}

// The page through quillbrook-renderd, at `output`; an error message when it cannot be.
// Ends within kRefinedLimitMs whatever the page does, and leaves no process behind.
std::variant<QImage, QString> renderRefined(const QString& path, QSize output)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return QStringLiteral("--refined needs a display (DISPLAY or WAYLAND_DISPLAY), as the browser engine draws in a window");
    const QString program = renderdProgram();
    if (program.isEmpty())
        return QStringLiteral("--refined needs quillbrook-renderd, which is not installed");
    // The helper's work ends a second early: ending its processes takes the rest.
    const QDeadlineTimer deadline(kRefinedLimitMs - 1000);
    // Orphans of the helper's processes come to us, so that none can be left behind.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    // A helper gone mid-request is a failed write, not the end of this program.
    std::signal(SIGPIPE, SIG_IGN);

    int request[2], reply[2];
    if (::pipe2(request, O_CLOEXEC) != 0)
        return QStringLiteral("quillbrook-renderd could not be started: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    if (::pipe2(reply, O_CLOEXEC) != 0) {
        ::close(request[0]);
        ::close(request[1]);
        return QStringLiteral("quillbrook-renderd could not be started: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, request[0], 0);
    posix_spawn_file_actions_adddup2(&actions, reply[1], 1);
    // The helper leads a process group of its own, which its engine's processes join, and
    // gets the signal dispositions a program expects.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, pipe;
    sigemptyset(&none);
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &pipe);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    QByteArray file = QFile::encodeName(program), serve("--serve");
    char* argv[] = {file.data(), serve.data(), nullptr};
    pid_t helper = -1;
    const int spawned = ::posix_spawn(&helper, file.constData(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(request[0]);
    ::close(reply[1]);
    if (spawned != 0) {
        ::close(request[1]);
        ::close(reply[0]);
        return QStringLiteral("quillbrook-renderd could not be started: %1").arg(QString::fromLocal8Bit(std::strerror(spawned)));
    }

    QByteArray buffer;
    std::optional<qb::RenderReply> answer;
    QString error;
    const auto ready = readReply(reply[0], buffer, deadline);
    if (!ready || ready->status != qb::RenderReply::Status::Probe) {
        error = deadline.hasExpired() ? QStringLiteral("quillbrook-renderd did not start within %1 s").arg(kRefinedLimitMs / 1000)
                                      : QStringLiteral("quillbrook-renderd did not start");
    } else {
        qb::RenderRequest r;
        r.id = 1;
        r.path = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        r.size = output;
        r.renderSize = output;
        if (qb::rendermessages::writeAll(request[1], qb::rendermessages::encode(r)))
            answer = readReply(reply[0], buffer, deadline);
        if (!answer && deadline.hasExpired())
            error = QStringLiteral("the browser engine had not drawn the page after %1 s").arg(kRefinedLimitMs / 1000);
    }
    ::close(request[1]); // the helper quits on the end of its input
    ::close(reply[0]);
    endHelper(helper, QDeadlineTimer(std::min<qint64>(deadline.remainingTime(), 5000)));
    if (!error.isEmpty())
        return error;
    if (!answer || answer->id != 1 || answer->image.size() != output)
        return QStringLiteral("quillbrook-renderd gave no usable answer");
    if (answer->failed)
        return answer->failure;
    return answer->image;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--serve") == 0)
        return qb::serveInstantMiniatures(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "--sandbox") == 0) {
        for (const QString& line : qb::sandbox::layersReport())
            std::printf("%s\n", qPrintable(line));
        return 0;
    }
    const QByteArray help = QByteArray(kHelp).replace("%d", QByteArray::number(kMaxSize));
    if (auto status = qb::answerVersionOrHelp(argc, argv, "quillbrook-thumbnailer", help.constData()))
        return *status;
    // A thumbnailer runs without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietMessages);
    QGuiApplication app(argc, argv);

    const QStringList args = app.arguments().mid(1);
    int size = -1;
    bool refined = false;
    QStringList positional;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == u"-s" || a == u"--size") {
            if (i + 1 >= args.size())
                return usage();
            bool ok = false;
            size = args[++i].toInt(&ok);
            if (!ok || size < 1 || size > kMaxSize)
                return fail(QStringLiteral("size must be a whole number from 1 to %1, not \"%2\"").arg(kMaxSize).arg(args[i]));
        } else if (a.startsWith(u"-s") && a.size() > 2) {
            bool ok = false;
            size = a.mid(2).toInt(&ok);
            if (!ok || size < 1 || size > kMaxSize)
                return fail(QStringLiteral("size must be a whole number from 1 to %1, not \"%2\"").arg(kMaxSize).arg(a.mid(2)));
        } else if (a == u"--refined") {
            refined = true;
        } else if (a == u"-h" || a == u"--help") {
            std::fputs(help.constData(), stdout);
            return 0;
        } else {
            positional << a;
        }
    }
    if (size < 0 || positional.size() != 2)
        return usage();

    const std::optional<QString> input = inputPath(positional[0]);
    if (!input)
        return fail(QStringLiteral("%1: only local files can be read").arg(positional[0]));
    const QFileInfo info(*input);
    if (!info.exists())
        return fail(QStringLiteral("%1: no such file").arg(*input));
    if (!info.isFile() || !info.isReadable())
        return fail(QStringLiteral("%1: not a readable file").arg(*input));

    qb::RenderOptions options;
    const QSize page = options.viewport;
    options.output = page.height() >= page.width()
                         ? QSize(std::max(1, int(std::lround(double(size) * page.width() / page.height()))), size)
                         : QSize(size, std::max(1, int(std::lround(double(size) * page.height() / page.width()))));
    QImage picture;
    if (refined) {
        auto result = renderRefined(*input, options.output);
        if (auto* error = std::get_if<QString>(&result))
            return fail(QStringLiteral("%1: %2").arg(*input, *error));
        picture = std::get<QImage>(std::move(result));
    } else {
        qb::RenderResult result = qb::renderHtmlFile(*input, options);
        if (!result.ok)
            return fail(QStringLiteral("%1: %2").arg(*input, result.error));
        picture = std::move(result.image);
    }

    QSaveFile out(positional[1]);
    if (!out.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("%1: cannot write: %2").arg(positional[1], out.errorString()));
    QImageWriter writer(&out, "png");
    if (!writer.write(picture) || !out.commit())
        return fail(QStringLiteral("%1: cannot write the picture").arg(positional[1]));
    return 0;
}
