#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

// The help guides: Markdown files under "Docs/" in the application's resources, named by their
// path relative to that folder ("Help/FAQ.md"). Finding them, resolving links between them,
// their window titles and the texts of the alert when one cannot be opened. The guide windows
// are UI/HelpWindows. Pure apart from the file look-ups; any thread.
namespace HelpDocs {

// The internal link scheme: "lumetra-doc:/Help/FAQ.md".
inline constexpr std::string_view linkScheme = "lumetra-doc";
// The prefix of a guide window's saved geometry, followed by the guide path.
inline constexpr std::string_view autosavePrefix = "LumetraHelp-";

// The web documentation address (https), a setting of the build.
std::string_view webDocsURL();

// Where guides are looked for.
struct Locations {
    // The resource folders, in order: each is tried with "Docs/" + path, then path.
    std::vector<std::filesystem::path> resourceFolders;
    // Set only when the executable runs from the folder it was built in: the guides of the
    // source tree are then looked for in it and its five nearest ancestors. An installed copy
    // never looks outside its install.
    std::optional<std::filesystem::path> buildFolder;
    // Set with buildFolder: the source tree it was built from, whose "Docs/" is tried first, so a
    // build folder outside the tree finds the guides too.
    std::optional<std::filesystem::path> sourceFolder;

    // For an executable in this folder: the main bundle ("<prefix>/share/lumetra") and the
    // resource folder beside it, as the application's resources are searched.
    static Locations forExecutable(const std::filesystem::path& executableFolder);
    // The running executable's; made once.
    static const Locations& current();
};

// The guide file, or none: the first candidate that exists.
std::optional<std::filesystem::path> locate(std::string_view path,
                                            const Locations& locations = Locations::current());

// The guide that a link without a scheme points to, from the guide that holds it: the part
// before "#", which must end in ".md" (any case), taken relative to the guide's folder, "."
// and ".." walked (a ".." at the top is ignored); none for an anchor alone or another file.
std::optional<std::string> resolveLink(std::string_view link, std::string_view from);

// The window title: the first level-one heading ("# Title"), trimmed; else the file name.
std::string title(std::string_view path, std::string_view markdown);

// The guide path of an internal link ("lumetra-doc:/Help/FAQ.md" gives "Help/FAQ.md"); none for
// any other link.
std::optional<std::string> guidePath(std::string_view url);

// What a clicked link that is not internal may do: web and mail links open in the desktop's
// application; any other scheme opens nothing.
bool opensExternally(std::string_view url);

// The not-found alert.
struct NotFoundAlert {
    std::string message;
    std::string informativeText;
    std::string openButton;
    std::string cancelButton;
};
NotFoundAlert notFoundAlert(std::string_view address = webDocsURL());

// The scheme of a URL in lower case ("HTTPS://x" gives "https"); none without one.
std::optional<std::string> scheme(std::string_view url);

}  // namespace HelpDocs

}  // namespace lumetra
