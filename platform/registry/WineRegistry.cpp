#include "platform/registry/WineRegistry.h"
#include "platform/registry/WineLoader.h"
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QProcess>
#include <QTimer>
#include <cstring>
#include <functional>
#include <map>

namespace qb {

namespace {

constexpr int kProtocol = 2;
constexpr qint64 kGiveUpStepMs = 50; // how often a wait for the helper looks at Setup::giveUp

QByteArray hexOf(std::string_view bytes)
{
    if (bytes.empty())
        return "-";
    return QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size())).toHex();
}

bool number(const QByteArray& field, quint64* out)
{
    bool ok = false;
    *out = field.toULongLong(&ok, 16);
    return ok;
}

} // namespace

struct WineRegistry::Impl {
    Setup setup;
    std::unique_ptr<QProcess> process;
    QString failure;
    QElapsedTimer sinceLastAnswer;
    CodePage codePage;
    int depth = 0;
    BatchOutcome outcome; // of the open batch so far
    BatchOutcome last;    // of the last outermost batch
    std::map<RegHandle, std::optional<std::uint32_t>> open; // keys the helper holds for us,
                                                             // with their data length as of the open
    int unanswered = 0;        // closes sent whose answers are still to be read
    quint64 generation = 0;    // of the helper now running: a key of an earlier one is no key

    // A start under way: the process was started and its "ready" line is still to come.
    bool starting = false;
    QDeadlineTimer startDeadline;
    QString wineProgram, helper;
    std::unique_ptr<QObject> startWatch; // owns the timer of a start in the background
    QTimer* startTimer = nullptr;        // that timer, while the start runs
    QObject notices;                     // the started handler's calls, which go with this object
    std::function<void(const std::optional<QString>&)> onStarted;

    // Our handles carry the helper's generation above its own key number.
    RegHandle handleFor(quint64 slot) const { return RegHandle(generation << 16 | slot); }
    static QByteArray slotOf(RegHandle h) { return QByteArray::number(quint64(h) & 0xffff, 16); }
    bool holds(RegHandle h) const { return open.count(h) > 0; }

    QString stderrTail()
    {
        if (!process)
            return {};
        QByteArray err = process->readAllStandardError().trimmed();
        if (err.size() > 400)
            err = "..." + err.right(400);
        return err.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(err));
    }

    void stop()
    {
        open.clear();
        unanswered = 0;
        starting = false;
        startTimer = nullptr;
        startWatch.reset();
        if (!process)
            return;
        process->closeWriteChannel(); // the helper ends at the end of its input
        if (!process->waitForFinished(500)) {
            process->kill();
            process->waitForFinished(1000);
        }
        process.reset();
    }

    // Running and past its start.
    bool running()
    {
        if (!process || starting)
            return false;
        process->waitForFinished(0); // takes note of an exit
        return process->state() == QProcess::Running;
    }

    // Records why and stops the helper: what it has half done cannot be trusted.
    void lose(const QString& why)
    {
        failure = why + stderrTail();
        stop();
        if (depth > 0 && outcome.ok())
            outcome = {kWineUnreachable, failure.toStdString()};
    }

    bool givenUp() const { return setup.giveUp && setup.giveUp(); }

    // Waits for the helper in short steps, so that a request to end the program is not held
    // up by a helper that has stopped answering.
    bool waitForOutput(const QDeadlineTimer& deadline)
    {
        const int step = int(qBound<qint64>(1, deadline.remainingTime(), kGiveUpStepMs));
        if (process->state() == QProcess::Starting)
            return process->waitForStarted(step) || process->state() != QProcess::NotRunning;
        return process->waitForReadyRead(step) || process->state() == QProcess::Running;
    }

    std::optional<QByteArray> readLine(QDeadlineTimer deadline)
    {
        while (!process->canReadLine()) {
            if (deadline.hasExpired() || givenUp() || !waitForOutput(deadline))
                return std::nullopt;
        }
        QByteArray line = process->readLine();
        line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        return line;
    }

    // One request and its answer's fields; nullopt when the helper is gone.
    std::optional<QList<QByteArray>> ask(const QByteArray& request)
    {
        if (!running()) {
            failure = failure.isEmpty() ? QStringLiteral("the helper is not running") : failure;
            return std::nullopt;
        }
        process->write(request + '\n');
        const QDeadlineTimer deadline(setup.answerTimeoutMs);
        auto line = readLine(deadline);
        // The answers to closes come first; a close of a key the helper holds cannot fail.
        while (line && unanswered > 0) {
            --unanswered;
            line = readLine(deadline);
        }
        if (!line) {
            lose(givenUp() ? QStringLiteral("Quillbrook was asked to end while it waited for the helper")
                 : process->state() == QProcess::Running
                     ? QStringLiteral("the helper did not answer within %1 s").arg(setup.answerTimeoutMs / 1000.0)
                     : QStringLiteral("the helper stopped"));
            return std::nullopt;
        }
        sinceLastAnswer.restart();
        QList<QByteArray> fields = line->split(' ');
        quint64 status;
        if (fields.isEmpty() || !number(fields[0], &status)) {
            lose(QStringLiteral("the helper gave an answer that makes no sense"));
            return std::nullopt;
        }
        return fields;
    }

    RegStatus status(const std::optional<QList<QByteArray>>& answer)
    {
        return answer ? RegStatus(answer->at(0).toLongLong(nullptr, 16)) : kWineUnreachable;
    }

    std::optional<QString> launch();
    bool pollStart();
    void startEnded();
    // Stops the helper; a start in the background ends with why, and its handler hears so.
    void callOffStart(const QString& why)
    {
        const bool background = starting && startWatch;
        stop();
        if (background) {
            failure = why;
            startEnded();
        }
    }
    bool nearItsIdleEnd() const;
};

WineRegistry::WineRegistry(Setup setup) : d(std::make_unique<Impl>())
{
    d->setup = std::move(setup);
    useCodePage(d->setup.codePage);
}

void WineRegistry::useCodePage(unsigned number)
{
    auto page = CodePage::fromNumber(number ? number : 1252);
    if (!page || page->number() == d->codePage.number())
        return;
    d->callOffStart(QStringLiteral("the prefix's code page changed while the helper started"));
    d->codePage = std::move(*page);
}

const CodePage& WineRegistry::codePage() { return d->codePage; }

WineRegistry::~WineRegistry() { d->stop(); }

#ifndef QB_HELPER_DIR_FROM_BIN
#define QB_HELPER_DIR_FROM_BIN "../libexec/quillbrook"
#endif

QString WineRegistry::defaultHelperDir()
{
    const QString beside = QCoreApplication::applicationDirPath();
    if (!beside.isEmpty()) {
        // Beside the program, else where an installed Quillbrook keeps its helpers.
        for (const QString& dir : {beside, QFileInfo(beside + QStringLiteral("/" QB_HELPER_DIR_FROM_BIN)).absoluteFilePath()}) {
            if (QFileInfo::exists(dir + QStringLiteral("/quillbrook-winereg64.exe")))
                return dir;
        }
    }
#if defined(QB_WINE_HELPER_BUILD_DIR) && defined(QB_BINARY_DIR)
    // The build tree's helpers serve only the programs and tests of that build tree.
    if (beside.isEmpty() || (beside + QLatin1Char('/')).startsWith(QStringLiteral(QB_BINARY_DIR "/")))
        return QStringLiteral(QB_WINE_HELPER_BUILD_DIR);
    return beside;
#else
    return beside;
#endif
}

QString WineRegistry::helperPath() const
{
    const QString dir = d->setup.helperDir.isEmpty() ? defaultHelperDir() : d->setup.helperDir;
    const bool win32 = prefixArch(d->setup.prefixRoot) == WineArch::Win32;
    return dir + (win32 ? QStringLiteral("/quillbrook-winereg32.exe") : QStringLiteral("/quillbrook-winereg64.exe"));
}

bool WineRegistry::connected() const { return d->running(); }

QString WineRegistry::failure() const { return d->failure; }

void WineRegistry::disconnect() { d->callOffStart(QStringLiteral("the helper was stopped while it started")); }

// Starts the helper without waiting for it; why not when it cannot even be started.
std::optional<QString> WineRegistry::Impl::launch()
{
    // What was owed by a helper that ended (keys, answers to closes) is not owed by the next.
    stop();
    failure.clear();
    const WineCommand wine = wineCommand(prefixArch(setup.prefixRoot), setup.wine);
    if (!wine.ok()) {
        failure = wine.problem;
        return failure;
    }
    wineProgram = wine.program;
    if (!QFileInfo(helper).isFile()) {
        failure = QStringLiteral("%1 is missing").arg(helper);
        return failure;
    }
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WINEPREFIX"), QFileInfo(setup.prefixRoot).absoluteFilePath());
    env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    wine.addTo(env);
    p->setProcessEnvironment(env);
    p->setProgram(wineProgram);
    p->setArguments({helper, QString::number(qMax(0, setup.idleSeconds)), QString::number(codePage.number())});
    startDeadline = QDeadlineTimer(setup.startTimeoutMs);
    starting = true;
    process = std::move(p);
    process->start();
    return std::nullopt;
}

// Looks whether the start has come to an end: the helper said it is ready, ended, or ran
// out of time. True when it has, with failure set when it did not start.
bool WineRegistry::Impl::pollStart()
{
    if (!starting)
        return true;
    if (process->state() == QProcess::Starting && !startDeadline.hasExpired())
        return false;
    if (process->state() == QProcess::NotRunning && process->error() == QProcess::FailedToStart) {
        starting = false;
        lose(QStringLiteral("%1 could not be started: %2").arg(wineProgram, process->errorString()));
        return true;
    }
    if (!process->canReadLine()) {
        if (process->state() == QProcess::Running && !startDeadline.hasExpired())
            return false;
        starting = false;
        lose(process->state() == QProcess::Running
                 ? QStringLiteral("the helper did not start within %1 s").arg(setup.startTimeoutMs / 1000.0)
                 : QStringLiteral("the helper ended at start"));
        return true;
    }
    starting = false;
    QByteArray line = process->readLine();
    line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    if (!line.startsWith("ready ")) {
        lose(QStringLiteral("the helper did not start properly"));
        return true;
    }
    const QList<QByteArray> fields = line.split(' ');
    if (fields.size() < 3 || fields[1].toInt(nullptr, 16) != kProtocol) {
        lose(QStringLiteral("%1 is of another version of Quillbrook").arg(helper));
        return true;
    }
    sinceLastAnswer.start();
    ++generation;
    return true;
}

// A start in the background has ended: the one waiting for it hears of it from the event
// loop, never from inside a registry call.
void WineRegistry::Impl::startEnded()
{
    startTimer = nullptr;
    startWatch.reset();
    if (!onStarted)
        return;
    const std::optional<QString> why = failure.isEmpty() && process ? std::nullopt : std::optional<QString>(failure);
    QTimer::singleShot(0, &notices, [this, why] {
        if (onStarted)
            onStarted(why);
    });
}

bool WineRegistry::Impl::nearItsIdleEnd() const
{
    return setup.idleSeconds > 0 && sinceLastAnswer.isValid()
           && sinceLastAnswer.elapsed() > qint64(setup.idleSeconds - 5) * 1000;
}

bool WineRegistry::startInBackground()
{
    // A helper close to its idle time may be ending as we speak; start a fresh one.
    if (d->running() && d->nearItsIdleEnd())
        d->stop();
    if (d->running())
        return false;
    if (d->starting)
        return true;
    d->helper = helperPath();
    if (d->launch()) {
        d->startEnded();
        return false;
    }
    // The signals are taken from the event loop, never while they are emitted: a failed
    // start deletes the process and the timer. The calls go to an object that lives as long
    // as this registry, and look at the start now under way, if any.
    auto watch = std::make_unique<QObject>();
    Impl* impl = d.get();
    auto* timer = new QTimer(watch.get());
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    const auto poll = [impl] {
        if (!impl->starting)
            return;
        if (impl->pollStart())
            impl->startEnded();
        else if (impl->startTimer && !impl->startTimer->isActive()) // it fired a little early
            impl->startTimer->start(int(qMax<qint64>(1, impl->startDeadline.remainingTime())));
    };
    QProcess* p = d->process.get();
    QObject* to = &d->notices;
    QObject::connect(p, &QProcess::readyReadStandardOutput, to, poll, Qt::QueuedConnection);
    QObject::connect(p, &QProcess::finished, to, poll, Qt::QueuedConnection);
    QObject::connect(p, &QProcess::errorOccurred, to, poll, Qt::QueuedConnection);
    QObject::connect(p, &QProcess::started, to, poll, Qt::QueuedConnection);
    QObject::connect(timer, &QTimer::timeout, to, poll, Qt::QueuedConnection);
    timer->start(int(qMax<qint64>(1, d->startDeadline.remainingTime())));
    QMetaObject::invokeMethod(to, poll, Qt::QueuedConnection); // a start that failed at once
    d->startTimer = timer;
    d->startWatch = std::move(watch);
    return true;
}

bool WineRegistry::starting() const { return d->starting; }

void WineRegistry::setStartedHandler(std::function<void(const std::optional<QString>&)> handler)
{
    d->onStarted = std::move(handler);
}

std::optional<QString> WineRegistry::connect()
{
    if (d->running() && d->nearItsIdleEnd())
        d->stop();
    if (d->running())
        return std::nullopt;
    const bool background = d->starting;
    if (!d->starting) {
        d->helper = helperPath();
        if (auto why = d->launch())
            return why;
    }
    // Waits here for a start begun in the background too: the caller needs the helper now.
    while (!d->pollStart()) {
        if (d->givenUp()) {
            d->lose(QStringLiteral("Quillbrook was asked to end while the helper started"));
            break;
        }
        d->waitForOutput(d->startDeadline);
    }
    if (background)
        d->startEnded();
    if (!d->failure.isEmpty() || !d->process)
        return d->failure.isEmpty() ? QStringLiteral("the helper is not running") : d->failure;
    return std::nullopt;
}

RegStatus WineRegistry::openKey(std::uint32_t hive, std::string_view subKey, std::uint32_t options,
                                std::uint32_t access, RegHandle* out)
{
    if (!out)
        return RegError::InvalidParameter;
    *out = 0;
    // The helper reads names up to their first zero, as the registry would.
    subKey = subKey.substr(0, subKey.find('\0'));
    const auto answer = d->ask("O " + QByteArray::number(hive, 16) + ' ' + hexOf(subKey) + ' '
                               + QByteArray::number(options, 16) + ' ' + QByteArray::number(access, 16));
    const RegStatus st = d->status(answer);
    quint64 handle = 0;
    if (st == RegError::Success && (answer->size() < 2 || !number(answer->at(1), &handle) || handle == 0))
        return RegError::InvalidHandle;
    if (st != RegError::Success)
        return st;
    if (handle > 0xffff)
        return RegError::InvalidHandle;
    *out = d->handleFor(handle);
    {
        quint64 longest = 0;
        std::optional<std::uint32_t> known;
        if (answer->size() >= 3 && number(answer->at(2), &longest))
            known = std::uint32_t(longest);
        d->open[*out] = known;
    }
    return st;
}

RegStatus WineRegistry::queryInfoKey(RegHandle key, std::uint32_t* maxValueDataLen)
{
    // What the helper found when it opened the key: as current as a separate question,
    // since a value can change between this answer and the read that follows either way.
    if (auto it = d->open.find(key); it != d->open.end() && it->second) {
        if (maxValueDataLen)
            *maxValueDataLen = *it->second;
        it->second.reset(); // asked again, the helper answers afresh
        return RegError::Success;
    }
    if (!d->holds(key))
        return RegError::InvalidHandle;
    const auto answer = d->ask("I " + d->slotOf(key));
    const RegStatus st = d->status(answer);
    quint64 len = 0;
    if (st == RegError::Success && answer->size() >= 2 && number(answer->at(1), &len) && maxValueDataLen)
        *maxValueDataLen = std::uint32_t(len);
    return st;
}

RegStatus WineRegistry::queryValue(RegHandle key, std::string_view name, std::uint32_t* type, std::uint8_t* data,
                                   std::uint32_t* size)
{
    if (data && !size)
        return RegError::InvalidParameter;
    name = name.substr(0, name.find('\0'));
    const QByteArray capacity = data ? QByteArray::number(*size, 16) : QByteArray("-");
    if (!d->holds(key))
        return RegError::InvalidHandle;
    const auto answer = d->ask("Q " + d->slotOf(key) + ' ' + hexOf(name) + ' ' + capacity);
    const RegStatus st = d->status(answer);
    if (!answer)
        return st;
    quint64 t = 0, n = 0;
    if (answer->size() < 4 || !number(answer->at(1), &t) || !number(answer->at(2), &n))
        return st;
    if (st != RegError::Success && st != RegError::MoreData)
        return st;
    if (type)
        *type = std::uint32_t(t);
    if (st == RegError::Success && data) {
        const QByteArray bytes = answer->at(3) == "-" ? QByteArray() : QByteArray::fromHex(answer->at(3));
        if (quint64(bytes.size()) != n || n > *size)
            return RegError::InvalidParameter;
        std::memcpy(data, bytes.constData(), std::size_t(bytes.size()));
    }
    if (size)
        *size = std::uint32_t(n);
    return st;
}

RegStatus WineRegistry::setValue(RegHandle key, std::string_view name, std::uint32_t type, const std::uint8_t* data,
                                 std::uint32_t size)
{
    if (!data && size)
        return RegError::InvalidParameter;
    if (d->depth > 0 && !d->outcome.ok())
        return d->outcome.status;
    name = name.substr(0, name.find('\0'));
    const std::string_view bytes(reinterpret_cast<const char*>(data), data ? size : 0);
    if (!d->holds(key))
        return RegError::InvalidHandle;
    return d->status(d->ask("S " + d->slotOf(key) + ' ' + hexOf(name) + ' '
                            + QByteArray::number(type, 16) + ' ' + hexOf(bytes)));
}

RegStatus WineRegistry::closeKey(RegHandle key)
{
    // Each read opens and closes its key: the close is sent without waiting for its answer,
    // which saves a third of the round trips of an apply.
    if (!d->open.erase(key))
        return RegError::InvalidHandle;
    if (!d->running())
        return kWineUnreachable;
    d->process->write("C " + d->slotOf(key) + '\n');
    ++d->unanswered;
    return RegError::Success;
}

} // namespace qb

namespace qb {

void WineRegistry::beginBatch()
{
    if (d->depth++ == 0)
        d->outcome = {};
}

void WineRegistry::endBatch()
{
    if (d->depth > 0 && --d->depth == 0)
        d->last = std::move(d->outcome);
}

void WineRegistry::abandonBatch(RegStatus status, std::string reason)
{
    if (d->depth > 0 && d->outcome.ok())
        d->outcome = {status, std::move(reason)};
}

BatchOutcome WineRegistry::batchOutcome() const { return d->depth > 0 ? d->outcome : d->last; }

} // namespace qb

namespace qb {

namespace {

QByteArray wideHex(const QString& text)
{
    if (text.isEmpty())
        return "-";
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2).toHex();
}

QByteArray fromHex(const QByteArray& field) { return field == "-" ? QByteArray() : QByteArray::fromHex(field); }

QString wideText(const QByteArray& bytes)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
}

QByteArray pathRequest(char verb, std::uint32_t hive, const QString& path)
{
    return QByteArray(1, verb) + ' ' + QByteArray::number(hive, 16) + ' ' + wideHex(path);
}

} // namespace

RegStatus WineRegistry::createKey(std::uint32_t hive, const QString& path)
{
    if (d->depth > 0 && !d->outcome.ok())
        return d->outcome.status;
    return d->status(d->ask(pathRequest('N', hive, path)));
}

RegStatus WineRegistry::deleteKey(std::uint32_t hive, const QString& path)
{
    if (d->depth > 0 && !d->outcome.ok())
        return d->outcome.status;
    return d->status(d->ask(pathRequest('D', hive, path)));
}

RegStatus WineRegistry::deleteValue(std::uint32_t hive, const QString& path, const QString& name)
{
    if (d->depth > 0 && !d->outcome.ok())
        return d->outcome.status;
    return d->status(d->ask(pathRequest('X', hive, path) + ' ' + wideHex(name)));
}

RegStatus WineRegistry::setValueData(std::uint32_t hive, const QString& path, const QString& name, std::uint32_t type,
                                     const QByteArray& stored)
{
    if (d->depth > 0 && !d->outcome.ok())
        return d->outcome.status;
    const QByteArray data = stored.isEmpty() ? QByteArray("-") : stored.toHex();
    return d->status(d->ask(pathRequest('W', hive, path) + ' ' + wideHex(name) + ' ' + QByteArray::number(type, 16) + ' ' + data));
}

std::optional<QString> WineRegistry::keyPath(std::uint32_t hive, const QString& path)
{
    // Wine keeps a key's spelling but does not tell it by path: the path as asked.
    if (d->status(d->ask(pathRequest('E', hive, path))) != RegError::Success)
        return std::nullopt;
    return path;
}

std::optional<QStringList> WineRegistry::subKeys(std::uint32_t hive, const QString& path)
{
    const auto answer = d->ask(pathRequest('L', hive, path));
    if (d->status(answer) != RegError::Success)
        return std::nullopt;
    QStringList out;
    for (qsizetype i = 1; i < answer->size(); ++i)
        out << wideText(fromHex(answer->at(i)));
    return out;
}

std::optional<std::vector<WineRegistry::ValueData>> WineRegistry::values(std::uint32_t hive, const QString& path)
{
    const auto answer = d->ask(pathRequest('V', hive, path));
    if (d->status(answer) != RegError::Success)
        return std::nullopt;
    std::vector<ValueData> out;
    for (qsizetype i = 1; i < answer->size(); ++i) {
        const QList<QByteArray> parts = answer->at(i).split(':');
        quint64 type = 0;
        if (parts.size() != 3 || !number(parts[1], &type))
            return std::nullopt;
        out.push_back({wideText(fromHex(parts[0])), std::uint32_t(type), fromHex(parts[2])});
    }
    return out;
}

} // namespace qb
