/*
 * Builds separate GLSL programs out of one source by assembling text. Compiling settles the
 * #version line, remembers the offset just after it and checks the source as a compute stage. The
 * pipeline makers then insert the stage's defines at that offset and append a main() that calls
 * the chosen function. Function names are looked up in the text first, so a missing one is
 * reported by name before any program is built.
 */
#include "Platform/GPU/ComputeLibrary.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace lumetra {

namespace {

bool isIdentifierCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

constexpr std::string_view computeDefines = "#define LUMETRA_COMPUTE 1\n";

// The source with a #version line (450 core unless it has one), and where the line after it
// starts. Nothing else comes before the source's own first line, so line numbers in compiler
// messages are the source's.
std::pair<std::string, std::size_t> withVersion(std::string source) {
    std::size_t start = source.find_first_not_of(" \t\r\n");
    if (start != std::string::npos && source.compare(start, 8, "#version") == 0) {
        std::size_t end = source.find('\n', start);
        end = end == std::string::npos ? source.size() : end + 1;
        std::size_t line = 1 + std::size_t(std::count(source.begin(), source.begin() + end, '\n'));
        std::string text = source.substr(0, end);
        // A source that ends with its #version line may lack the newline, and the #line directive
        // must start on a line of its own.
        if (end == source.size()) {
            text += '\n';
        }
        std::size_t versionEnd = text.size();
        text += "#line " + std::to_string(line) + "\n";
        text.append(source, end);
        return {std::move(text), versionEnd};
    }
    std::string text = "#version 450 core\n";
    // The offset, 18 here, lies before the #line directive. Defines inserted there add lines above
    // it, and it then sets the numbering back to the source's own.
    std::size_t versionEnd = text.size();
    text += "#line 1\n";
    text += source;
    return {std::move(text), versionEnd};
}

}  // namespace

std::expected<std::shared_ptr<const ComputeLibrary>, ShaderError> ComputeLibrary::compile(
    std::string source) {
    auto [text, versionEnd] = withVersion(std::move(source));
    // The library is made before the check because stageSource works on its stored text; if the
    // check fails, it is dropped with the error returned.
    std::shared_ptr<const ComputeLibrary> library(new ComputeLibrary(std::move(text), versionEnd));
    if (auto checked = ShaderProgram::checkComputeSource(library->stageSource(computeDefines));
        !checked) {
        return std::unexpected(checked.error());
    }
    return library;
}

std::string ComputeLibrary::stageSource(std::string_view defines) const {
    std::string text;
    text.reserve(source_.size() + defines.size());
    text.append(source_, 0, versionEnd_);
    text += defines;
    text.append(source_, versionEnd_);
    return text;
}

// A match needs the whole name, the word void before it and an opening parenthesis after it, with
// any blank space between. For "blur", "void blur (" passes, while "void blurX(" and "avoid blur("
// do not. An empty name is never found.
bool ComputeLibrary::hasFunction(std::string_view name) const {
    const std::string& s = source_;
    constexpr std::string_view space = " \t\r\n";
    for (std::size_t at = name.empty() ? std::string::npos : s.find(name); at != std::string::npos;
         at = s.find(name, at + 1)) {
        std::size_t end = at + name.size();
        bool wholeWord = (at == 0 || !isIdentifierCharacter(s[at - 1])) &&
                         (end == s.size() || !isIdentifierCharacter(s[end]));
        std::size_t open = s.find_first_not_of(space, end);
        // The last character of the word before the name: "void" must end there.
        std::size_t type = at == 0 ? std::string::npos : s.find_last_not_of(space, at - 1);
        // In "void blur(" the name is at 5 and type is 3, so the comparison covers 0 to 3. The
        // test for type == 3 keeps the next one from reading before the start of the text.
        bool returnsVoid = type != std::string::npos && type >= 3 &&
                           s.compare(type - 3, 4, "void") == 0 &&
                           (type == 3 || !isIdentifierCharacter(s[type - 4]));
        if (wholeWord && returnsVoid && open != std::string::npos && s[open] == '(') {
            return true;
        }
    }
    return false;
}

std::expected<std::unique_ptr<ShaderProgram>, ShaderError> ComputeLibrary::makeComputePipeline(
    std::string_view name, int localX, int localY) const {
    if (!hasFunction(name)) {
        return std::unexpected(
            ShaderError{"compute", "no kernel 'void " + std::string(name) + "()' in the source"});
    }
    std::string text = stageSource(computeDefines);
    // Appended after the source, so the kernel is declared before main() calls it. The leading
    // newline ends a last line that has none; a // comment there would otherwise swallow the
    // layout.
    text += "\nlayout(local_size_x = " + std::to_string(localX) +
            ", local_size_y = " + std::to_string(localY) + ") in;\nvoid main() { ";
    text += name;
    text += "(); }\n";
    return ShaderProgram::compute(text);
}

std::expected<std::unique_ptr<RenderPipeline>, ShaderError> ComputeLibrary::makeRenderPipeline(
    std::string_view vertexName, std::string_view fragmentName, RenderBlend blend) const {
    // The vertex name is checked first, so it is the one reported when both are missing.
    for (std::string_view name : {vertexName, fragmentName}) {
        if (!hasFunction(name)) {
            return std::unexpected(ShaderError{
                "link", "no function 'void " + std::string(name) + "()' in the source"});
        }
    }
    auto withMain = [](std::string text, std::string_view name) {
        text += "\nvoid main() { ";
        text += name;
        text += "(); }\n";
        return text;
    };
    // Both stages compile the full source; only the defines and the function that main() calls
    // differ.
    auto program = ShaderProgram::graphics(
        withMain(stageSource("#define LUMETRA_VERTEX 1\n#define LUMETRA_VARYING out\n"),
                 vertexName),
        withMain(stageSource("#define LUMETRA_FRAGMENT 1\n#define LUMETRA_VARYING in\n"),
                 fragmentName));
    if (!program) {
        return std::unexpected(program.error());
    }
    return std::make_unique<RenderPipeline>(std::move(*program), blend);
}

}  // namespace lumetra
