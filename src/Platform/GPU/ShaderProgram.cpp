/*
 * Turns GLSL source into linked programs and runs compute programs with the barriers their readers
 * need. Both factories go through compileStage and then link, which takes over the compiled stages
 * and wraps the program name in an object that deletes it. Errors travel back as a ShaderError
 * with the driver's log, and no GL object is left behind on those paths. The dispatch functions
 * narrow down to dispatchComputeGroups, the one place that issues the dispatch, counts it and sets
 * the barrier.
 */
#include "Platform/GPU/ShaderProgram.h"

#include "Platform/GPU/PassCounts.h"
#include "Platform/GPU/Texture.h"
#include "Platform/Runtime/Log.h"

#include <epoxy/gl.h>

#include <atomic>

namespace lumetra {

namespace {

// Plain tallies that guard no other data, so relaxed atomics are enough for use from several
// threads.
std::atomic<std::uint64_t> stagesCompiled{0};
std::atomic<std::uint64_t> programsMade{0};

using GetIV = void (*)(GLuint, GLenum, GLint*);
using GetInfoLog = void (*)(GLuint, GLsizei, GLsizei*, GLchar*);

// Fetches the log of a shader or a program, depending on the two functions passed in. The reported
// length includes the terminating null, and a length of 0 still gets one byte of room. The loop
// then strips the tail: a log of "bad" and a newline reports 5, and comes back as the 3 characters
// of "bad".
std::string infoLog(GLuint object, GetIV getIV, GetInfoLog getInfoLog) {
    GLint length = 0;
    getIV(object, GL_INFO_LOG_LENGTH, &length);
    std::string log(std::size_t(std::max(length, 1)), '\0');
    getInfoLog(object, GLsizei(log.size()), nullptr, log.data());
    while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) {
        log.pop_back();
    }
    return log;
}

// The lambdas capture nothing, so they convert to the plain function pointers infoLog takes.
std::string infoLogOfShader(GLuint shader) {
    return infoLog(
        shader, [](GLuint o, GLenum e, GLint* v) { glGetShaderiv(o, e, v); },
        [](GLuint o, GLsizei n, GLsizei* l, GLchar* t) { glGetShaderInfoLog(o, n, l, t); });
}

std::string infoLogOfProgram(GLuint program) {
    return infoLog(
        program, [](GLuint o, GLenum e, GLint* v) { glGetProgramiv(o, e, v); },
        [](GLuint o, GLsizei n, GLsizei* l, GLchar* t) { glGetProgramInfoLog(o, n, l, t); });
}

// On success the caller owns the shader name and must delete it or hand it to link; on failure it
// is already deleted. The tally rises before compiling, so failed stages count too.
std::expected<GLuint, ShaderError> compileStage(GLenum type, const char* stage,
                                                std::string_view source) {
    stagesCompiled.fetch_add(1, std::memory_order_relaxed);
    GLuint shader = glCreateShader(type);
    const char* text = source.data();
    // A string_view need not end in a null, so the length is passed explicitly.
    GLint length = GLint(source.size());
    glShaderSource(shader, 1, &text, &length);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        // The log belongs to the shader object and has to be read before the delete.
        ShaderError error{stage, infoLogOfShader(shader)};
        glDeleteShader(shader);
        return std::unexpected(std::move(error));
    }
    return shader;
}

// Takes ownership of the shaders whether or not linking succeeds, so callers must not delete them
// afterwards. The wrap function comes from the caller because ShaderProgram's constructor is
// private: a lambda written inside a member function may call it, this free function may not.
std::expected<std::unique_ptr<ShaderProgram>, ShaderError> link(
    std::initializer_list<GLuint> shaders, std::unique_ptr<ShaderProgram> (*wrap)(GLuint)) {
    GLuint program = glCreateProgram();
    for (GLuint s : shaders) {
        glAttachShader(program, s);
    }
    glLinkProgram(program);
    // A linked program keeps its own executable and no longer needs the stages. Deleting a shader
    // that is still attached would only mark it for deletion, hence the detach first.
    for (GLuint s : shaders) {
        glDetachShader(program, s);
        glDeleteShader(s);
    }
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        ShaderError error{"link", infoLogOfProgram(program)};
        glDeleteProgram(program);
        return std::unexpected(std::move(error));
    }
    // fetch_add returns the value before the addition, so one is added to include this program.
    const auto made = programsMade.fetch_add(1, std::memory_order_relaxed) + 1;
    Log::render.debug("[GPU] program linked, {} in all", made);
    return wrap(program);
}

}  // namespace

std::expected<std::unique_ptr<ShaderProgram>, ShaderError> ShaderProgram::graphics(
    std::string_view vertexSource, std::string_view fragmentSource) {
    auto vertex = compileStage(GL_VERTEX_SHADER, "vertex", vertexSource);
    if (!vertex) {
        return std::unexpected(vertex.error());
    }
    auto fragment = compileStage(GL_FRAGMENT_SHADER, "fragment", fragmentSource);
    if (!fragment) {
        // link never runs on this path, so the vertex stage has to be released here.
        glDeleteShader(*vertex);
        return std::unexpected(fragment.error());
    }
    return link({*vertex, *fragment}, [](GLuint name) {
        return std::unique_ptr<ShaderProgram>(new ShaderProgram(name));
    });
}

std::expected<std::unique_ptr<ShaderProgram>, ShaderError> ShaderProgram::compute(
    std::string_view computeSource) {
    auto shader = compileStage(GL_COMPUTE_SHADER, "compute", computeSource);
    if (!shader) {
        return std::unexpected(shader.error());
    }
    return link({*shader}, [](GLuint name) {
        return std::unique_ptr<ShaderProgram>(new ShaderProgram(name));
    });
}

std::uint64_t ShaderProgram::compiledCount() {
    return stagesCompiled.load(std::memory_order_relaxed);
}

std::uint64_t ShaderProgram::madeCount() {
    return programsMade.load(std::memory_order_relaxed);
}

// Only the compile result matters, so the shader is dropped at once. The call raises
// compiledCount() but not madeCount().
std::expected<void, ShaderError> ShaderProgram::checkComputeSource(std::string_view computeSource) {
    auto shader = compileStage(GL_COMPUTE_SHADER, "compute", computeSource);
    if (!shader) {
        return std::unexpected(shader.error());
    }
    glDeleteShader(*shader);
    return {};
}

ShaderProgram::~ShaderProgram() {
    if (name_) {
        glDeleteProgram(name_);
    }
}

// Asks GL on each call; nothing is cached. The setters pass a -1 straight on, which GL ignores
// without an error.
int ShaderProgram::uniformLocation(const char* uniformName) const {
    return glGetUniformLocation(name_, uniformName);
}

void ShaderProgram::use() const {
    glUseProgram(name_);
}

// Like the other setters, writes into the program object itself, so the program need not be in
// use.
void ShaderProgram::setInt(const char* uniformName, int value) const {
    glProgramUniform1i(name_, uniformLocation(uniformName), value);
}

void ShaderProgram::setFloat(const char* uniformName, float value) const {
    glProgramUniform1f(name_, uniformLocation(uniformName), value);
}

void ShaderProgram::setVec2(const char* uniformName, float x, float y) const {
    glProgramUniform2f(name_, uniformLocation(uniformName), x, y);
}

void ShaderProgram::setVec4(const char* uniformName, float x, float y, float z, float w) const {
    glProgramUniform4f(name_, uniformLocation(uniformName), x, y, z, w);
}

// Meant for a draw of 3 vertices. Vertex 0 gives corner (0, 0) and position (-1, -1), vertex 1
// gives (4, 0) and (3, -1), vertex 2 gives (0, 4) and (-1, 3). That triangle contains the whole
// square from -1 to 1, and the excess is clipped.
std::string_view ShaderProgram::fullTargetVertexSource() {
    return R"(#version 450 core
void main() {
    vec2 corner = vec2(float((gl_VertexID & 1) << 2), float((gl_VertexID & 2) << 1));
    gl_Position = vec4(corner - 1.0, 0.0, 1.0);
}
)";
}

void dispatchCompute(const ShaderProgram& program, Texture& target) {
    program.use();
    bindImage(0, target, ImageAccess::writeOnly);
    dispatchCompute(program, target.width(), target.height());
}

// Rounds up so that a partial group still covers the edge: a width of 100 gives 115 / 16 = 7
// groups, or 112 invocations. The kernel therefore also runs for positions past the size given. A
// size of 0 gives 0 groups and no dispatch.
void dispatchCompute(const ShaderProgram& program, int width, int height) {
    dispatchComputeGroups(program, (width + 15) / 16, (height + 15) / 16);
}

void dispatchComputeGroups(const ShaderProgram& program, int groupsX, int groupsY) {
    // Checked before the casts below, which would turn a negative count into a huge unsigned one.
    if (groupsX <= 0 || groupsY <= 0) {
        return;
    }
    program.use();
    glDispatchCompute(GLuint(groupsX), GLuint(groupsY), 1);
    PassCounts::note(PassCounts::Kind::dispatch);
    // Later passes sample or read back what the kernel wrote.
    glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT |
                    GL_TEXTURE_UPDATE_BARRIER_BIT | GL_FRAMEBUFFER_BARRIER_BIT);
}

void bindImage(unsigned int unit, const Texture& texture, ImageAccess access) {
    GLenum mode = access == ImageAccess::readOnly    ? GL_READ_ONLY
                  : access == ImageAccess::writeOnly ? GL_WRITE_ONLY
                                                     : GL_READ_WRITE;
    // Binds level 0 as a single, unlayered image.
    glBindImageTexture(unit, texture.name(), 0, GL_FALSE, 0, mode,
                       textureInternalFormat(texture.format()));
}

void bindSampledTexture(unsigned int unit, const Texture& texture) {
    glBindTextureUnit(unit, texture.name());
}

void bindStorageBuffer(unsigned int bindingPoint, unsigned int bufferName) {
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, bindingPoint, bufferName);
}

// The barrier in dispatchComputeGroups covers textures and images but not storage blocks, so a
// pass that wrote a buffer needs this one before the next reader.
void storageBarrier() {
    glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_UNIFORM_BARRIER_BIT |
                    GL_BUFFER_UPDATE_BARRIER_BIT);
}

}  // namespace lumetra
