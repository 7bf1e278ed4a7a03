#include "Platform/GPU/ComputeLibrary.h"

#include <cctype>

namespace lumetra {

namespace {

bool isIdentifierCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

std::string withVersion(std::string source) {
    std::size_t start = source.find_first_not_of(" \t\r\n");
    if (start != std::string::npos && source.compare(start, 8, "#version") == 0) {
        return source;
    }
    return "#version 450 core\n#line 1\n" + source;
}

}  // namespace

std::expected<std::shared_ptr<const ComputeLibrary>, ShaderError> ComputeLibrary::compile(
    std::string source) {
    std::string text = withVersion(std::move(source));
    if (auto checked = ShaderProgram::checkComputeSource(text); !checked) {
        return std::unexpected(checked.error());
    }
    return std::shared_ptr<const ComputeLibrary>(new ComputeLibrary(std::move(text)));
}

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
    std::string text = source_;
    text += "\nlayout(local_size_x = " + std::to_string(localX) +
            ", local_size_y = " + std::to_string(localY) + ") in;\nvoid main() { ";
    text += name;
    text += "(); }\n";
    return ShaderProgram::compute(text);
}

}  // namespace lumetra
