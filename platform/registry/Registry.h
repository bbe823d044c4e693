#pragma once
// The five registry operations the stationery settings need, in the manner of the Windows
// ANSI registry functions: names and string data are text in the registry's ANSI code page
// (codePage()) in std::string; statuses are Windows error numbers (0 = success).
#include "platform/registry/CodePage.h"
#include <cstdint>
#include <string>
#include <string_view>

namespace qb {

using RegStatus = std::int32_t;
using RegHandle = std::uintptr_t; // 0 = no handle

namespace Hive {
constexpr std::uint32_t CurrentUser = 0x80000001u;
constexpr std::uint32_t LocalMachine = 0x80000002u;
}
namespace RegType {
constexpr std::uint32_t None = 0, Sz = 1, ExpandSz = 2, Binary = 3, Dword = 4, MultiSz = 7, Qword = 11;
}
namespace RegAccess {
constexpr std::uint32_t QueryValue = 1, SetValue = 2;
}
namespace RegError {
constexpr RegStatus Success = 0, FileNotFound = 2, AccessDenied = 5, InvalidHandle = 6,
                    InvalidParameter = 87, MoreData = 234, BadDb = 1009, WriteFault = 29,
                    LockFailed = 33,          // ERROR_LOCK_VIOLATION: another program holds the registry
                    InvalidName = 123,        // ERROR_INVALID_NAME: a file name no Windows path can hold
                    NoTranslation = 1113;     // ERROR_NO_UNICODE_TRANSLATION: a text the code page cannot hold
}

// What became of a batch of changes. A failed batch wrote none of its changes, or, where
// the store cannot take back what it already passed on, says so in `reason`.
struct BatchOutcome {
    RegStatus status = RegError::Success;
    std::string reason; // for the user, UTF-8; empty on success

    bool ok() const { return status == RegError::Success; }
};

class Registry {
public:
    virtual ~Registry() = default;
    // Never creates a key. Paths are relative to the hive, compared without regard to case;
    // a trailing backslash names the same key; an empty component names no key.
    virtual RegStatus openKey(std::uint32_t hive, std::string_view subKey, std::uint32_t options,
                              std::uint32_t access, RegHandle* out) = 0;
    // Size in bytes of the largest value data of the key (0 without values).
    virtual RegStatus queryInfoKey(RegHandle key, std::uint32_t* maxValueDataLen) = 0;
    // Copies the data to the start of `data` when it fits (*size in: capacity, out: length);
    // the bytes after it are left as they were. Value names compare without regard to case.
    virtual RegStatus queryValue(RegHandle key, std::string_view name, std::uint32_t* type,
                                 std::uint8_t* data, std::uint32_t* size) = 0;
    // Creates or replaces the value (a replaced value keeps its first spelling).
    virtual RegStatus setValue(RegHandle key, std::string_view name, std::uint32_t type,
                               const std::uint8_t* data, std::uint32_t size) = 0;
    virtual RegStatus closeKey(RegHandle key) = 0;

    // The code page of the names and string data above: the prefix's own, which the
    // programs in it read with. Callers convert with it, and check with it that a text fits
    // before they write.
    virtual const CodePage& codePage() = 0;

    // Changes made between beginBatch and the matching endBatch belong together: a store
    // backed by files may write them out once, at the end. Batches nest.
    virtual void beginBatch() {}
    virtual void endBatch() {}

    // Drops the changes of the outermost batch now open, with the reason the caller gives:
    // none of them is written, and the batch ends with that failure as its outcome. Does
    // nothing outside a batch. A caller that finds out before its first write that the
    // batch cannot succeed (a text the code page cannot hold) abandons it then.
    virtual void abandonBatch(RegStatus status, std::string reason) = 0;
    // Inside a batch: a failure already known (the registry could not be locked, the batch
    // was abandoned), else success so far. Outside: the outcome of the last outermost batch,
    // including its save. Callers look here rather than at each write's status.
    virtual BatchOutcome batchOutcome() const = 0;
};

class RegistryBatch {
public:
    explicit RegistryBatch(Registry& r) : m_r(r) { m_r.beginBatch(); }
    ~RegistryBatch() { m_r.endBatch(); }
    RegistryBatch(const RegistryBatch&) = delete;
    RegistryBatch& operator=(const RegistryBatch&) = delete;

private:
    Registry& m_r;
};

} // namespace qb
