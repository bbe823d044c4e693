#pragma once
// The registry of a prefix, wherever it lives at the moment: in the prefix's files while
// no Wine runs there, in Wine's memory while a wineserver serves the prefix. Each
// outermost batch, and each operation outside a batch, looks which holds and goes there
// for all its work; nothing above this class knows which one ran.
//
// A program with windows may have reads outside a batch answered from the files, as Wine
// last saved them, while the helper that reaches Wine starts; nothing is ever written to
// them while Wine runs.
//
// When Wine serves the prefix but cannot be reached, nothing is written anywhere: the
// operations fail with kWineUnreachable, and the outcome of the batch says what runs on
// which prefix and how to let Quillbrook write. A file save also checks for a server once
// more just before it replaces the file, so that a Wine started meanwhile is not
// overwritten behind its back.
#include "platform/registry/PrefixRegistry.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryTree.h"
#include "platform/registry/WineRegistry.h"
#include "platform/registry/WineServer.h"
#include <QElapsedTimer>
#include <QStringList>
#include <functional>
#include <unordered_map>

namespace qb {

class RegistryRouter : public Registry, public RegistryTree {
public:
    // wine.prefixRoot is taken from prefixRoot.
    RegistryRouter(const QString& prefixRoot, WineRegistry::Setup wine = {});
    ~RegistryRouter() override;

    RegStatus openKey(std::uint32_t hive, std::string_view subKey, std::uint32_t options, std::uint32_t access,
                      RegHandle* out) override;
    RegStatus queryInfoKey(RegHandle key, std::uint32_t* maxValueDataLen) override;
    RegStatus queryValue(RegHandle key, std::string_view name, std::uint32_t* type, std::uint8_t* data,
                         std::uint32_t* size) override;
    RegStatus setValue(RegHandle key, std::string_view name, std::uint32_t type, const std::uint8_t* data,
                       std::uint32_t size) override;
    RegStatus closeKey(RegHandle key) override;
    void beginBatch() override;
    void endBatch() override;
    void abandonBatch(RegStatus status, std::string reason) override;
    // The prefix's own, on either side: the helper converts with it too.
    const CodePage& codePage() override;
    BatchOutcome batchOutcome() const override;

    // Problems of the registry files, and Wine out of reach during work outside a batch
    // (the reading of the recent list): each goes to standard error and to the handler.
    // The failure of a batch is in its outcome, for the one who ran it to report.
    void setProblemHandler(std::function<void(const QString&)> handler);
    QStringList problems() const;

    // Wine's helper is started on first use, or ahead of it in the background; a batch waits
    // for it. prepareBatch gets the helper going ahead of a batch: true while it starts, and
    // the settled handler is then called from the event loop once it is up or has failed,
    // when the batch can run without waiting; false when a batch can run at once (no Wine,
    // the helper up, or a start that has just failed, whose reason the batch then gives).
    bool prepareBatch();
    bool wineStarting() const;
    // Whether reads outside a batch wait for the helper (the default, for a program without
    // an event loop that wants Wine's own answers), or are answered from the files while it
    // starts in the background (a program with windows, which must not wait).
    void setReadsWaitForWine(bool wait);
    void setWineSettledHandler(std::function<void()> handler);
    // The whole tree, for quillbrook-reg, on the same road: the files, or Wine while it
    // serves the prefix. With Wine out of reach they fail with kWineUnreachable (nullopt for
    // the reads) and unreachableReason() says why.
    RegStatus createKey(std::uint32_t hive, const QString& path) override;
    RegStatus deleteKey(std::uint32_t hive, const QString& path) override;
    RegStatus deleteValue(std::uint32_t hive, const QString& path, const QString& name) override;
    RegStatus setValueData(std::uint32_t hive, const QString& path, const QString& name, std::uint32_t type,
                           const QByteArray& stored) override;
    std::optional<QString> keyPath(std::uint32_t hive, const QString& path) override;
    std::optional<QStringList> subKeys(std::uint32_t hive, const QString& path) override;
    std::optional<std::vector<ValueData>> values(std::uint32_t hive, const QString& path) override;
    // Why the last read of the tree found nothing because Wine was out of reach; empty when
    // it was not (the key is then missing).
    QString treeReadFailure() const { return m_treeReadFailure; }

    PrefixRegistry& files() { return m_files; }
    WineRegistry& wine() { return m_wine; }

    // Where the work goes.
    enum class Route { Files, Wine, Unreachable };

private:
    Route choose(bool batchStart);
    QString unreachableText(const WineServer& server, const QString& why) const;
    Registry& backend(Route r) { return r == Route::Wine ? static_cast<Registry&>(m_wine) : m_files; }
    void report(const QString& problem);
    void lost();
    void wineStarted(const std::optional<QString>& why);
    // Where the tree operations go now; null when Wine is out of reach.
    RegistryTree* tree(Route* route);
    RegStatus treeWrite(const std::function<RegStatus(RegistryTree&)>& write);
    template <typename T>
    std::optional<T> treeRead(const std::function<std::optional<T>(RegistryTree&)>& read);

    QString m_prefixRoot;
    PrefixRegistry m_files;
    std::function<bool()> m_wineGiveUp; // the setup's: a request to end stops the waits on both sides
    WineRegistry m_wine;

    int m_depth = 0;
    Route m_batchRoute = Route::Files;
    BatchOutcome m_outcome;          // of the open batch so far, or of the last one
    int m_wineWrites = 0;            // changes Wine took in the open batch

    struct Handle {
        Route route;
        RegHandle inner;
    };
    std::unordered_map<RegHandle, Handle> m_handles;
    RegHandle m_nextHandle = 1;

    // Wine out of reach is not tried again for every read outside a batch.
    QString m_unreachable;
    QElapsedTimer m_sinceUnreachable;
    bool m_reported = false;

    std::function<void(const QString&)> m_handler;
    std::function<void()> m_settled;
    bool m_readsWait = true;
    QStringList m_problems;
    QString m_treeReadFailure;
};

} // namespace qb
