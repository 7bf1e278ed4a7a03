#pragma once

#include <functional>
#include <optional>
#include <string>

namespace lumetra {

class MainQueue;
class SerialQueue;

// One action to write to support: a mail link to the support address naming the version, the
// build and, from the crash prompt, the crash record; without a mail application the address
// goes on the clipboard and an alert says so.
struct SupportContact {
    enum class Outcome { openedMail, copiedAddress };

    struct Actions {
        // Whether a mail application takes the link. Runs the handler lookup: blocks.
        std::function<bool(const std::string& url)> handlerExists;
        // Opens the link; false when that failed.
        std::function<bool(const std::string& url)> opener;
        std::function<void(const std::string& text)> pasteboard;
        std::function<void(const std::string& text)> alert;
        // The path of the newest support bundle this run exported, if any; read on the calling
        // thread.
        std::function<std::optional<std::string>()> latestBundle;
    };

    static const std::string& supportAddress();
    // "No email app is set up. <address> was copied — paste it into your webmail and attach
    // the support bundle."
    static const std::string& noMailMessage();

    static std::string mailURL(const std::string& version, const std::optional<std::string>& build,
                               const std::optional<std::string>& body);
    // With a bundle path, the body names the file to attach instead of the menu item.
    static std::string bodyTemplate(const std::optional<std::string>& reportFileName,
                                    const std::optional<std::string>& bundlePath = std::nullopt);
    // The link for the running application: its version, else "dev", and its build.
    static std::string currentMailURL(const std::optional<std::string>& reportFileName,
                                      const std::optional<std::string>& bundlePath = std::nullopt);

    // Every action runs on the calling thread; empty actions are the defaults installed with
    // setDefaultActions.
    static Outcome open(const std::optional<std::string>& reportFileName, Actions actions = {});
    // The same from the main thread without blocking it: the handler lookup runs on `work`,
    // the rest on `main`.
    static void openInBackground(const std::optional<std::string>& reportFileName,
                                 SerialQueue& work, MainQueue& main, Actions actions = {});
    // The same with the contact's own lookup queue.
    static void openInBackground(const std::optional<std::string>& reportFileName, MainQueue& main,
                                 Actions actions = {});

    // Installed once by the window layer (clipboard, alert, xdg-open); handlerExists defaults to
    // mailHandlerExists.
    static void setDefaultActions(Actions actions);
    static Actions defaultActions();

    // `xdg-mime query default x-scheme-handler/mailto` names an application (through the
    // subprocess runner).
    static bool mailHandlerExists();
};

}  // namespace lumetra
