/*
 * Turns one shared GLSL source into two complete stage sources, each with its own define and a
 * main that calls the named entry point, and links them into a graphics program.
 */
#include "Visualizers/RasterStages.h"

#include <string>

namespace lumetra {

namespace {

std::string stage(std::string_view define, std::string_view source, std::string_view entry) {
    std::string text = "#version 450 core\n#define ";
    text += define;
    // The line reset makes compile errors count from the caller's first line.
    text += " 1\n#line 1\n";
    text += source;
    text += "\nvoid main() { ";
    text += entry;
    text += "(); }\n";
    return text;
}

}  // namespace

std::expected<std::unique_ptr<ShaderProgram>, ShaderError> makeRasterPipeline(
    std::string_view source, std::string_view vertexFunction, std::string_view fragmentFunction) {
    return ShaderProgram::graphics(stage("LUMETRA_VERTEX_STAGE", source, vertexFunction),
                                   stage("LUMETRA_FRAGMENT_STAGE", source, fragmentFunction));
}

}  // namespace lumetra
