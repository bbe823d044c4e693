#pragma once
// The registry of a prefix that a wineserver serves, reached through Wine itself: our small
// Windows program (quillbrook-winereg64.exe, or ...32.exe for a 32-bit prefix) run with
// wine in the prefix, which makes the registry calls for us and answers with Wine's own
// status codes. Changes are then seen at once by the programs running in the prefix and
// kept by Wine's own saves.
//
// The helper is started on first use (or ahead of it, in the background) and kept; it ends
// by itself after an idle time, so that it does not keep Wine running once the user's
// programs have closed. When it cannot be started or does not answer in time, it is
// stopped, every operation fails with kWineUnreachable and failure() says why.
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryTree.h"
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

// ERROR_PIPE_NOT_CONNECTED: nobody at the other end.
constexpr RegStatus kWineUnreachable = 233;

class WineRegistry : public Registry, public RegistryTree {
public:
    struct Setup {
        QString prefixRoot;
        QString wine;       // the wine program; found on PATH when empty
        QString helperDir;  // where quillbrook-winereg*.exe are
        int startTimeoutMs = 10000;
        int answerTimeoutMs = 5000;
        int idleSeconds = 60;
        unsigned codePage = 0; // of names and string data; 0: Windows-1252
        // Asked while a call waits for the helper: true ends the wait, and the call fails
        // (the program is asked to end, and must not wait for a helper that hangs).
        std::function<bool()> giveUp;
    };
    explicit WineRegistry(Setup setup);
    ~WineRegistry() override;

    // Starts the helper unless it runs and waits for it (also for a start under way in the
    // background); nullopt when it runs, else why it does not.
    std::optional<QString> connect();
    // Starts the helper unless it runs, without waiting: true while the start is under way.
    // The started handler hears from the event loop how it ended. Needs an event loop.
    bool startInBackground();
    bool starting() const;
    // Called, from the event loop, when a start begun in the background has ended: nullopt
    // when the helper runs, else why it does not.
    void setStartedHandler(std::function<void(const std::optional<QString>&)> handler);
    // Running and past its start.
    bool connected() const;
    // Ends the helper (it would otherwise end at its idle time).
    void disconnect();
    // The code page of the texts from now on; a helper started for another one is ended.
    void useCodePage(unsigned number);
    // Why the last operation or connect failed; empty after a success.
    QString failure() const;

    RegStatus openKey(std::uint32_t hive, std::string_view subKey, std::uint32_t options, std::uint32_t access,
                      RegHandle* out) override;
    RegStatus queryInfoKey(RegHandle key, std::uint32_t* maxValueDataLen) override;
    RegStatus queryValue(RegHandle key, std::string_view name, std::uint32_t* type, std::uint8_t* data,
                         std::uint32_t* size) override;
    RegStatus setValue(RegHandle key, std::string_view name, std::uint32_t type, const std::uint8_t* data,
                       std::uint32_t size) override;
    RegStatus closeKey(RegHandle key) override;
    // The helper converts with it, so it holds whatever Wine's ANSI functions would use.
    const CodePage& codePage() override;
    // Wine takes each change at once: a batch only groups them. Once a batch failed (the
    // helper was lost, or the batch was abandoned) it passes no further change on.
    void beginBatch() override;
    void endBatch() override;
    void abandonBatch(RegStatus status, std::string reason) override;
    BatchOutcome batchOutcome() const override;

    // The whole tree, for quillbrook-reg: each change is taken by Wine at once.
    RegStatus createKey(std::uint32_t hive, const QString& path) override;
    RegStatus deleteKey(std::uint32_t hive, const QString& path) override;
    RegStatus deleteValue(std::uint32_t hive, const QString& path, const QString& name) override;
    RegStatus setValueData(std::uint32_t hive, const QString& path, const QString& name, std::uint32_t type,
                           const QByteArray& stored) override;
    std::optional<QString> keyPath(std::uint32_t hive, const QString& path) override;
    std::optional<QStringList> subKeys(std::uint32_t hive, const QString& path) override;
    std::optional<std::vector<ValueData>> values(std::uint32_t hive, const QString& path) override;

    // The helper's file for the prefix (32- or 64-bit, after the prefix's #arch line).
    QString helperPath() const;
    // The folder the helpers are found in by default: beside the running program, else
    // where the build put them.
    static QString defaultHelperDir();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace qb
