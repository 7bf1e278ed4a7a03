/*
 * Decides from the build's settings whether self-updating is available and, if so, builds the
 * updater and wires it to this controller. The updater's readiness reaches canCheckForUpdates_
 * through the main queue, while its question about a scheduled update comes back through
 * userDriver to shouldPresentScheduledUpdate(). Without a valid configuration the constructor
 * stops early: there is no updater, no subscription and no feed host.
 */
#include "Updates/UpdateController.h"

#include "Platform/Text/Base64.h"
#include "Platform/Runtime/Log.h"
#include "Platform/Runtime/MainQueue.h"

#include <algorithm>
#include <cctype>

namespace lumetra {

namespace {

struct ParsedAddress {
    std::string scheme;
    std::optional<std::string> host;
};

// A URL's scheme and host; none when the text is no absolute URL.
std::optional<ParsedAddress> parseAddress(const std::string& text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 ||
        !std::isalpha(static_cast<unsigned char>(text[0]))) {
        return std::nullopt;
    }
    // Spaces, control characters and DEL disqualify the whole text, not just the scheme.
    if (std::ranges::any_of(text, [](unsigned char c) { return c <= ' ' || c == 0x7f; })) {
        return std::nullopt;
    }
    ParsedAddress address;
    address.scheme = text.substr(0, colon);
    if (!std::ranges::all_of(address.scheme, [](unsigned char c) {
            return std::isalnum(c) || c == '+' || c == '-' || c == '.';
        })) {
        return std::nullopt;
    }
    if (text.compare(colon + 1, 2, "//") == 0) {
        std::string authority = text.substr(colon + 3);
        authority = authority.substr(0, authority.find_first_of("/?#"));
        // The last '@' ends the user information, so "user@host:8443" becomes "host:8443" here and
        // "host" once the port is cut off below.
        if (const std::size_t at = authority.rfind('@'); at != std::string::npos) {
            authority = authority.substr(at + 1);
        }
        std::string host;
        // A bracketed IPv6 literal contains colons itself, so it ends at the bracket rather than
        // at the first colon.
        if (authority.starts_with('[')) {
            host = authority.substr(1, authority.find(']') - 1);
        } else {
            host = authority.substr(0, authority.find(':'));
        }
        if (!host.empty()) {
            address.host = host;
        }
    }
    return address;
}

}  // namespace

bool UpdateController::hasProductionConfiguration(const UpdateBundle& bundle) {
    if (!bundle.feedURL) {
        return false;
    }
    const auto address = parseAddress(*bundle.feedURL);
    if (!address) {
        return false;
    }
    // Schemes are case-insensitive, so "HTTPS" must pass as well; the comparison uses a
    // lower-cased copy.
    std::string scheme = address->scheme;
    std::ranges::transform(scheme, scheme.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (scheme != "https") {
        return false;
    }
    if (!bundle.publicKey || bundle.publicKey->empty()) {
        return false;
    }
    // A placeholder counts as missing.
    return !bundle.publicKey->starts_with("__");
}

UpdateController::UpdateController(const UpdateBundle& bundle, Environment environment) {
    // Past this check the feed address is known to be present and to parse, which the dereferences
    // below rely on. The environment's queue and defaults must then be non-null; an unconfigured
    // build never touches them.
    if (!hasProductionConfiguration(bundle)) {
        return;
    }
    feedHost_ = parseAddress(*bundle.feedURL)->host;
    // Set before the updater exists, because a delegate without an owner would let every scheduled
    // update through.
    userDriver.owner = this;
    Updater::Configuration configuration;
    configuration.feedURL = *bundle.feedURL;
    // A key that does not decode stays empty: the updater then refuses every item.
    configuration.publicKey = base64Decode(*bundle.publicKey).value_or(std::vector<std::uint8_t>{});
    configuration.currentVersion = bundle.version;
    configuration.downloadFolder = environment.downloadFolder;
    configuration.authorityFile = environment.authorityFile;
    controller_ = std::make_unique<Updater>(std::move(configuration), *environment.mainQueue,
                                            *environment.defaults, activityRecorder, userDriver);
    isConfigured_ = true;
    // The initial value and each change, received on the main queue.
    MainQueue& queue = *environment.mainQueue;
    // The task carries only a weak reference to self_, so a delivery still queued does not keep
    // that token alive past the controller's destruction. The queue is captured by reference and
    // must outlive the subscription.
    const auto deliver = [&queue, weak = std::weak_ptr(self_)](bool value) {
        queue.post(weak, [value](UpdateController*& self) { self->setCanCheckForUpdates(value); });
    };
    deliver(controller_->canCheckForUpdates());
    canCheckSubscription_ = controller_->canCheckChanged().connect(deliver);
}

UpdateController::~UpdateController() {
    // Order matters: first no new deliveries, then the token that queued ones depend on, and last
    // the updater, while the recorder and user driver it was given still exist.
    canCheckSubscription_ = {};
    self_.reset();
    controller_.reset();
}

void UpdateController::setCanCheckForUpdates(bool value) {
    if (canCheckForUpdates_ != value) {
        // The change is announced before the new value is stored, and setting an equal value
        // announces nothing.
        publishChange();
        canCheckForUpdates_ = value;
    }
}

void UpdateController::setPendingUpdateVersion(std::optional<std::string> version) {
    if (pendingUpdateVersion_ != version) {
        publishChange();
        pendingUpdateVersion_ = std::move(version);
    }
}

bool UpdateController::shouldPresentScheduledUpdate(const std::string& version) {
    const bool live = isShowLive();
    const bool onboarding = isOnboardingVisible();
    if (!live && !onboarding) {
        setPendingUpdateVersion(std::nullopt);
        return true;
    }
    // A later deferred version replaces an earlier one. The value stays until an update is
    // presented, the session finishes or another caller sets it.
    setPendingUpdateVersion(version);
    Log::updates.notice("scheduled update {} deferred (show live or onboarding)", version);
    return false;
}

}  // namespace lumetra
