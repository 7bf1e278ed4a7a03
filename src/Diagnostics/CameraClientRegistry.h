#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace lumetra {

// Which camera app, in which version, each phone camera runs; in memory for the process's
// life. Thread safe: every access holds the lock, and readers get a copy.
class CameraClientRegistry {
public:
    enum class Kind { android, web, unknown };

    static std::string_view rawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(std::string_view raw);

    struct ClientInfo {
        Kind kind = Kind::unknown;
        std::string version;
        std::optional<std::int64_t> build;
        std::optional<std::int64_t> sdk;

        // "app android 1.4.2 (142, sdk 34)".
        std::string summary() const;
        bool operator==(const ClientInfo&) const = default;
    };

    static CameraClientRegistry& shared();

    CameraClientRegistry() = default;
    CameraClientRegistry(const CameraClientRegistry&) = delete;
    CameraClientRegistry& operator=(const CameraClientRegistry&) = delete;

    // Replaces any earlier entry; a version that fails isValidVersion is kept as "invalid".
    void record(const std::string& identity, Kind kind, const std::string& version,
                std::optional<std::int64_t> build, std::optional<std::int64_t> sdk);
    std::optional<ClientInfo> info(const std::string& identity) const;

    // 1 to 32 code points, each an ASCII letter or digit, ".", "+" or "-".
    static bool isValidVersion(std::string_view version);

private:
    mutable std::mutex lock_;
    std::map<std::string, ClientInfo> infoByIdentity_;
};

}  // namespace lumetra
