// quillbrook-thumbnailer [--refined] -s SIZE INPUT OUTPUT.png
// quillbrook-thumbnailer --serve
//
// Writes a miniature of the HTML page INPUT (a path or a file:// address) to OUTPUT as
// PNG, its longer side SIZE pixels, with the proportions of the 640 x 853 page window
// Quillbrook shows. Exit status 0 on success; otherwise 1 and a message on stderr.
//
// File managers run this for every HTML file a user browses past, downloads included, so
// the page is never read in this process: it is drawn by the same fenced render worker
// Quillbrook uses (what --serve runs, in a child of this process made for the one page,
// without the warm-up page), and this process only hands it the page's name and writes the
// picture it answers. It gives up after 30 s in all, and leaves no process behind.
//
// With --refined the page is drawn as Quillbrook refines its miniatures, by the browser
// engine of quillbrook-renderd (beside this program, or the build tree's) in its fences,
// which needs a display: without one, or without the helper, it is an error. The same
// limit of 30 s holds, and it ends every process the helper started before it returns.
//
// With --sandbox it lists the fences of every process of both ways on this machine.
//
// With --serve it is one of Quillbrook's render workers: it draws the pages Quillbrook
// asks for on its standard input and answers on its standard output until the input
// closes (see miniatures/worker/RenderServer.h).
#include "miniatures/service/HelperProgram.h"
#include "miniatures/service/RenderMessages.h"
#include "miniatures/instant/HtmlRenderer.h" // the page window's size
#include "tools/thumbnailer/InstantWorker.h"
#include "miniatures/worker/WorkerSandbox.h"
#include "platform/program/ProgramVersion.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QCoreApplication>
#include <QImageWriter>
#include <QProcess>
#include <QSaveFile>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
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
    "  --sandbox        list the fences of every process that draws a page, and exit\n";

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

// How long a miniature may take in all: starting the worker or helper, the page, and ending
// every process it started.
constexpr int kLimitMs = 30000;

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
// engine's processes that outlived their parents are its children by now. A render worker
// can start no process: `starts` is false for it, and the look for them is spared.
void endHelper(pid_t helper, QDeadlineTimer grace, bool starts)
{
    // Seen to end, but not reaped until its group is killed: the group's id stays ours.
    const auto ended = [helper] {
        siginfo_t info{};
        return ::waitid(P_PID, id_t(helper), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == helper;
    };
    while (!grace.hasExpired() && !ended())
        ::usleep(1000);
    if (::kill(-helper, SIGKILL) != 0)
        ::kill(helper, SIGKILL);
    ::waitpid(helper, nullptr, 0);
    if (!starts)
        return;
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

// The page drawn by `program` (a render worker or quillbrook-renderd, started with
// `arguments` after --serve) at `output`; an error message when it cannot be. `name` is
// what the messages call it. Ends within kLimitMs whatever the page does, and leaves no
// process behind.
std::variant<QImage, QString> renderBy(const QString& program, const QStringList& arguments, const QString& name,
                                       const QString& path, QSize output, bool starts,
                                       const std::function<int()>& worker = {})
{
    // The helper's work ends a second early: ending its processes takes the rest.
    const QDeadlineTimer deadline(kLimitMs - 1000);
    // Orphans of the helper's processes come to us, so that none can be left behind.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    // A helper gone mid-request is a failed write, not the end of this program.
    std::signal(SIGPIPE, SIG_IGN);

    int request[2], reply[2];
    if (::pipe2(request, O_CLOEXEC) != 0)
        return QStringLiteral("%1 could not be started: %2").arg(name, QString::fromLocal8Bit(std::strerror(errno)));
    if (::pipe2(reply, O_CLOEXEC) != 0) {
        ::close(request[0]);
        ::close(request[1]);
        return QStringLiteral("%1 could not be started: %2").arg(name, QString::fromLocal8Bit(std::strerror(errno)));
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
    QList<QByteArray> bytes{QFile::encodeName(program), QByteArrayLiteral("--serve")};
    for (const QString& a : arguments)
        bytes << QFile::encodeName(a);
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    pid_t helper = -1;
    int spawned = 0;
    if (worker) {
        // This very program, not started again: the child becomes the worker, with all its
        // fences, and spares a second start of a program of this size.
        helper = ::fork();
        if (helper == 0) {
            ::dup2(request[0], 0);
            ::dup2(reply[1], 1);
            ::setpgid(0, 0);
            std::signal(SIGPIPE, SIG_DFL);
            const int status = worker();
            std::fflush(nullptr);
            ::_exit(status);
        }
        spawned = helper < 0 ? errno : 0;
    } else {
        spawned = ::posix_spawn(&helper, argv[0], &actions, &attributes, argv.data(), environ);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(request[0]);
    ::close(reply[1]);
    if (spawned != 0) {
        ::close(request[1]);
        ::close(reply[0]);
        return QStringLiteral("%1 could not be started: %2").arg(name, QString::fromLocal8Bit(std::strerror(spawned)));
    }

    QByteArray buffer;
    std::optional<qb::RenderReply> answer;
    QString error;
    const auto ready = readReply(reply[0], buffer, deadline);
    if (!ready || ready->status != qb::RenderReply::Status::Probe) {
        error = deadline.hasExpired() ? QStringLiteral("%1 did not start within %2 s").arg(name).arg(kLimitMs / 1000)
                                      : QStringLiteral("%1 did not start").arg(name);
    } else {
        qb::RenderRequest r;
        r.id = 1;
        r.path = path;
        r.size = output;
        r.renderSize = output;
        if (qb::rendermessages::writeAll(request[1], qb::rendermessages::encode(r)))
            answer = readReply(reply[0], buffer, deadline);
        if (!answer && deadline.hasExpired())
            error = QStringLiteral("%1 had not drawn the page after %2 s").arg(name).arg(kLimitMs / 1000);
    }
    ::close(request[1]); // the helper quits on the end of its input
    ::close(reply[0]);
    endHelper(helper, QDeadlineTimer(std::min<qint64>(deadline.remainingTime(), 5000)), starts);
    if (!error.isEmpty())
        return error;
    if (answer && answer->status == qb::RenderReply::Status::BrokeSandbox)
        return QStringLiteral("the page tried something the renderer may not do");
    if (answer && answer->status == qb::RenderReply::Status::OutOfMemory)
        return QStringLiteral("the page needs more memory than the renderer may use");
    if (!answer || answer->id != 1 || answer->image.size() != output)
        return QStringLiteral("%1 gave no usable answer").arg(name);
    if (answer->failed)
        return answer->failure;
    return answer->image;
}

// Runs `program` with `argument` for a moment and gives its standard output, line by line.
QStringList linesOf(const QString& program, const QString& argument)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, {argument});
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished();
        return {QStringLiteral("(%1 did not answer)").arg(QFileInfo(program).fileName())};
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The fences of every process of both ways to draw a page, as this machine gives them.
void reportFences()
{
    const auto print = [](const QString& line) { std::printf("%s\n", qPrintable(line)); };
    print(QStringLiteral("one-shot (quillbrook-thumbnailer -s SIZE INPUT OUTPUT), as Quillbrook's own miniatures:"));
    print(QStringLiteral("  quillbrook-thumbnailer: reads no page; starts the worker below and writes the picture it answers"));
    print(QStringLiteral("  render worker (quillbrook-thumbnailer --serve), for the one page:"));
    for (const QString& line : qb::sandbox::layersReport())
        print(QStringLiteral("    ") + line);
    print(QStringLiteral("refined (--refined), as Quillbrook's refiner:"));
    print(QStringLiteral("  quillbrook-thumbnailer: reads no page; starts the helper below, writes the picture it answers, and ends"
                         " every process left"));
    const QString helper = renderdProgram();
    if (helper.isEmpty()) {
        print(QStringLiteral("  quillbrook-renderd: not installed"));
        return;
    }
    for (const QString& line : linesOf(helper, QStringLiteral("--sandbox")))
        print(QStringLiteral("  ") + line);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--serve") == 0)
        return qb::serveInstantMiniatures(argc, argv);
    const QByteArray help = QByteArray(kHelp).replace("%d", QByteArray::number(kMaxSize));
    if (auto status = qb::answerVersionOrHelp(argc, argv, "quillbrook-thumbnailer", help.constData()))
        return *status;
    qInstallMessageHandler(quietMessages);
    if (argc == 2 && std::strcmp(argv[1], "--sandbox") == 0) {
        QCoreApplication app(argc, argv);
        reportFences();
        return 0;
    }

    // No window, no font, no Qt application yet: this process draws nothing, and its worker
    // is a child of its own, which must start from a process with no thread.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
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

    const QSize window = qb::RenderOptions().viewport;
    const QSize output = window.height() >= window.width()
                             ? QSize(std::max(1, int(std::lround(double(size) * window.width() / window.height()))), size)
                             : QSize(size, std::max(1, int(std::lround(double(size) * window.height() / window.width()))));
    const QString page = QDir::cleanPath(QFileInfo(*input).absoluteFilePath());
    std::variant<QImage, QString> result;
    if (refined) {
        QCoreApplication app(argc, argv); // where the program is, to find the helper beside it
        if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            result = QStringLiteral("--refined needs a display (DISPLAY or WAYLAND_DISPLAY), as the browser engine draws in a window");
        else if (const QString helper = renderdProgram(); helper.isEmpty())
            result = QStringLiteral("--refined needs quillbrook-renderd, which is not installed");
        else
            result = renderBy(helper, {QStringLiteral("--folder"), QFileInfo(page).absolutePath()},
                              QStringLiteral("quillbrook-renderd"), page, output, true);
    } else {
        // The worker Quillbrook starts with --serve, for one page: no warm-up page first.
        result = renderBy({}, {}, QStringLiteral("the render worker"), page, output, false, [] {
            static char name[] = "quillbrook-thumbnailer", serve[] = "--serve";
            int workerArgc = 2;
            char* workerArgv[] = {name, serve, nullptr};
            return qb::serveInstantMiniatures(workerArgc, workerArgv, qb::Fencing::Full, false);
        });
    }
    if (auto* error = std::get_if<QString>(&result))
        return fail(QStringLiteral("%1: %2").arg(*input, *error));
    const QImage picture = std::get<QImage>(std::move(result));

    QSaveFile out(positional[1]);
    if (!out.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("%1: cannot write: %2").arg(positional[1], out.errorString()));
    QImageWriter writer(&out, "png");
    if (!writer.write(picture) || !out.commit())
        return fail(QStringLiteral("%1: cannot write the picture").arg(positional[1]));
    return 0;
}
