/*
 * Maps the server process's state to the banner that reports it, or to nothing. A missing or
 * failed server yields an error with a retry; a start that drags on yields a warning without one.
 * The caller supplies both times, so no clock is read here and the same inputs give the same
 * banner.
 */
#include "UI/Preview/LocalServerBanner.h"

namespace lumetra {

std::optional<LocalServerBanner> LocalServerBannerPresenter::banner(
    const ServerProcessManager::State& state, std::optional<double> startingSince, double now) {
    using Kind = ServerProcessManager::State::Kind;
    switch (state.kind) {
        case Kind::notFound:
            return LocalServerBanner{
                .text = "Server missing",
                .help = state.text.empty()
                            ? "Install the media server \u2014 the janus package is missing."
                            : state.text,
                .severity = LocalServerBanner::Severity::error,
                .showsRetry = true,
                .opensTroubleshooting = true,
                .startingTooLong = false};
        case Kind::failed:
            return LocalServerBanner{
                .text = "Server failed",
                .help = "Server failed: " + state.text +
                        "\nClick for Network & Pairing Troubleshooting, or press Retry.",
                .severity = LocalServerBanner::Severity::error,
                .showsRetry = true,
                .opensTroubleshooting = true,
                .startingTooLong = false};
        case Kind::starting:
            // The comparison is strict: a start at 100 shows nothing at 110 and warns after it.
            // Without a start time there is no age to measure, so nothing is shown.
            if (startingSince && now - *startingSince > slowStartSeconds) {
                return LocalServerBanner{
                    .text = "Server starting\u2026",
                    .help =
                        "The server has been starting for over 10 seconds. Click for Network & "
                        "Pairing Troubleshooting.",
                    .severity = LocalServerBanner::Severity::warn,
                    .showsRetry = false,
                    .opensTroubleshooting = true,
                    .startingTooLong = true};
            }
            return std::nullopt;
        // These kinds leave the switch for the final return and show no banner.
        case Kind::running:
        case Kind::idle:
        case Kind::external:
        case Kind::stopped:
            break;
    }
    return std::nullopt;
}

}  // namespace lumetra
