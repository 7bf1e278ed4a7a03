#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumetra {

// The names that text leaving the machine must not show.
struct RedactionContext {
    // This machine's names, with or without ".local".
    std::vector<std::string> hostNames;
    // Display names of the cameras that joined through the browser.
    std::vector<std::string> guestNames;
    // The login name and the real name of the user.
    std::vector<std::string> userNames;
    // The user's home folder, written as "~" wherever it stands.
    std::string homeFolder;

    bool operator==(const RedactionContext&) const = default;
};

struct RedactionCounts {
    int secretCount = 0;
    int hostCount = 0;
    int userCount = 0;
    int guestCount = 0;
    int homePathCount = 0;
    int publicIPCount = 0;
    int macCount = 0;

    bool operator==(const RedactionCounts&) const = default;
    std::string headerLine() const;
};

// Masks secrets and personal data in text that leaves the machine (the diagnostics report,
// every file of the support bundle). Pure functions over UTF-8 text; any thread. LAN addresses
// and the cameras' "camera-N" identities are kept; a second pass over masked text changes
// nothing and counts 0.
struct SupportRedactor {
    struct Redacted {
        std::string text;
        RedactionCounts counts;
    };

    static constexpr std::array<std::string_view, 7> crashReportIdentifierKeys{
        "crashReporterKey", "bootSessionUUID",          "sleepWakeUUID", "incident_id", "incident",
        "userID",           "deviceIdentifierForVendor"};

    static Redacted redact(std::string_view text, const RedactionContext& context,
                           const std::vector<std::string>& knownSecrets);

    // Masks the machine and session identifiers of a crash report: the JSON members of
    // crashReportIdentifierKeys and the values after "Machine ID:" and "Boot ID:".
    static std::string redactCrashReportIdentifiers(std::string_view text);

    // The steps of redact, open for tests: text and number of replacements out.
    static std::pair<std::string, int> maskGlobalIPv6(std::string_view text);
    static std::pair<std::string, int> maskPublicIPv4(std::string_view text);
    static std::pair<std::string, int> maskHardwareAddresses(std::string_view text);
    static std::pair<std::string, int> replaceGuest(std::string_view name, std::string_view text);
    static bool isPublic(const std::array<int, 4>& octets);
};

}  // namespace lumetra
