/*
 * Wraps another qb::Registry, passes every call straight through to it, and keeps a log that tests
 * read afterwards. Each openKey adds its arguments to opens, and each open, query, set, close and
 * batch call adds a short text to events in call order. queryInfoKey, batchOutcome and codePage
 * are passed on without being logged. openHandles rises only on a successful open and falls on
 * every close, so a balanced apply ends at zero. forcedSetStatus lets a test make writes look
 * failed while the inner registry still performs them.
 */
#pragma once
// A Registry that passes every call on and remembers what was asked of it.
#include "platform/registry/Registry.h"
#include <string>
#include <vector>

namespace qbtest {

class RecordingRegistry : public qb::Registry {
public:
    // Holds a reference, so the inner registry must outlive this wrapper.
    explicit RecordingRegistry(qb::Registry& inner) : m_inner(inner) {}

    struct Open {
        std::uint32_t hive;
        std::string path;
        std::uint32_t options, access;
    };
    std::vector<Open> opens;
    std::vector<std::string> events; // "open", "close", "set <name>", "begin", "end", ...
    // The close is counted even when the inner close fails, so a close without a matching
    // successful open drives this below zero.
    int openHandles = 0;
    // Zero leaves setValue's real status in place. Any other value is returned instead of it,
    // after the inner write has already run.
    qb::RegStatus forcedSetStatus = 0;

    qb::RegStatus openKey(std::uint32_t hive, std::string_view subKey, std::uint32_t options, std::uint32_t access,
                          qb::RegHandle* out) override
    {
        opens.push_back({hive, std::string(subKey), options, access});
        events.push_back("open");
        const auto st = m_inner.openKey(hive, subKey, options, access, out);
        if (st == 0)
            ++openHandles;
        return st;
    }
    qb::RegStatus queryInfoKey(qb::RegHandle key, std::uint32_t* n) override { return m_inner.queryInfoKey(key, n); }
    qb::RegStatus queryValue(qb::RegHandle key, std::string_view name, std::uint32_t* type, std::uint8_t* data,
                             std::uint32_t* size) override
    {
        events.push_back("query " + std::string(name));
        return m_inner.queryValue(key, name, type, data, size);
    }
    qb::RegStatus setValue(qb::RegHandle key, std::string_view name, std::uint32_t type, const std::uint8_t* data,
                           std::uint32_t size) override
    {
        events.push_back("set " + std::string(name));
        const auto st = m_inner.setValue(key, name, type, data, size);
        return forcedSetStatus ? forcedSetStatus : st;
    }
    qb::RegStatus closeKey(qb::RegHandle key) override
    {
        events.push_back("close");
        --openHandles;
        return m_inner.closeKey(key);
    }
    void beginBatch() override
    {
        events.push_back("begin");
        m_inner.beginBatch();
    }
    void endBatch() override
    {
        events.push_back("end");
        m_inner.endBatch();
    }
    void abandonBatch(qb::RegStatus status, std::string reason) override
    {
        events.push_back("abandon");
        m_inner.abandonBatch(status, std::move(reason));
    }
    qb::BatchOutcome batchOutcome() const override { return m_inner.batchOutcome(); }
    const qb::CodePage& codePage() override { return m_inner.codePage(); }

private:
    qb::Registry& m_inner;
};

} // namespace qbtest
