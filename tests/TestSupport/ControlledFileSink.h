#pragma once

#include "Platform/Files/FileSink.h"

#include <atomic>
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

namespace lumetra::testing {

// What a ControlledFileSink does: write through; once failWith is set, put half of each write
// down and fail with that errno, as a disk that fills up does; while held, block every write
// until released, as a stalled disk does.
struct SinkControl {
    std::atomic<int> failWith{0};
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;

    void hold() {
        std::lock_guard lock(mutex);
        holding = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            holding = false;
        }
        changed.notify_all();
    }
};

class ControlledFileSink final : public FileSink {
public:
    ControlledFileSink(std::unique_ptr<FileSink> inner, std::shared_ptr<SinkControl> control)
        : inner_(std::move(inner)), control_(std::move(control)) {}

    std::expected<void, int> write(std::span<const std::uint8_t> bytes) override {
        {
            std::unique_lock lock(control_->mutex);
            control_->changed.wait(lock, [&] { return !control_->holding; });
        }
        if (const int error = control_->failWith.load()) {
            (void)inner_->write(bytes.first(bytes.size() / 2));
            return std::unexpected(error);
        }
        return inner_->write(bytes);
    }
    std::expected<std::int64_t, int> seek(std::int64_t offset, int whence) override {
        return inner_->seek(offset, whence);
    }
    std::expected<std::int64_t, int> size() override { return inner_->size(); }
    std::expected<void, int> close() override { return inner_->close(); }
    const std::filesystem::path& path() const override { return inner_->path(); }

private:
    std::unique_ptr<FileSink> inner_;
    std::shared_ptr<SinkControl> control_;
};

// A file creator whose files obey the control.
inline std::function<std::expected<std::unique_ptr<FileSink>, int>(const std::filesystem::path&)>
controlledFiles(std::shared_ptr<SinkControl> control) {
    return [control](
               const std::filesystem::path& path) -> std::expected<std::unique_ptr<FileSink>, int> {
        auto inner = FileSink::createExclusive(path);
        if (!inner) {
            return std::unexpected(inner.error());
        }
        return std::make_unique<ControlledFileSink>(std::move(*inner), control);
    };
}

}  // namespace lumetra::testing
