#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace lumetra {

class Texture;

struct ShaderError {
    // "vertex", "fragment", "compute" or "link".
    std::string stage;
    std::string infoLog;
    std::string description() const { return stage + " shader: " + infoLog; }
};

// A linked GL program from GLSL 4.50 source. Programs are shared between the process context
// and the warm-up context, so one compiled on the warm-up thread is usable on the main thread.
class ShaderProgram {
public:
    static std::expected<std::unique_ptr<ShaderProgram>, ShaderError> graphics(
        std::string_view vertexSource, std::string_view fragmentSource);
    static std::expected<std::unique_ptr<ShaderProgram>, ShaderError> compute(
        std::string_view computeSource);
    // Compiles a compute stage without linking it (a source of kernels without an entry point).
    static std::expected<void, ShaderError> checkComputeSource(std::string_view computeSource);
    ~ShaderProgram();
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;

    unsigned int name() const { return name_; }
    // -1 when the program has no such active uniform.
    int uniformLocation(const char* uniformName) const;
    void use() const;
    // Set a uniform by name; unknown names are ignored.
    void setInt(const char* uniformName, int value) const;
    void setFloat(const char* uniformName, float value) const;
    void setVec2(const char* uniformName, float x, float y) const;
    void setVec4(const char* uniformName, float x, float y, float z, float w) const;

    // Shader stages compiled since the process started, on any thread: shows whether a steady
    // frame compiled anything.
    static std::uint64_t compiledCount();
    // Programs linked since the process started, on any thread: one per kernel or per vertex
    // and fragment pair of a look.
    static std::uint64_t madeCount();

    // The vertex shader of full-target passes: one triangle covering the target, no inputs.
    static std::string_view fullTargetVertexSource();

private:
    explicit ShaderProgram(unsigned int name) : name_(name) {}
    unsigned int name_ = 0;
};

// Runs a compute program over width × height invocations in 16 × 16 work groups, the target
// bound as image unit 0 (writeonly image2D with the texture's format qualifier). Other bindings
// and uniforms are set by the caller after program.use().
void dispatchCompute(const ShaderProgram& program, Texture& target);
void dispatchCompute(const ShaderProgram& program, int width, int height);
// Runs groupsX × groupsY work groups of the program's own size (one-dimensional passes over a
// list of records, or a single group), with the same barrier after it.
void dispatchComputeGroups(const ShaderProgram& program, int groupsX, int groupsY = 1);

enum class ImageAccess { readOnly, writeOnly, readWrite };
// Binds the texture to an image unit of compute passes, with its format qualifier.
void bindImage(unsigned int unit, const Texture& texture, ImageAccess access);
// Binds the texture to a texture unit for sampling (linear filtering, edges clamped).
void bindSampledTexture(unsigned int unit, const Texture& texture);
// Binds a GL buffer (a StorageBuffer's, or a ReadbackRing slot's) to a shader storage block
// binding point.
void bindStorageBuffer(unsigned int bindingPoint, unsigned int bufferName);
// Makes storage-buffer writes of earlier passes visible to the passes that follow, also where
// they read the buffer as a uniform block.
void storageBarrier();

}  // namespace lumetra
