#pragma once

#include "MediaServer/ServerProcessManager.h"

#include <optional>
#include <string>

namespace lumetra {

// What the server status chip shows. Qt-free.
struct LocalServerBanner {
    enum class Severity { warn, error };

    std::string text;
    std::string help;
    Severity severity = Severity::error;
    bool showsRetry = false;
    bool opensTroubleshooting = false;
    bool startingTooLong = false;

    bool operator==(const LocalServerBanner&) const = default;
};

struct LocalServerBannerPresenter {
    static constexpr double slowStartSeconds = 10;
    static constexpr std::string_view troubleshootingGuide = "Help/Troubleshooting.md";

    // Nothing while the server is well; startingSince and now are monotonic seconds.
    static std::optional<LocalServerBanner> banner(const ServerProcessManager::State& state,
                                                   std::optional<double> startingSince, double now);
};

}  // namespace lumetra
