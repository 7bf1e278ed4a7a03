/*
 * Turns the updater's events into log lines and into the short texts kept in activity. Events that
 * carry a finding set resultRecordedThisCycle, and didFinishUpdateCycle reads that flag and clears
 * it, so it must come last in each cycle. The last decision is kept across cycles until another
 * choice replaces it.
 */
#include "Updates/UpdateActivityRecorder.h"

#include "Platform/Runtime/Log.h"

namespace lumetra {

namespace {
std::string domainAndCode(const UpdateError& error) {
    return std::string(UpdateError::domain) + " " + std::to_string(error.number());
}
}  // namespace

std::string_view UpdateActivityRecorder::choiceText(UpdateChoice choice) {
    switch (choice) {
        case UpdateChoice::install:
            return "install";
        case UpdateChoice::skip:
            return "skip";
        case UpdateChoice::dismiss:
            return "dismiss";
    }
    return "other";
}

void UpdateActivityRecorder::didFinishLoadingFeed(std::size_t itemCount) {
    Log::updates.info("appcast loaded: {} item(s)", itemCount);
}

void UpdateActivityRecorder::didFindValidUpdate(const std::string& version) {
    Log::updates.info("update found: {}", version);
    activity.lastResult = "Update " + version + " found";
    resultRecordedThisCycle = true;
}

void UpdateActivityRecorder::didNotFindUpdate(const UpdateError& error) {
    Log::updates.info("no update: {} {}", UpdateError::domain, error.number());
    activity.lastResult = "No update (" + domainAndCode(error) + ")";
    resultRecordedThisCycle = true;
}

void UpdateActivityRecorder::didAbort(const UpdateError& error) {
    Log::updates.error("update aborted: {} {} ({})", UpdateError::domain, error.number(),
                       error.message);
    // Replaces a finding made earlier in the cycle. The error's message goes to the log alone;
    // activity keeps just the domain and number, as in "Error (LumetraUpdates 9)".
    activity.lastResult = "Error (" + domainAndCode(error) + ")";
    resultRecordedThisCycle = true;
}

void UpdateActivityRecorder::userDidMakeChoice(UpdateChoice choice, const std::string& version) {
    const std::string decision = std::string(choiceText(choice)) + " for " + version;
    Log::updates.info("user chose {}", decision);
    activity.lastDecision = decision;
}

void UpdateActivityRecorder::didFinishUpdateCycle(const std::optional<UpdateError>& error) {
    activity.lastCheckDate = now();
    // A cycle that recorded "Update 1.4.0 found" keeps that text even if it finishes with an
    // error; one that only loaded the feed ends as "Finished".
    if (!resultRecordedThisCycle) {
        activity.lastResult =
            error ? "Finished with error (" + domainAndCode(*error) + ")" : "Finished";
    }
    resultRecordedThisCycle = false;
}

}  // namespace lumetra
