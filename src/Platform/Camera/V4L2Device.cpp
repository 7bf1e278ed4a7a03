/*
 * Wraps the V4L2 ioctls of one open video node in calls that return a value or the errno. The
 * opener opens the node without blocking and hands the descriptor to a device object, which owns
 * it together with the buffer mappings. To capture, a caller sets the format, requests buffers,
 * maps and queues them, and turns the stream on. After that it polls the descriptor, dequeues a
 * filled buffer, reads it and queues it again.
 */
#include "Platform/Camera/V4L2Device.h"

#include <linux/videodev2.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace lumetra {

std::string V4L2Error::description() const {
    return std::strerror(code);
}

namespace {

// A signal can interrupt an ioctl before it is done; the call is then repeated, so callers never
// see EINTR.
template <typename T>
int xioctl(int fd, unsigned long request, T* argument) {
    int result;
    do {
        result = ::ioctl(fd, request, argument);
    } while (result == -1 && errno == EINTR);
    return result;
}

// Reads errno, so it must be called before any other system or library call can change it.
V4L2Error lastError() {
    return V4L2Error{errno};
}

class SystemV4L2Device final : public V4L2Device {
public:
    explicit SystemV4L2Device(int fd) : fd_(fd) {}
    // A mapping outlives close and keeps the device file in use, so the mappings have to go as
    // well as the descriptor.
    ~SystemV4L2Device() override {
        unmapAll();
        ::close(fd_);
    }

    V4L2Result<V4L2Capability> queryCapability() override {
        v4l2_capability cap{};
        if (xioctl(fd_, VIDIOC_QUERYCAP, &cap) == -1) {
            return std::unexpected(lastError());
        }
        // capabilities describes the whole physical device, device_caps just this node. Without
        // the choice, a metadata node of a camera would seem to capture video because its sibling
        // does.
        std::uint32_t caps =
            (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
        V4L2Capability result;
        result.driver = reinterpret_cast<const char*>(cap.driver);
        result.card = reinterpret_cast<const char*>(cap.card);
        result.busInfo = reinterpret_cast<const char*>(cap.bus_info);
        result.videoCapture = (caps & V4L2_CAP_VIDEO_CAPTURE) != 0;
        result.streaming = (caps & V4L2_CAP_STREAMING) != 0;
        return result;
    }

    V4L2Result<std::vector<std::uint32_t>> enumerateFormats() override {
        std::vector<std::uint32_t> formats;
        for (std::uint32_t i = 0;; ++i) {
            v4l2_fmtdesc desc{};
            desc.index = i;
            desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            if (xioctl(fd_, VIDIOC_ENUM_FMT, &desc) == -1) {
                // The driver answers EINVAL for the first index past the end, so this is the
                // normal way out. At index 0 it gives an empty list, not an error.
                if (errno == EINVAL) {
                    return formats;
                }
                return std::unexpected(lastError());
            }
            formats.push_back(desc.pixelformat);
        }
    }

    V4L2Result<std::vector<V4L2FrameSize>> enumerateFrameSizes(std::uint32_t pixelFormat) override {
        std::vector<V4L2FrameSize> sizes;
        for (std::uint32_t i = 0;; ++i) {
            v4l2_frmsizeenum size{};
            size.index = i;
            size.pixel_format = pixelFormat;
            if (xioctl(fd_, VIDIOC_ENUM_FRAMESIZES, &size) == -1) {
                if (errno == EINVAL) {
                    return sizes;
                }
                return std::unexpected(lastError());
            }
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                sizes.push_back({false, size.discrete.width, size.discrete.height});
                continue;
            }
            const auto& s = size.stepwise;
            // One entry stands for a whole range: both limits and the step between sizes. The
            // caller has to expand it.
            sizes.push_back({true, s.min_width, s.min_height, s.max_width, s.max_height,
                             s.step_width, s.step_height});
            return sizes;  // a stepwise size is the only entry
        }
    }

    // Intervals are seconds per frame, not rates: 1/30 means 30 frames a second, and the shortest
    // interval is the highest rate.
    V4L2Result<std::vector<V4L2FrameInterval>> enumerateFrameIntervals(
        std::uint32_t pixelFormat, std::uint32_t width, std::uint32_t height) override {
        std::vector<V4L2FrameInterval> intervals;
        for (std::uint32_t i = 0;; ++i) {
            v4l2_frmivalenum interval{};
            interval.index = i;
            interval.pixel_format = pixelFormat;
            interval.width = width;
            interval.height = height;
            if (xioctl(fd_, VIDIOC_ENUM_FRAMEINTERVALS, &interval) == -1) {
                if (errno == EINVAL) {
                    return intervals;
                }
                return std::unexpected(lastError());
            }
            if (interval.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
                V4L2Fraction f{interval.discrete.numerator, interval.discrete.denominator};
                // A discrete interval fills both limits, so 1/30 is stored as 1/30 to 1/30 and the
                // reader needs no special case.
                intervals.push_back({false, f, f});
                continue;
            }
            const auto& s = interval.stepwise;
            // A stepwise or continuous range is one entry, as with sizes; its step is not passed
            // on.
            intervals.push_back(
                {true, {s.min.numerator, s.min.denominator}, {s.max.numerator, s.max.denominator}});
            return intervals;
        }
    }

    // The driver may change the size, and even the pixel format, to something it supports and
    // still report success. Callers must go on with the returned values, including the line
    // length, not with those they asked for.
    V4L2Result<V4L2PixFormat> setFormat(std::uint32_t pixelFormat, std::uint32_t width,
                                        std::uint32_t height) override {
        v4l2_format format{};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        format.fmt.pix.pixelformat = pixelFormat;
        format.fmt.pix.width = width;
        format.fmt.pix.height = height;
        format.fmt.pix.field = V4L2_FIELD_ANY;
        if (xioctl(fd_, VIDIOC_S_FMT, &format) == -1) {
            return std::unexpected(lastError());
        }
        return pix(format);
    }

    V4L2Result<V4L2PixFormat> getFormat() override {
        v4l2_format format{};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(fd_, VIDIOC_G_FMT, &format) == -1) {
            return std::unexpected(lastError());
        }
        return pix(format);
    }

    // Success means that the request was accepted; the driver may settle on another interval,
    // which it writes into parm.
    V4L2Result<void> setFrameInterval(V4L2Fraction timePerFrame) override {
        v4l2_streamparm parm{};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        parm.parm.capture.timeperframe = {timePerFrame.numerator, timePerFrame.denominator};
        if (xioctl(fd_, VIDIOC_S_PARM, &parm) == -1) {
            return std::unexpected(lastError());
        }
        return {};
    }

    V4L2Result<std::uint32_t> requestBuffers(std::uint32_t count) override {
        // Comes before the request because a driver may refuse to free buffers that are still
        // mapped. Spans handed out by mapBuffer are invalid from here on, even if the request then
        // fails.
        unmapAll();
        v4l2_requestbuffers request{};
        request.count = count;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        if (xioctl(fd_, VIDIOC_REQBUFS, &request) == -1) {
            return std::unexpected(lastError());
        }
        // The driver may grant another number than asked for, so the table follows its answer: ask
        // for 4, get 2, and only indexes 0 and 1 can be mapped. A count of 0 frees the buffers.
        mappings_.assign(request.count, {});
        return request.count;
    }

    // Maps a buffer at the first call and returns the same span afterwards. The span belongs to
    // this object and lasts until the next requestBuffers or destruction. After a failure the
    // entry stays empty, so a later call tries again.
    V4L2Result<std::span<const std::uint8_t>> mapBuffer(std::uint32_t index) override {
        if (index >= mappings_.size()) {
            return std::unexpected(V4L2Error{EINVAL});
        }
        if (!mappings_[index].empty()) {
            return mappings_[index];
        }
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = index;
        if (xioctl(fd_, VIDIOC_QUERYBUF, &buffer) == -1) {
            return std::unexpected(lastError());
        }
        // Read only: the driver fills the buffer, and a write through this mapping would fault.
        void* address = ::mmap(nullptr, buffer.length, PROT_READ, MAP_SHARED, fd_, buffer.m.offset);
        if (address == MAP_FAILED) {
            return std::unexpected(lastError());
        }
        mappings_[index] = {static_cast<const std::uint8_t*>(address), buffer.length};
        return mappings_[index];
    }

    // Gives the buffer back to the driver, which may overwrite it from now on; its bytes must have
    // been read or copied before.
    V4L2Result<void> queueBuffer(std::uint32_t index) override {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = index;
        if (xioctl(fd_, VIDIOC_QBUF, &buffer) == -1) {
            return std::unexpected(lastError());
        }
        return {};
    }

    V4L2Result<std::optional<V4L2DequeuedBuffer>> dequeueBuffer() override {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (xioctl(fd_, VIDIOC_DQBUF, &buffer) == -1) {
            // The descriptor does not block, so EAGAIN means that no frame is ready yet. That is
            // an empty optional, not an error.
            if (errno == EAGAIN) {
                return std::optional<V4L2DequeuedBuffer>{};
            }
            return std::unexpected(lastError());
        }
        V4L2DequeuedBuffer result;
        result.index = buffer.index;
        result.bytesUsed = buffer.bytesused;
        result.sequence = buffer.sequence;
        // A flagged buffer holds damaged data but has still left the driver's queue, so it must be
        // queued again like a good one.
        result.error = (buffer.flags & V4L2_BUF_FLAG_ERROR) != 0;
        // The timestamp can be compared with the monotonic clock only when this is true.
        result.monotonicTimestamp =
            (buffer.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
        // Seconds with a fraction: 12 s and 500000 µs give 12.5.
        result.timestamp = double(buffer.timestamp.tv_sec) + double(buffer.timestamp.tv_usec) / 1e6;
        return result;
    }

    V4L2Result<void> streamOn() override { return stream(VIDIOC_STREAMON); }
    // Stopping also takes every buffer out of the driver's queues, so they must be queued again
    // before the next start.
    V4L2Result<void> streamOff() override { return stream(VIDIOC_STREAMOFF); }
    int pollDescriptor() const override { return fd_; }

    // A disabled control is still a success, marked by the last field, while an unknown ID is an
    // error.
    V4L2Result<V4L2ControlInfo> queryControl(std::uint32_t id) override {
        v4l2_queryctrl query{};
        query.id = id;
        if (xioctl(fd_, VIDIOC_QUERYCTRL, &query) == -1) {
            return std::unexpected(lastError());
        }
        return V4L2ControlInfo{query.id,
                               query.type,
                               query.minimum,
                               query.maximum,
                               query.step,
                               query.default_value,
                               (query.flags & V4L2_CTRL_FLAG_DISABLED) != 0};
    }
    // Tells only whether the item exists. Menus may have gaps, so an error for one index does not
    // mean that higher ones are absent.
    V4L2Result<void> queryMenu(std::uint32_t id, std::uint32_t index) override {
        v4l2_querymenu menu{};
        menu.id = id;
        menu.index = index;
        if (xioctl(fd_, VIDIOC_QUERYMENU, &menu) == -1) {
            return std::unexpected(lastError());
        }
        return {};
    }
    V4L2Result<std::int32_t> getControl(std::uint32_t id) override {
        v4l2_control control{};
        control.id = id;
        if (xioctl(fd_, VIDIOC_G_CTRL, &control) == -1) {
            return std::unexpected(lastError());
        }
        return control.value;
    }
    // A driver may clamp a value outside the control's range instead of refusing it; getControl
    // tells what is in force.
    V4L2Result<void> setControl(std::uint32_t id, std::int32_t value) override {
        v4l2_control control{};
        control.id = id;
        control.value = value;
        if (xioctl(fd_, VIDIOC_S_CTRL, &control) == -1) {
            return std::unexpected(lastError());
        }
        return {};
    }

private:
    static V4L2PixFormat pix(const v4l2_format& format) {
        const auto& p = format.fmt.pix;
        return {p.pixelformat, p.width, p.height, p.bytesperline, p.sizeimage};
    }

    // Both stream requests take a pointer to the buffer type, not the type itself.
    V4L2Result<void> stream(unsigned long request) {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(fd_, request, &type) == -1) {
            return std::unexpected(lastError());
        }
        return {};
    }

    // Entries never mapped are empty spans and are skipped. Clearing the table makes mapBuffer
    // answer EINVAL until buffers are requested again.
    void unmapAll() {
        for (auto& mapping : mappings_) {
            if (!mapping.empty()) {
                ::munmap(const_cast<std::uint8_t*>(mapping.data()), mapping.size());
            }
        }
        mappings_.clear();
    }

    int fd_;
    // One entry for each granted buffer, by the driver's index; empty until mapBuffer has mapped
    // it.
    std::vector<std::span<const std::uint8_t>> mappings_;
};

class SystemV4L2DeviceOpener final : public V4L2DeviceOpener {
public:
    V4L2Result<std::unique_ptr<V4L2Device>> open(const std::string& devicePath) override {
        int fd;
        do {
            // dequeueBuffer depends on O_NONBLOCK: without it, the call would wait for a frame and
            // hold up the thread. O_CLOEXEC keeps the camera from staying open in child processes.
            fd = ::open(devicePath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        } while (fd == -1 && errno == EINTR);
        if (fd == -1) {
            return std::unexpected(lastError());
        }
        return std::unique_ptr<V4L2Device>(new SystemV4L2Device(fd));
    }
};

}  // namespace

std::shared_ptr<V4L2DeviceOpener> V4L2DeviceOpener::system() {
    // Made at the first call, which the language makes thread safe, and shared by all callers; the
    // opener has no state of its own.
    static auto opener = std::make_shared<SystemV4L2DeviceOpener>();
    return opener;
}

}  // namespace lumetra
