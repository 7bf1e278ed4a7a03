/*
 * Times the offer to add the program to the applications menu, words it, and writes the desktop
 * entry and icons. The driver waits for the server or a timeout and makes at most one offer. add
 * writes the files as one attempt that is undone on failure, and entryStartsExecutable reads the
 * entry back to see which program it starts. execArgument and execProgram must stay inverse to
 * each other, or an entry written here would not be recognised.
 */
#include "UI/Updates/MoveToApplications.h"

#include "Platform/Files/FileSystem.h"
#include "Platform/Runtime/Log.h"
#include "Platform/Runtime/MainQueue.h"

#include <system_error>
#include <vector>

namespace lumetra {

MoveToApplicationsSchedulerDriver::MoveToApplicationsSchedulerDriver(
    MainQueue& queue, bool serverRunning, std::function<bool()> isShowLive,
    std::function<bool()> isOnboardingVisible, std::function<void()> offer)
    : queue_(queue),
      started_(queue.now()),
      serverRunning_(serverRunning),
      isShowLive_(std::move(isShowLive)),
      isOnboardingVisible_(std::move(isOnboardingVisible)),
      offer_(std::move(offer)) {
    // Set before the first step, so that a step that finishes at once also cancels the timer. The
    // callback holds a bare this, which is why the destructor cancels it too.
    fallback_ = queue_.scheduleOnce(fallbackSeconds, [this] { step(); });
    // The stream's current value comes at once.
    step();
}

MoveToApplicationsSchedulerDriver::~MoveToApplicationsSchedulerDriver() {
    stop();
}

void MoveToApplicationsSchedulerDriver::serverRunningChanged(bool running) {
    serverRunning_ = running;
    step();
}

void MoveToApplicationsSchedulerDriver::step() {
    if (finished_) {
        return;
    }
    const double elapsed = queue_.now() - started_;
    // Tested before the wait is, so onboarding or a live show at any step, even the one in the
    // constructor, drops the offer for good and doesn't postpone it. Both predicates are called
    // untested and must be set; only offer_ may be empty.
    if (isOnboardingVisible_() || isShowLive_()) {
        finished_ = true;
        Log::updates.notice("move-to-Applications offer skipped (onboarding or show live)");
        stop();
        return;
    }
    // Whichever comes first makes the offer. Otherwise the driver stays idle until the timer or
    // serverRunningChanged calls step again.
    if (elapsed >= fallbackSeconds || serverRunning_) {
        // Marked finished before offer_ runs, so a step that comes in during the offer returns at
        // once and can't repeat it.
        finished_ = true;
        stop();
        if (offer_) {
            offer_();
        }
    }
}

void MoveToApplicationsSchedulerDriver::stop() {
    fallback_.cancel();
}

namespace MoveToApplicationsPrompt {

bool shouldOffer(const Conditions& c) {
    if (c.onboardingVisible || !c.productionConfiguration || c.suppressed || c.showLive) {
        return false;
    }
    if (c.location == InstallLocation::applications ||
        c.location == InstallLocation::userApplications) {
        return false;
    }
    // An entry that starts some other copy doesn't hold the offer back.
    return !c.entryStartsThisCopy;
}

std::string_view placeName(InstallLocation location) {
    switch (location.value) {
        case InstallLocation::translocated:
            return "Downloads";
        case InstallLocation::diskImage:
            return "disk image";
        case InstallLocation::other:
            return "other";
        case InstallLocation::applications:
        // shouldOffer turns both installed locations away, so they have no name here and yield an
        // empty view.
        case InstallLocation::userApplications:
            break;
    }
    return {};
}

std::string messageText() {
    return "Add LUMETRA to Applications?";
}

std::string informativeText(InstallLocation location) {
    return "LUMETRA is running from " + std::string(placeName(location)) +
           ". Add it to the applications menu so you can start it from there; nothing is moved.";
}

}  // namespace MoveToApplicationsPrompt

std::string_view caseName(MoveToApplicationsError error) {
    return error == MoveToApplicationsError::copyFailed ? "copyFailed" : "installFailed";
}

namespace MoveToApplicationsMover {

std::optional<std::string> execArgument(const std::string& executable) {
    std::string quoted = "\"";
    for (const char c : executable) {
        // A newline would end the Exec line in the middle of the path, so control characters are
        // refused, and desktopEntry and add fail with them. The cast keeps UTF-8 bytes from 0x80
        // up from counting as negative and being refused.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return std::nullopt;
        }
        // Two layers apply, quoting and then the string-value escape: a$b is written as "a\\$b"
        // with its quotes.
        switch (c) {
            case '"':
            case '`':
            case '$':
                quoted += "\\\\";  // the quoting rule's backslash, escaped as a string value
                quoted += c;
                break;
            case '\\':
                // Quoting makes two backslashes of one and the string-value escape makes four;
                // execProgram undoes the layers in reverse order.
                quoted += "\\\\\\\\";
                break;
            case '%':
                quoted += "%%";
                break;
            default:
                quoted += c;
        }
    }
    quoted += '"';
    return quoted;
}

namespace {

constexpr std::string_view envProgram = "/usr/bin/env";

// The string-value escapes of a desktop entry: \s \n \t \r \\.
std::string unescapeValue(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const char next = value[++i];
        switch (next) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            // Covers the escaped backslash; before any other character the backslash is dropped.
            default:
                out += next;
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> execProgram(std::string_view entryText) {
    std::optional<std::string_view> exec;
    bool inMainGroup = false;
    std::size_t start = 0;
    // start may equal the size, for the empty line after a final newline; the next start is then
    // past the end, which stops the loop.
    while (start <= entryText.size()) {
        std::size_t end = entryText.find('\n', start);
        if (end == std::string_view::npos) {
            end = entryText.size();
        }
        std::string_view line = entryText.substr(start, end - start);
        if (line.starts_with('[')) {
            // Other groups can have an Exec of their own, such as a desktop action's, so only the
            // main group's first one counts.
            inMainGroup = line == "[Desktop Entry]";
        } else if (inMainGroup && line.starts_with("Exec=")) {
            exec = line.substr(5);
            break;
        }
        start = end + 1;
    }
    if (!exec) {
        return std::nullopt;
    }
    // The arguments by the quoting rule, "%%" read as "%".
    const std::string value = unescapeValue(*exec);
    std::vector<std::string> arguments;
    std::size_t i = 0;
    while (i < value.size()) {
        if (value[i] == ' ') {
            ++i;
            continue;
        }
        std::string argument;
        if (value[i] == '"') {
            for (++i; i < value.size() && value[i] != '"'; ++i) {
                // The character after a backslash is taken literally, so an escaped quote doesn't
                // end the argument.
                if (value[i] == '\\' && i + 1 < value.size()) {
                    ++i;
                }
                argument += value[i];
            }
            // The closing quote is missing, so the line names no program.
            if (i == value.size()) {
                return std::nullopt;
            }
            ++i;
        } else {
            for (; i < value.size() && value[i] != ' '; ++i) {
                argument += value[i];
            }
        }
        // Done after splitting, pair by pair: "50%%" becomes "50%", and a single "%" stays.
        std::string unpercent;
        for (std::size_t k = 0; k < argument.size(); ++k) {
            unpercent += argument[k];
            if (argument[k] == '%' && k + 1 < argument.size() && argument[k + 1] == '%') {
                ++k;
            }
        }
        arguments.push_back(std::move(unpercent));
    }
    if (arguments.empty()) {
        return std::nullopt;
    }
    // Looks through the env prefix that desktopEntry puts before paths with a "%", so that the
    // result is the program itself.
    if (arguments[0] == envProgram && arguments.size() > 1) {
        return arguments[1];
    }
    return arguments[0];
}

std::optional<std::string> desktopEntry(const std::filesystem::path& executable) {
    auto exec = execArgument(executable.string());
    if (!exec) {
        return std::nullopt;
    }
    // GLib looks for the program before it reads "%%" as "%": such a path goes through env.
    if (executable.string().find('%') != std::string::npos) {
        // For /opt/50%/lumetra the line becomes Exec=/usr/bin/env "/opt/50%%/lumetra".
        exec = std::string(envProgram) + " " + *exec;
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=LUMETRA\n"
           "GenericName=Live Visuals\n"
           "Comment=Live, audio-reactive visuals for stages and streams\n"
           "Exec=" +
           *exec +
           "\n"
           "Icon=lumetra\n"
           "Terminal=false\n"
           "Categories=AudioVideo;Video;\n"
           "StartupWMClass=lumetra\n";
}

Places Places::under(const std::filesystem::path& dataHome) {
    const auto icons = dataHome / "icons" / "hicolor";
    // The icon files' base name must match the entry's "Icon=lumetra", by which the desktop looks
    // them up.
    return {dataHome / "applications", icons / "scalable" / "apps" / "lumetra.svg",
            icons / "256x256" / "apps" / "lumetra.png"};
}

bool entryStartsExecutable(const Places& places, const std::filesystem::path& executable) {
    const auto text = readTextFile(places.applications / entryName);
    if (!text) {
        return false;
    }
    const auto program = execProgram(*text);
    // Compares the paths as written, without resolving links: the same file reached by another
    // path counts as a different program.
    return program && std::filesystem::path(*program) == executable;
}

namespace {

// What one attempt wrote, and what stood there before, so that a failure can put it back.
class Attempt {
public:
    bool write(const std::filesystem::path& path, std::string_view bytes) {
        // The old content has to be read before the write replaces it. The record is kept only
        // once the write succeeds, so undo leaves a path whose write failed alone.
        Written entry{path, readTextFile(path)};
        if (!makeDirectories(path.parent_path())) {
            return false;
        }
        if (!writeFileAtomically(path, bytes)) {
            return false;
        }
        written_.push_back(std::move(entry));
        return true;
    }
    void undo() {
        // Newest first, so that a path written twice would end with its oldest content.
        for (auto it = written_.rbegin(); it != written_.rend(); ++it) {
            std::error_code ignored;
            if (it->before) {
                (void)writeFileAtomically(it->path, *it->before);
            } else {
                // A path that held nothing before is removed; the error code overload keeps a
                // failed removal from throwing and cutting the undo short.
                std::filesystem::remove(it->path, ignored);
            }
        }
        written_.clear();
    }

private:
    struct Written {
        std::filesystem::path path;
        std::optional<std::string> before;
    };
    std::vector<Written> written_;
};

}  // namespace

std::expected<std::filesystem::path, MoveToApplicationsError> add(
    const std::filesystem::path& executable, const Icons& icons, const Places& places) {
    Attempt attempt;
    if (!attempt.write(places.scalableIcon, icons.svg) ||
        !attempt.write(places.pngIcon, icons.png256)) {
        attempt.undo();
        return std::unexpected(MoveToApplicationsError::copyFailed);
    }
    // The entry goes last, so the menu item doesn't appear before its icons. A path that can't be
    // quoted shows up only here, and the icons are then undone too.
    const auto entry = desktopEntry(executable);
    const auto entryPath = places.applications / entryName;
    if (!entry || !attempt.write(entryPath, *entry)) {
        attempt.undo();
        return std::unexpected(MoveToApplicationsError::installFailed);
    }
    return entryPath;
}

}  // namespace MoveToApplicationsMover

}  // namespace lumetra
