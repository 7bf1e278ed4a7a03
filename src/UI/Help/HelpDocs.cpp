/*
 * Finds guide files, interprets the links in them and supplies the texts around them. A link is
 * handled as text first: resolveLink() or guidePath() yields a path relative to the docs folder,
 * and locate() then searches the disk for it. Locations holds the search folders, and current()
 * builds the running program's set once. Absent guides and links that do not fit come back as an
 * empty optional.
 */
#include "UI/Help/HelpDocs.h"

#include "Resources/AppResources.h"
#include "Platform/Image/BlankTrim.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#ifndef LUMETRA_WEB_DOCS_URL
#error "LUMETRA_WEB_DOCS_URL comes from the build (cmake/deps/help.cmake)"
#endif
#if !defined(LUMETRA_BUILD_FOLDER) || !defined(LUMETRA_SOURCE_FOLDER)
#error "LUMETRA_BUILD_FOLDER and LUMETRA_SOURCE_FOLDER come from the build (cmake/deps/help.cmake)"
#endif

namespace lumetra::HelpDocs {

namespace fs = std::filesystem;

namespace {

// The error_code overload does not throw; a path that cannot be examined counts as absent, and the
// search goes on.
bool entryExists(const fs::path& file) {
    std::error_code error;
    return fs::exists(file, error);
}

// Compares the folders themselves and not their spelling, so a symbolic link to the build folder
// matches. A folder that does not exist gives an error and so false.
bool sameFolder(const fs::path& a, const fs::path& b) {
    std::error_code error;
    const bool same = fs::equivalent(a, b, error);
    return !error && same;
}

}  // namespace

std::string_view webDocsURL() {
    return LUMETRA_WEB_DOCS_URL;
}

// An executable in "/opt/app/bin" gives "/opt/app/share/lumetra". Pass the folder without a
// trailing slash, as parent_path() would then only strip the slash.
Locations Locations::forExecutable(const fs::path& executableFolder) {
    AppResources::ProgramLocations program;
    program.executableFolder = executableFolder;
    program.mainBundle = executableFolder.parent_path() / "share" / "lumetra";
    program.codeBundle = program.mainBundle;
    Locations locations;
    locations.resourceFolders.push_back(program.mainBundle);
    for (auto& bundle :
         AppResources::resourceBundles(AppResources::defaultSearchDirectories(program))) {
        locations.resourceFolders.push_back(std::move(bundle.location));
    }
    if (sameFolder(executableFolder, LUMETRA_BUILD_FOLDER)) {
        locations.buildFolder = executableFolder;
        locations.sourceFolder = fs::path(LUMETRA_SOURCE_FOLDER);
    }
    return locations;
}

const Locations& Locations::current() {
    // The function-local static is initialised once even when threads arrive together, and is only
    // read afterwards.
    static const Locations locations = [] {
        const auto program = AppResources::ProgramLocations::current();
        // With no known executable folder, only the main bundle is searched.
        if (!program.executableFolder) {
            return Locations{{program.mainBundle}, std::nullopt, std::nullopt};
        }
        return forExecutable(*program.executableFolder);
    }();
    return locations;
}

// Resource folders come first, then the source tree, then the climb from the build folder, so a
// guide in the resources wins over one in the source tree. The path must be relative, because
// joining an absolute path replaces the folder.
std::optional<fs::path> locate(std::string_view path, const Locations& locations) {
    const fs::path relative{std::string(path)};
    for (const auto& folder : locations.resourceFolders) {
        for (const auto& candidate : {folder / "Docs" / relative, folder / relative}) {
            if (entryExists(candidate)) {
                return candidate;
            }
        }
    }
    if (locations.sourceFolder) {
        if (const auto candidate = *locations.sourceFolder / "Docs" / relative;
            entryExists(candidate)) {
            return candidate;
        }
    }
    if (locations.buildFolder) {
        fs::path folder = *locations.buildFolder;
        // Six rounds cover the folder and five ancestors. The climb ends sooner at the root, which
        // is its own parent: "/a/build" tries itself, "/a" and "/".
        for (int level = 0; level < 6; ++level) {
            for (const auto& candidate : {folder / "Docs" / relative, folder / relative}) {
                if (entryExists(candidate)) {
                    return candidate;
                }
            }
            if (!folder.has_parent_path() || folder.parent_path() == folder) {
                break;
            }
            folder = folder.parent_path();
        }
    }
    return std::nullopt;
}

// From "Help/FAQ.md", the link "../Show/Looks.md#top" loses its anchor, becomes
// "Help/../Show/Looks.md" and ends as "Show/Looks.md".
std::optional<std::string> resolveLink(std::string_view link, std::string_view from) {
    const std::string_view kept = link.substr(0, link.find('#'));
    // The length test protects the suffix below: size() - 3 would wrap around for a shorter text.
    if (kept.empty() || kept.size() < 3) {
        return std::nullopt;
    }
    std::string suffix(kept.substr(kept.size() - 3));
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (suffix != ".md") {
        return std::nullopt;
    }
    const auto slash = from.rfind('/');
    const std::string_view folder = slash == std::string_view::npos ? "" : from.substr(0, slash);
    const std::string target =
        folder.empty() ? std::string(kept) : std::string(folder) + "/" + std::string(kept);

    // These are views into target, which must stay unchanged until they are joined.
    std::vector<std::string_view> pieces;
    std::string_view rest = target;
    while (!rest.empty()) {
        // min() turns "no slash left" into the end of the text, and the cap two lines on stops the
        // last piece from stepping past it.
        const auto end = std::min(rest.find('/'), rest.size());
        const std::string_view piece = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        // Empty pieces are dropped, so a link with a leading slash still counts from the guide's
        // folder.
        if (piece.empty() || piece == ".") {
            continue;
        }
        if (piece == "..") {
            if (!pieces.empty()) {
                pieces.pop_back();
            }
            continue;
        }
        pieces.push_back(piece);
    }
    if (pieces.empty()) {
        return std::nullopt;
    }
    std::string joined;
    for (const auto piece : pieces) {
        if (!joined.empty()) {
            joined += '/';
        }
        joined += piece;
    }
    return joined;
}

// The space in "# " keeps "## Part" from matching. Without a heading, "Help/FAQ.md" gives
// "FAQ.md".
std::string title(std::string_view path, std::string_view markdown) {
    while (!markdown.empty()) {
        const auto end = std::min(markdown.find('\n'), markdown.size());
        const std::string_view line = markdown.substr(0, end);
        markdown.remove_prefix(std::min(end + 1, markdown.size()));
        if (line.starts_with("# ")) {
            return std::string(trimmedBlanks(line.substr(2)));
        }
    }
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// An empty URL has no colon, so it is turned away before front() is read. A slash before the
// colon, as in "Help/a:b", also means no scheme.
std::optional<std::string> scheme(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 ||
        !std::isalpha(static_cast<unsigned char>(url.front()))) {
        return std::nullopt;
    }
    std::string name;
    for (const char c : url.substr(0, colon)) {
        const auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') {
            return std::nullopt;
        }
        name += static_cast<char>(std::tolower(u));
    }
    return name;
}

std::optional<std::string> guidePath(std::string_view url) {
    // The scheme is compared with its case, as the renderer writes it.
    if (!url.starts_with(linkScheme) || url.size() <= linkScheme.size() ||
        url[linkScheme.size()] != ':') {
        return std::nullopt;
    }
    std::string_view path = url.substr(linkScheme.size() + 1);
    // Exactly one leading slash, with something after it. "//x" would leave "/x", an absolute path
    // that locate() would not join to its folders.
    if (!path.starts_with('/') || path.starts_with("//") || path.size() < 2) {
        return std::nullopt;
    }
    return std::string(path.substr(1));
}

// scheme() has already lowered the case, so "MAILTO:" passes too.
bool opensExternally(std::string_view url) {
    const auto name = scheme(url);
    return name && (*name == "http" || *name == "https" || *name == "mailto");
}

// Shortens the address for display only, dropping the scheme and closing slashes; one without
// "://" keeps its start.
NotFoundAlert notFoundAlert(std::string_view address) {
    std::string_view shown = address;
    if (const auto separator = shown.find("://"); separator != std::string_view::npos) {
        shown.remove_prefix(separator + 3);
    }
    while (shown.ends_with('/')) {
        shown.remove_suffix(1);
    }
    return NotFoundAlert{"Help couldn't open", "The same guides are at " + std::string(shown) + ".",
                         "Open " + std::string(shown), "Cancel"};
}

}  // namespace lumetra::HelpDocs
