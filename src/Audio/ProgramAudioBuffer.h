#pragma once

#include "Platform/Media/AudioBufferView.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

namespace lumetra {

class ProgramAudioBufferPool;

// One captured program audio buffer: interleaved 32-bit floats. A handle to a slot of a
// preallocated pool; copies share the slot, which returns to the pool when the last handle
// goes. Consumers may keep a handle after the call; no two deliveries share a slot. Copying
// and releasing are thread safe and allocate nothing.
class ProgramAudioBuffer {
public:
    ProgramAudioBuffer() = default;
    ProgramAudioBuffer(const ProgramAudioBuffer& other);
    ProgramAudioBuffer(ProgramAudioBuffer&& other) noexcept;
    ProgramAudioBuffer& operator=(ProgramAudioBuffer other) noexcept;
    ~ProgramAudioBuffer();

    explicit operator bool() const { return slot_ != nullptr; }
    std::span<float> samples();
    std::span<const float> samples() const;
    std::size_t frames() const;
    int channels() const;
    // The samples as the encoders take them, without a copy; valid while this handle lives.
    AudioBufferView view(double sampleRate) const {
        return {sampleRate, channels(), frames(), AudioSampleFormat::float32, samples().data(), {}};
    }

private:
    friend class ProgramAudioBufferPool;
    struct Slot;
    ProgramAudioBuffer(std::shared_ptr<ProgramAudioBufferPool> pool, Slot* slot);
    void release();

    std::shared_ptr<ProgramAudioBufferPool> pool_;
    Slot* slot_ = nullptr;
};

// Buffers for one capture format, made at capture start. acquire runs on the audio thread.
class ProgramAudioBufferPool : public std::enable_shared_from_this<ProgramAudioBufferPool> {
public:
    static std::shared_ptr<ProgramAudioBufferPool> make(std::size_t count, std::size_t maxFrames,
                                                        int channels);

    // A free buffer holding frames frames, or an empty handle when every buffer is still held
    // (consumers that fall behind lose buffers, never the audio thread its time).
    ProgramAudioBuffer acquire(std::size_t frames);
    std::size_t available() const;
    std::size_t maxFrames() const { return maxFrames_; }
    int channels() const { return channels_; }

private:
    friend class ProgramAudioBuffer;
    ProgramAudioBufferPool(std::size_t count, std::size_t maxFrames, int channels);
    void giveBack(ProgramAudioBuffer::Slot* slot);

    std::size_t maxFrames_;
    int channels_;
    std::vector<std::unique_ptr<ProgramAudioBuffer::Slot>> slots_;
    mutable std::mutex lock_;  // guards free_
    std::vector<ProgramAudioBuffer::Slot*> free_;
};

struct ProgramAudioBuffer::Slot {
    std::vector<float> storage;
    std::size_t frames = 0;
    std::atomic<int> references{0};
};

}  // namespace lumetra
