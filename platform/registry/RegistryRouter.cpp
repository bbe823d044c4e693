/*
 * Sends each registry operation to the prefix's files (m_files, over user.reg and system.reg)
 * while findWineServer sees no wineserver on the prefix, and to Wine through the helper (m_wine)
 * while it sees one. The outermost beginBatch fixes the route in m_batchRoute for the whole batch.
 * Outside a batch, openKey and the tree operations call choose afresh. Callers get the router's
 * own handles, each mapped to the route and backend handle it was opened with, so later queries
 * and closes follow the key. A Wine failure becomes text in m_unreachable, which is held for three
 * seconds; it is reported once outside a batch and put in m_outcome inside one.
 */
#include "platform/registry/RegistryRouter.h"
#include "platform/registry/WineServer.h"
#include <QDir>
#include <cstdio>

namespace qb {

namespace {

// How long Wine found out of reach stands for the reads outside a batch, which come in
// runs (the recent list is some fifty reads) and should not each wait for a helper.
constexpr qint64 kUnreachableHoldMs = 3000;

// Takes the setup by value so the moved-in setup can be adjusted and handed on; its prefixRoot is
// always replaced by the router's.
WineRegistry::Setup forPrefix(WineRegistry::Setup s, const QString& prefixRoot)
{
    s.prefixRoot = prefixRoot;
    return s;
}

} // namespace

// Members initialise in declaration order, so m_wineGiveUp copies wine.giveUp before m_wine's
// initialiser moves wine away; swapping those two members in the class would copy a moved-from
// function.
RegistryRouter::RegistryRouter(const QString& prefixRoot, WineRegistry::Setup wine)
    : m_prefixRoot(prefixRoot),
      m_files(prefixRoot + QStringLiteral("/user.reg"), prefixRoot + QStringLiteral("/system.reg")),
      m_wineGiveUp(wine.giveUp),
      m_wine(forPrefix(std::move(wine), prefixRoot))
{
    // Both handlers capture this, so the destructor clears them before anything else and neither
    // can call into a router being torn down.
    m_wine.setStartedHandler([this](const std::optional<QString>& why) { wineStarted(why); });
    m_files.setProblemHandler([this](const QString& problem) { report(problem); });
    // The files side waits on the same give-up check as the helper, so one request to end stops a
    // wait on either side.
    m_files.setGiveUp(m_wineGiveUp);
    // Called by the files side around a save; it captures the root by value rather than this, and
    // yields a message only when findWineServer finds a server on the prefix.
    m_files.setSaveCheck([root = prefixRoot]() -> std::optional<QString> {
        const auto server = findWineServer(root);
        if (!server)
            return std::nullopt;
        return QStringLiteral("Wine started on the prefix %1 (%2) while Quillbrook was saving its registry "
                              "file; the file was left as it was, since Wine would overwrite it. Try again.")
            .arg(QDir::toNativeSeparators(root), server->describe());
    });
}

RegistryRouter::~RegistryRouter()
{
    // Ending the open batches below can make the files side raise a problem; with its handler
    // cleared, nothing reaches report during teardown.
    m_wine.setStartedHandler({});
    m_files.setProblemHandler({});
    // Unwinds every open nesting level, so a files batch still gets its outermost endBatch.
    while (m_depth > 0)
        endBatch();
}

QString RegistryRouter::unreachableText(const WineServer& server, const QString& why) const
{
    return QStringLiteral("Wine is running on the prefix %1 (%2) and holds its registry, but Quillbrook cannot "
                          "reach it: %3. Nothing was written. Close the mail program (or run "
                          "\"WINEPREFIX=%1 wineserver -k\") and Quillbrook will write to the prefix again.")
        .arg(m_prefixRoot, server.describe(), why);
}

// Returns where the next work goes, and keeps m_unreachable, m_sinceUnreachable and m_reported in
// step. batchStart, or reads set to wait, take the connecting path; other reads never wait.
RegistryRouter::Route RegistryRouter::choose(bool batchStart)
{
    const auto server = findWineServer(m_prefixRoot);
    // With no server, any remembered failure is forgotten, so the next failure is reported again.
    if (!server) {
        m_unreachable.clear();
        m_reported = false;
        if (m_wine.connected() || m_wine.starting())
            m_wine.disconnect(); // it kept the server alive; let it go
        return Route::Files;
    }
    // For example, after a failure at 0 ms, a read at 1200 ms gets Unreachable without a new try;
    // from 3000 ms on, the helper is tried again.
    const bool held = !m_unreachable.isEmpty() && m_sinceUnreachable.elapsed() < kUnreachableHoldMs;
    // The helper gets the files' code page before any start or connect, so both sides convert text
    // alike.
    m_wine.useCodePage(m_files.codePage().number());
    if (!batchStart && !m_readsWait) {
        if (held)
            return Route::Unreachable;
        // Reads do not wait for the helper: while it starts they are answered from the files
        // as Wine last saved them, and the settled handler reads again once it is up.
        if (m_wine.startInBackground())
            return Route::Files;
        // Neither starting nor connected here means the start failed. Its reason is kept, so reads
        // in the next 3000 ms are refused without trying again.
        if (!m_wine.connected()) {
            m_unreachable = unreachableText(*server, m_wine.failure());
            m_sinceUnreachable.start();
            return Route::Unreachable;
        }
        return Route::Wine;
    }
    // A batch needs the helper (and reads that wait for it), and waits for one that is
    // starting. A start that has just failed is not tried again at once: the work fails
    // with its reason.
    if (held && !m_wine.starting() && !m_wine.connected())
        return Route::Unreachable;
    // connect yields a reason on failure and nullopt on success.
    if (auto why = m_wine.connect()) {
        m_unreachable = unreachableText(*server, *why);
        m_sinceUnreachable.start();
        return Route::Unreachable;
    }
    // Success clears the remembered failure and m_reported, so a later loss is reported again.
    m_unreachable.clear();
    m_reported = false;
    return Route::Wine;
}

bool RegistryRouter::prepareBatch()
{
    const auto server = findWineServer(m_prefixRoot);
    if (!server)
        return false;
    // Within the hold and with no start running, false lets the batch run at once; choose then
    // fails it with the remembered reason.
    if (!m_unreachable.isEmpty() && m_sinceUnreachable.elapsed() < kUnreachableHoldMs && !m_wine.starting())
        return false; // the batch fails at once, with the reason
    m_wine.useCodePage(m_files.codePage().number());
    return m_wine.startInBackground();
}

bool RegistryRouter::wineStarting() const { return m_wine.starting(); }

void RegistryRouter::setReadsWaitForWine(bool wait) { m_readsWait = wait; }

void RegistryRouter::setWineSettledHandler(std::function<void()> handler) { m_settled = std::move(handler); }

// Runs through the helper's started handler when a start ends, with nullopt on success. A failure
// is recorded only while a server still runs, and is reported once until success or a vanished
// server resets m_reported. The settled handler runs either way.
void RegistryRouter::wineStarted(const std::optional<QString>& why)
{
    if (why) {
        if (const auto server = findWineServer(m_prefixRoot)) {
            m_unreachable = unreachableText(*server, *why);
            m_sinceUnreachable.start();
            if (!m_reported) {
                m_reported = true;
                report(m_unreachable);
            }
        }
    } else {
        m_unreachable.clear();
        m_reported = false;
    }
    if (m_settled)
        m_settled();
}

void RegistryRouter::report(const QString& problem)
{
    // m_problems keeps each distinct text once, but every call still writes to standard error and
    // calls the handler.
    if (!m_problems.contains(problem))
        m_problems << problem;
    std::fprintf(stderr, "%s\n", problem.toLocal8Bit().constData());
    if (m_handler)
        m_handler(problem);
}

void RegistryRouter::setProblemHandler(std::function<void(const QString&)> handler) { m_handler = std::move(handler); }

QStringList RegistryRouter::problems() const { return m_problems; }

RegStatus RegistryRouter::openKey(std::uint32_t hive, std::string_view subKey, std::uint32_t options,
                                  std::uint32_t access, RegHandle* out)
{
    if (!out)
        return RegError::InvalidParameter;
    *out = 0;
    // Inside a batch, the route fixed by beginBatch is used without looking again.
    const Route route = m_depth > 0 ? m_batchRoute : choose(false);
    if (route == Route::Unreachable) {
        // Inside a batch the failure is already in m_outcome, so only work outside one reports it,
        // and only the first time.
        if (m_depth == 0 && !m_reported) {
            m_reported = true;
            report(m_unreachable);
        }
        return kWineUnreachable;
    }
    RegHandle inner = 0;
    const RegStatus st = backend(route).openKey(hive, subKey, options, access, &inner);
    // kWineUnreachable from the Wine side means the helper went away during the work; lost records
    // or reports why.
    if (st == kWineUnreachable && route == Route::Wine)
        lost();
    if (st != RegError::Success)
        return st;
    // Router handles start at 1 and only grow, so the 0 written on every failure never names a
    // key.
    const RegHandle h = m_nextHandle++;
    m_handles.emplace(h, Handle{route, inner});
    *out = h;
    return st;
}

// Wine went out of reach in the middle of the work.
void RegistryRouter::lost()
{
    const auto server = findWineServer(m_prefixRoot);
    // An empty failure text from the helper is replaced by a general reason.
    const QString why = m_wine.failure().isEmpty() ? QStringLiteral("the helper stopped") : m_wine.failure();
    // Wine takes each change as it comes: those passed on before the loss stay.
    const QString text = server && m_depth > 0 && m_wineWrites > 0
        ? QStringLiteral("Quillbrook lost its way into Wine on the prefix %1 (%2) in the middle of the apply: %3. "
                         "Wine had taken the changes made before that point, not the rest; apply the stationery "
                         "again to write it whole.")
              .arg(m_prefixRoot, server->describe(), why)
        : server ? unreachableText(*server, why)
                                : QStringLiteral("Wine stopped on the prefix %1 during the work (%2); what was "
                                                 "passed to it before may or may not have been saved.")
                                      .arg(m_prefixRoot, why);
    // In a batch only the first failure is kept in m_outcome. Outside a batch it is reported once,
    // until cleared.
    if (m_depth > 0) {
        if (m_outcome.ok())
            m_outcome = {kWineUnreachable, text.toStdString()};
    } else if (!m_reported) {
        m_reported = true;
        report(text);
    }
}

RegStatus RegistryRouter::queryInfoKey(RegHandle key, std::uint32_t* maxValueDataLen)
{
    // Unknown handles, including ones already closed, give InvalidHandle.
    auto it = m_handles.find(key);
    if (it == m_handles.end())
        return RegError::InvalidHandle;
    const RegStatus st = backend(it->second.route).queryInfoKey(it->second.inner, maxValueDataLen);
    if (st == kWineUnreachable && it->second.route == Route::Wine)
        lost();
    return st;
}

RegStatus RegistryRouter::queryValue(RegHandle key, std::string_view name, std::uint32_t* type, std::uint8_t* data,
                                     std::uint32_t* size)
{
    auto it = m_handles.find(key);
    if (it == m_handles.end())
        return RegError::InvalidHandle;
    const RegStatus st = backend(it->second.route).queryValue(it->second.inner, name, type, data, size);
    if (st == kWineUnreachable && it->second.route == Route::Wine)
        lost();
    return st;
}

RegStatus RegistryRouter::setValue(RegHandle key, std::string_view name, std::uint32_t type, const std::uint8_t* data,
                                   std::uint32_t size)
{
    auto it = m_handles.find(key);
    if (it == m_handles.end())
        return RegError::InvalidHandle;
    // Wine takes each change at once and cannot take it back: a batch that already failed
    // passes nothing more on.
    if (it->second.route == Route::Wine && m_depth > 0 && !m_outcome.ok())
        return m_outcome.status;
    // Only successful Wine writes inside a batch are counted; lost and abandonBatch use the count
    // to say Wine kept part of the work.
    const RegStatus st = backend(it->second.route).setValue(it->second.inner, name, type, data, size);
    if (st == kWineUnreachable && it->second.route == Route::Wine)
        lost();
    else if (st == RegError::Success && it->second.route == Route::Wine && m_depth > 0)
        ++m_wineWrites;
    return st;
}

RegStatus RegistryRouter::closeKey(RegHandle key)
{
    auto it = m_handles.find(key);
    if (it == m_handles.end())
        return RegError::InvalidHandle;
    // The entry is copied before erase invalidates the iterator. The router handle is gone even if
    // the backend's close fails.
    const Handle h = it->second;
    m_handles.erase(it);
    return backend(h.route).closeKey(h.inner);
}

void RegistryRouter::beginBatch()
{
    // For a nested level only the files side is told, so its begin and end calls pair with
    // endBatch below; Wine and unreachable batches only count depth.
    if (m_depth++ > 0) {
        if (m_batchRoute == Route::Files)
            m_files.beginBatch();
        return;
    }
    // At the outermost level the outcome and write count start fresh, and the route is chosen once
    // with batchStart true, waiting for the helper.
    m_outcome = {};
    m_wineWrites = 0;
    m_batchRoute = choose(true);
    // An unreachable batch fails at once; its operations still return kWineUnreachable through
    // m_batchRoute.
    if (m_batchRoute == Route::Unreachable)
        m_outcome = {kWineUnreachable, m_unreachable.toStdString()};
    else if (m_batchRoute == Route::Files)
        m_files.beginBatch();
}

void RegistryRouter::endBatch()
{
    if (m_depth == 0)
        return;
    --m_depth;
    if (m_batchRoute == Route::Files) {
        m_files.endBatch();
        // At the outermost end the files' outcome is taken, unless the router already holds a
        // failure.
        if (m_depth == 0 && m_outcome.ok())
            m_outcome = m_files.batchOutcome();
    }
}

void RegistryRouter::abandonBatch(RegStatus status, std::string reason)
{
    if (m_depth == 0)
        return;
    // Outside a batch abandonBatch does nothing; in a files batch the files side keeps the reason,
    // and for Wine the first failure stands.
    if (m_batchRoute == Route::Files) {
        m_files.abandonBatch(status, std::move(reason));
        return;
    }
    if (!m_outcome.ok())
        return;
    // For example, abandoning after 3 Wine writes stores the reason with the note appended.
    if (m_wineWrites > 0)
        reason += " (Wine had already taken the changes made before this point)";
    m_outcome = {status, std::move(reason)};
}

const CodePage& RegistryRouter::codePage() { return m_files.codePage(); }

BatchOutcome RegistryRouter::batchOutcome() const
{
    // While a files batch is open its outcome lives in m_files until endBatch copies it, so it is
    // read from there.
    if (m_depth > 0 && m_batchRoute == Route::Files && m_outcome.ok())
        return m_files.batchOutcome();
    return m_outcome;
}

} // namespace qb

namespace qb {

RegistryTree* RegistryRouter::tree(Route* route)
{
    *route = m_depth > 0 ? m_batchRoute : choose(false);
    if (*route == Route::Unreachable)
        return nullptr;
    // The cast picks WineRegistry's RegistryTree base, so both arms of the conditional have one
    // type.
    return *route == Route::Wine ? static_cast<RegistryTree*>(&m_wine) : &m_files;
}

RegStatus RegistryRouter::treeWrite(const std::function<RegStatus(RegistryTree&)>& write)
{
    Route route;
    RegistryTree* t = tree(&route);
    if (!t)
        return kWineUnreachable;
    // As for setValue: a batch that already failed passes nothing more on to Wine.
    if (route == Route::Wine && m_depth > 0 && !m_outcome.ok())
        return m_outcome.status;
    // Wine writes inside a batch are counted as in setValue.
    const RegStatus st = write(*t);
    if (st == kWineUnreachable && route == Route::Wine)
        lost();
    else if (st == RegError::Success && route == Route::Wine && m_depth > 0)
        ++m_wineWrites;
    return st;
}

RegStatus RegistryRouter::createKey(std::uint32_t hive, const QString& path)
{
    return treeWrite([&](RegistryTree& t) { return t.createKey(hive, path); });
}

RegStatus RegistryRouter::deleteKey(std::uint32_t hive, const QString& path)
{
    return treeWrite([&](RegistryTree& t) { return t.deleteKey(hive, path); });
}

RegStatus RegistryRouter::deleteValue(std::uint32_t hive, const QString& path, const QString& name)
{
    return treeWrite([&](RegistryTree& t) { return t.deleteValue(hive, path, name); });
}

RegStatus RegistryRouter::setValueData(std::uint32_t hive, const QString& path, const QString& name, std::uint32_t type,
                                       const QByteArray& stored)
{
    return treeWrite([&](RegistryTree& t) { return t.setValueData(hive, path, name, type, stored); });
}

template <typename T>
std::optional<T> RegistryRouter::treeRead(const std::function<std::optional<T>(RegistryTree&)>& read)
{
    // Cleared at each read, so a failure text never outlives the read it belongs to.
    m_treeReadFailure.clear();
    Route route;
    RegistryTree* t = tree(&route);
    if (!t) {
        m_treeReadFailure = m_unreachable;
        return std::nullopt;
    }
    auto result = read(*t);
    // nullopt from Wine normally means a missing key; only when the helper is no longer connected
    // is it taken as Wine lost, with its reason.
    if (!result && route == Route::Wine && !m_wine.connected()) {
        const auto server = findWineServer(m_prefixRoot);
        const QString why = m_wine.failure().isEmpty() ? QStringLiteral("the helper stopped") : m_wine.failure();
        m_treeReadFailure = server ? unreachableText(*server, why)
                                   : QStringLiteral("Wine stopped on the prefix %1 during the work (%2).").arg(m_prefixRoot, why);
    }
    return result;
}

std::optional<QString> RegistryRouter::keyPath(std::uint32_t hive, const QString& path)
{
    return treeRead<QString>([&](RegistryTree& t) { return t.keyPath(hive, path); });
}

std::optional<QStringList> RegistryRouter::subKeys(std::uint32_t hive, const QString& path)
{
    return treeRead<QStringList>([&](RegistryTree& t) { return t.subKeys(hive, path); });
}

std::optional<std::vector<RegistryRouter::ValueData>> RegistryRouter::values(std::uint32_t hive, const QString& path)
{
    return treeRead<std::vector<ValueData>>([&](RegistryTree& t) { return t.values(hive, path); });
}

} // namespace qb
