/*
 * Builds a mailto link with subject and body template and opens it, or copies the support address
 * and shows an alert when that fails. Callers may pass their own actions; filled() completes the
 * empty ones from the installed defaults, which a mutex guards. open() does everything on the
 * calling thread, including the handler lookup, which may run a subprocess. openInBackground()
 * moves the lookup to a work queue and returns to the main queue to open the link or fall back.
 */
#include "UI/Diagnostics/SupportContact.h"

#include "Platform/Process/SubprocessRunner.h"
#include "Platform/Runtime/Log.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Platform/Text/UnicodeText.h"
#include "Resources/BuildInfo.h"

#include <cstdio>
#include <mutex>
#include <string_view>

#ifndef LUMETRA_SUPPORT_ADDRESS
#define LUMETRA_SUPPORT_ADDRESS "support@lumetra.invalid"
#endif

namespace lumetra {

namespace {

// A query value as RFC 3986 allows it: unreserved characters and those a query keeps as they
// are stay; "&", "=", "#", "%", spaces, controls and non-ASCII bytes are percent-encoded.
std::string encodedQueryValue(std::string_view value) {
    static constexpr std::string_view kept = "-._~!$'()*+,;:@/?";
    std::string out;
    for (const char c : value) {
        // Unsigned, so that a byte above 127 prints as two hex digits and not as a sign-extended
        // number: the arrow in the body template, bytes E2 86 92, becomes "%E2%86%92".
        const auto byte = static_cast<unsigned char>(c);
        const bool alphanumeric = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                                  (byte >= '0' && byte <= '9');
        if (alphanumeric || kept.find(c) != std::string_view::npos) {
            out += c;
        } else {
            // Room for the percent sign, two digits and the terminating null.
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", byte);
            out += escape;
        }
    }
    return out;
}

// The search resumes behind each replacement, so a `to` that contains `from` cannot loop. `from`
// must not be empty.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// Guards installedDefaults, which is read and replaced as a whole.
std::mutex defaultsMutex;
SupportContact::Actions installedDefaults;

// Works field by field: what the caller set stays, and only empty functions are taken from the
// defaults. handlerExists is therefore always set afterwards, while the others can still be empty.
SupportContact::Actions filled(SupportContact::Actions actions) {
    const auto defaults = SupportContact::defaultActions();
    if (!actions.handlerExists) {
        actions.handlerExists = defaults.handlerExists;
    }
    if (!actions.opener) {
        actions.opener = defaults.opener;
    }
    if (!actions.pasteboard) {
        actions.pasteboard = defaults.pasteboard;
    }
    if (!actions.alert) {
        actions.alert = defaults.alert;
    }
    if (!actions.latestBundle) {
        actions.latestBundle = defaults.latestBundle;
    }
    return actions;
}

std::optional<std::string> latestBundleOf(const SupportContact::Actions& actions) {
    auto bundle = actions.latestBundle ? actions.latestBundle() : std::nullopt;
    // An empty path counts as no bundle, so the mail and the alert never name a blank one.
    return bundle && !bundle->empty() ? bundle : std::nullopt;
}

SupportContact::Outcome fallBack(const SupportContact::Actions& actions,
                                 const std::optional<std::string>& bundle) {
    Log::diagnostics.info("No mailto handler or open failed; copied support address");
    if (actions.pasteboard) {
        // Copied before the alert shows, because its text says the address was copied.
        actions.pasteboard(SupportContact::supportAddress());
    }
    if (actions.alert) {
        actions.alert(bundle ? SupportContact::noMailMessage() + "\n\nThe support bundle is " +
                                   *bundle + "."
                             : SupportContact::noMailMessage());
    }
    return SupportContact::Outcome::copiedAddress;
}

}  // namespace

const std::string& SupportContact::supportAddress() {
    static const std::string address = LUMETRA_SUPPORT_ADDRESS;
    return address;
}

const std::string& SupportContact::noMailMessage() {
    static const std::string message =
        "No email app is set up. " + supportAddress() +
        " was copied \u2014 paste it into your webmail and attach the support bundle.";
    return message;
}

std::string SupportContact::mailURL(const std::string& version,
                                    const std::optional<std::string>& build,
                                    const std::optional<std::string>& body) {
    // Version "1.2" with build "abc" gives "(v1.2, build abc)"; without a build it is "(v1.2)".
    std::string subject = "LUMETRA support (v" + version;
    if (build && !build->empty()) {
        subject += ", build " + *build;
    }
    subject += ")";
    std::string link = "mailto:" + supportAddress() + "?subject=" + encodedQueryValue(subject);
    if (body && !body->empty()) {
        link += "&body=" + encodedQueryValue(*body);
    }
    // The encoder keeps "+", which some mail programs read as a space, so it is escaped here
    // across the whole link. Existing escapes stay intact, since "%" is not touched. Spaces and
    // line breaks in subject and body are already encoded by now, so the next two calls can only
    // affect the address.
    replaceAll(link, "+", "%2B");
    replaceAll(link, " ", "%20");
    replaceAll(link, "\n", "%0A");
    return link;
}

std::string SupportContact::bodyTemplate(const std::optional<std::string>& reportFileName,
                                         const std::optional<std::string>& bundlePath) {
    std::string body =
        "What happened:\n\nWhen (date/time):\nWas a show running? (yes/no):\nCameras "
        "connected:\n\n";
    // With a known bundle the body names its path; otherwise it points to the menu command that
    // makes one.
    body += bundlePath && !bundlePath->empty()
                ? "Please attach the support bundle: " + *bundlePath
                : std::string(
                      "Please attach the support bundle (Help \u2192 Export Support "
                      "Bundle\u2026).");
    if (reportFileName && !reportFileName->empty()) {
        body += "\nCrash report: " + *reportFileName;
    }
    return body;
}

std::string SupportContact::currentMailURL(const std::optional<std::string>& reportFileName,
                                           const std::optional<std::string>& bundlePath) {
    const std::string_view version = LUMETRA_VERSION;
    const std::string_view build = BuildInfo::sha;
    // An empty version reads "dev" in the subject, and an empty build hash drops the build part.
    return mailURL(version.empty() ? "dev" : std::string(version),
                   build.empty() ? std::nullopt : std::optional<std::string>(build),
                   bodyTemplate(reportFileName, bundlePath));
}

SupportContact::Outcome SupportContact::open(const std::optional<std::string>& reportFileName,
                                             Actions actions) {
    actions = filled(std::move(actions));
    const auto bundle = latestBundleOf(actions);
    const auto link = currentMailURL(reportFileName, bundle);
    // Checked in order: without a mail handler the opener is not called at all, since its success
    // alone need not mean that a mail program took the link.
    if (actions.handlerExists && actions.handlerExists(link) && actions.opener &&
        actions.opener(link)) {
        return Outcome::openedMail;
    }
    return fallBack(actions, bundle);
}

void SupportContact::openInBackground(const std::optional<std::string>& reportFileName,
                                      SerialQueue& work, MainQueue& main, Actions actions) {
    actions = filled(std::move(actions));
    // Read on the calling thread, before the actions are moved into the work item. The link and
    // the fallback alert thus name the same bundle, even if a newer one appears meanwhile.
    auto bundle = latestBundleOf(actions);
    work.async([reportFileName, &main, actions = std::move(actions), bundle = std::move(bundle)] {
        const auto link = currentMailURL(reportFileName, bundle);
        const bool handled = actions.handlerExists && actions.handlerExists(link);
        // The opener, clipboard and alert run on the main queue, as they may touch the user
        // interface. The queue is held by reference and must outlive the work.
        main.post([handled, link, actions, bundle] {
            if (handled && actions.opener && actions.opener(link)) {
                return;
            }
            fallBack(actions, bundle);
        });
    });
}

void SupportContact::openInBackground(const std::optional<std::string>& reportFileName,
                                      MainQueue& main, Actions actions) {
    // One queue shared by all calls of this overload, created on the first.
    static SerialQueue lookups("support.contact");
    openInBackground(reportFileName, lookups, main, std::move(actions));
}

void SupportContact::setDefaultActions(Actions actions) {
    std::lock_guard guard(defaultsMutex);
    installedDefaults = std::move(actions);
}

SupportContact::Actions SupportContact::defaultActions() {
    std::lock_guard guard(defaultsMutex);
    // Copied under the lock, so callers run the functions after it is released and may install new
    // defaults from within them.
    Actions actions = installedDefaults;
    if (!actions.handlerExists) {
        actions.handlerExists = [](const std::string&) { return mailHandlerExists(); };
    }
    return actions;
}

bool SupportContact::mailHandlerExists() {
    const auto result =
        SubprocessRunner::run("/usr/bin/xdg-mime", {"query", "default", "x-scheme-handler/mailto"});
    // xdg-mime prints the handler's desktop file, so "mail.desktop" counts as a handler. Blank
    // output, a non-zero status or no result at all means none.
    return result && result->status == 0 && !UnicodeText::trimmedWhitespace(result->output).empty();
}

}  // namespace lumetra
