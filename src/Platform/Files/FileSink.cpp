/*
 * Implements FileSink over a descriptor that the object owns. createExclusive opens the file and
 * hands the descriptor to the sink, whose destructor closes it if the caller has not. After close
 * the descriptor is -1, which later calls test or pass on to the kernel to be refused.
 */
#include "Platform/Files/FileSink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace lumetra {

namespace {

class DescriptorFileSink final : public FileSink {
public:
    DescriptorFileSink(int descriptor, std::filesystem::path path)
        : descriptor_(descriptor), path_(std::move(path)) {}
    // The result of close is dropped here, so a caller that must know of a late write error calls
    // close itself first.
    ~DescriptorFileSink() override { close(); }

    std::expected<void, int> write(std::span<const std::uint8_t> bytes) override {
        while (!bytes.empty()) {
            const ssize_t written = ::write(descriptor_, bytes.data(), bytes.size());
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return std::unexpected(errno);
            }
            // Steps past what the kernel took: of 10 bytes with 4 written, the last 6 go round
            // again. An empty span succeeds without a system call.
            bytes = bytes.subspan(std::size_t(written));
        }
        return {};
    }

    std::expected<std::int64_t, int> seek(std::int64_t offset, int whence) override {
        const off_t at = ::lseek(descriptor_, off_t(offset), whence);
        if (at < 0) {
            return std::unexpected(errno);
        }
        return std::int64_t(at);
    }

    std::expected<std::int64_t, int> size() override {
        struct stat status {};
        if (::fstat(descriptor_, &status) != 0) {
            return std::unexpected(errno);
        }
        return std::int64_t(status.st_size);
    }

    std::expected<void, int> close() override {
        if (descriptor_ < 0) {
            return {};
        }
        // The descriptor is gone whatever close says; EINTR is not retried on Linux.
        const int closed = ::close(descriptor_);
        descriptor_ = -1;
        // An interrupted close counts as success.
        if (closed != 0 && errno != EINTR) {
            return std::unexpected(errno);
        }
        return {};
    }

    const std::filesystem::path& path() const override { return path_; }

private:
    int descriptor_;
    std::filesystem::path path_;
};

}  // namespace

std::expected<std::unique_ptr<FileSink>, int> FileSink::createExclusive(
    const std::filesystem::path& path) {
    int descriptor = -1;
    do {
        descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        return std::unexpected(errno);
    }
    return std::make_unique<DescriptorFileSink>(descriptor, path);
}

}  // namespace lumetra
