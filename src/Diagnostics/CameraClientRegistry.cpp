/*
 * Keeps the client details last recorded for each camera identity and renders them as text.
 * Versions are checked in record before they are stored, so an entry read back through info
 * carries either an accepted version or the word "invalid".
 */
#include "Diagnostics/CameraClientRegistry.h"

#include <algorithm>
#include <vector>

namespace lumetra {

std::string_view CameraClientRegistry::rawValue(Kind kind) {
    switch (kind) {
        case Kind::android:
            return "android";
        case Kind::web:
            return "web";
        case Kind::unknown:
            return "unknown";
    }
    return "unknown";
}

// Searches with rawValue itself, so both directions share one set of names; the match is exact,
// and "Web" gives nullopt.
std::optional<CameraClientRegistry::Kind> CameraClientRegistry::kindFromRawValue(
    std::string_view raw) {
    for (auto kind : {Kind::android, Kind::web, Kind::unknown}) {
        if (rawValue(kind) == raw) {
            return kind;
        }
    }
    return std::nullopt;
}

// Absent details leave no trace: web with version "2.0" gives "app web 2.0", and with only sdk 34
// it gives "app web 2.0 (sdk 34)". The short form needs both kind and version unknown.
std::string CameraClientRegistry::ClientInfo::summary() const {
    if (kind == Kind::unknown && version == "unknown") {
        return "app unknown";
    }
    std::vector<std::string> details;
    if (build) {
        details.push_back(std::to_string(*build));
    }
    if (sdk) {
        details.push_back("sdk " + std::to_string(*sdk));
    }
    std::string text = "app " + std::string(rawValue(kind)) + " " + version;
    if (!details.empty()) {
        text += " (";
        for (std::size_t at = 0; at < details.size(); ++at) {
            text += (at == 0 ? "" : ", ") + details[at];
        }
        text += ")";
    }
    return text;
}

CameraClientRegistry& CameraClientRegistry::shared() {
    static CameraClientRegistry registry;
    return registry;
}

void CameraClientRegistry::record(const std::string& identity, Kind kind,
                                  const std::string& version, std::optional<std::int64_t> build,
                                  std::optional<std::int64_t> sdk) {
    // Built before the lock is taken, so checking and copying the version does not hold up other
    // threads.
    ClientInfo info{kind, isValidVersion(version) ? version : "invalid", build, sdk};
    std::lock_guard guard(lock_);
    infoByIdentity_.insert_or_assign(identity, std::move(info));
}

std::optional<CameraClientRegistry::ClientInfo> CameraClientRegistry::info(
    const std::string& identity) const {
    std::lock_guard guard(lock_);
    const auto found = infoByIdentity_.find(identity);
    if (found == infoByIdentity_.end()) {
        return std::nullopt;
    }
    // Copied while the guard still holds the lock, so a later record cannot change what the caller
    // has.
    return found->second;
}

bool CameraClientRegistry::isValidVersion(std::string_view version) {
    // Every accepted code point is ASCII, so bytes count as code points here: any byte outside
    // the set, a lead byte of a longer sequence included, fails.
    if (version.empty() || version.size() > 32) {
        return false;
    }
    return std::all_of(version.begin(), version.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '.' || c == '+' || c == '-';
    });
}

}  // namespace lumetra
