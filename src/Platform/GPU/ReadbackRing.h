#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace lumetra {

class CommandBuffer;
class Texture;

// What a read-back belongs to, handed back with its bytes: a frame or sample index and a
// generation that lets the owner drop results of work it has since reset.
struct ReadbackTag {
    std::int64_t index = 0;
    std::int64_t generation = 0;
};

// How the pixels of a texture read-back arrive: 8-bit RGBA, 8-bit red only, or 32-bit float
// RGBA, rows bottom-up (as GL keeps textures), tightly packed.
enum class ReadbackFormat { rgba8, r8, rgbaFloat };

// One finished read-back. The bytes are valid only while the consumer runs.
struct Readback {
    ReadbackTag tag;
    // False when the command buffer failed or its buffer could not be read; bytes are empty.
    bool succeeded = false;
    std::span<const std::byte> bytes;
    // Pixel read-backs only.
    int width = 0;
    int height = 0;
    std::size_t rowBytes = 0;
    // The ring's buffer it came from (ReadbackRing::keep).
    int slot = -1;
};

// GPU results brought to the CPU without the CPU ever waiting for the GPU. A small ring of GL
// buffers: each request takes a free buffer, fills it inside the given (still open) command
// buffer, and hands its bytes to the consumer in that command buffer's completed handler,
// which the command queue runs on the main queue once the buffer's fence has signalled. A
// buffer is mapped only then, so mapping never waits; nothing here calls glFinish. When every
// buffer is still in flight, a request is refused and nothing is encoded: the caller skips
// that sample.
//
// Serves the flash guard's storage buffer (readBuffer: the GPU writes the slot's buffer
// directly) and pixel-pack read-backs of textures (readTexture). A steady stream of requests of
// one size allocates nothing. Main thread. A ring destroyed with read-backs in flight frees
// their buffers when they complete and calls no consumer; the consumer itself must not destroy
// the ring. A consumer may keep a read-back's bytes past its call (to copy them on another
// thread): its buffer stays mapped and out of use until release.
class ReadbackRing {
public:
    using Consumer = std::function<void(const Readback&)>;

    ReadbackRing(int slots, Consumer consumer);
    ~ReadbackRing();
    ReadbackRing(const ReadbackRing&) = delete;
    ReadbackRing& operator=(const ReadbackRing&) = delete;

    // Copies the region (x, y from the texture's first row, which GL keeps at the bottom) into a
    // free buffer inside commandBuffer. False when the region does not lie within the texture,
    // the command buffer is no longer open, or no buffer is free.
    bool readTexture(CommandBuffer& commandBuffer, const Texture& texture, int x, int y, int width,
                     int height, ReadbackFormat format, ReadbackTag tag);

    // Hands encode the GL name of a free buffer of at least `bytes` bytes; encode binds it (as a
    // shader storage buffer, say) and issues the GPU work that writes it. False, without calling
    // encode, when the command buffer is no longer open or no buffer is free.
    template <typename Encode>
    bool readBuffer(CommandBuffer& commandBuffer, std::size_t bytes, ReadbackTag tag,
                    Encode&& encode) {
        Slot* slot = acquire(commandBuffer, bytes);
        if (!slot) {
            return false;
        }
        encode(bufferName(*slot));
        submitBuffer(commandBuffer, *slot, tag);
        return true;
    }

    // From the consumer only, for a read-back that succeeded: its bytes stay valid (on any
    // thread) after the consumer returns, until release(readback.slot) on the main thread. A
    // ring destroyed first frees the buffer, and the bytes with it.
    void keep(const Readback& readback);
    void release(int slot);

    int slotCount() const { return int(slots_.size()); }
    int inFlightCount() const;

private:
    struct Slot;
    Slot* acquire(CommandBuffer& commandBuffer, std::size_t bytes);
    static unsigned int bufferName(const Slot& slot);
    void submitBuffer(CommandBuffer& commandBuffer, Slot& slot, ReadbackTag tag);
    void submit(CommandBuffer& commandBuffer, Slot& slot);
    static void complete(Slot& slot, const CommandBuffer& commandBuffer);

    Consumer consumer_;
    std::vector<Slot*> slots_;
    std::size_t next_ = 0;
};

}  // namespace lumetra
