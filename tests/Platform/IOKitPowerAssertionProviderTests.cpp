/*
 * Checks that a request to keep the system awake becomes an Inhibit call on a private D-Bus, and
 * that releasing the assertion or destroying the provider closes the descriptor that call
 * returned. A fake service answers on its own thread and records what it was sent, while the test
 * thread drains the provider and runs the main queue by hand to receive the answers. The
 * descriptor is a pipe's write end, so the read end kept by the fake shows whether it is still
 * held. The last case has no bus to reach and expects refusals.
 */
#include "Platform/IOKitPowerAssertionProvider.h"

#include "Platform/ManualMainQueue.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/PrivateBus.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace lumetra {
namespace {

// Speaks for logind on a private bus: Inhibit hands out the write end of a pipe and keeps the
// read end, which hangs up once every copy of the write end is closed.
class FakeLogind {
public:
    explicit FakeLogind(const testing::PrivateBus& bus)
        : bus_(bus.connect("org.freedesktop.login1")) {
        // Either failure returns before the thread starts, which is what ready() reports and the
        // fixture asserts on.
        if (bus_ == nullptr ||
            sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/login1",
                                     "org.freedesktop.login1.Manager", vtable, this) < 0) {
            return;
        }
        // Started in the constructor's body, when lock_ and calls, declared after thread_, already
        // exist for the handler to use.
        thread_ = std::thread([this] {
            while (!stop_) {
                // A positive result means something was processed and more may be waiting, so the
                // queue is emptied before the wait. The wait is 20'000 microseconds, so an idle
                // loop looks at stop_ again after about 20 ms.
                while (sd_bus_process(bus_, nullptr) > 0) {
                }
                sd_bus_wait(bus_, 20'000);
            }
        });
    }
    ~FakeLogind() {
        // The thread must have ended before the bus is closed and calls is read without the lock,
        // since it uses both.
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        sd_bus_flush_close_unref(bus_);
        for (const auto& call : calls) {
            ::close(call.kept);
        }
    }
    bool ready() const { return thread_.joinable(); }

    struct Call {
        std::vector<std::string> arguments;
        int kept;  // the read end
    };
    std::vector<Call> snapshot() {
        // Inhibit calls arrive on the bus thread, so the list is copied under the lock. The copied
        // descriptors still belong to this object and are closed by its destructor.
        std::lock_guard guard(lock_);
        return calls;
    }
    static bool hungUp(int descriptor) {
        // poll reports POLLHUP without being asked for it. The two seconds allow for a close that
        // is still on its way.
        pollfd entry{descriptor, POLLIN, 0};
        return ::poll(&entry, 1, 2000) == 1 && (entry.revents & POLLHUP) != 0;
    }

private:
    static int inhibit(sd_bus_message* message, void* self, sd_bus_error*) {
        const char* what;
        const char* who;
        const char* why;
        const char* mode;
        if (sd_bus_message_read(message, "ssss", &what, &who, &why, &mode) < 0) {
            return -EINVAL;
        }
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            return -errno;
        }
        auto& fake = *static_cast<FakeLogind*>(self);
        {
            std::lock_guard guard(fake.lock_);
            // The strings read above point into the message, so they are copied here, before the
            // handler returns.
            fake.calls.push_back({{what, who, why, mode}, ends[0]});
        }
        const int result = sd_bus_reply_method_return(message, "h", ends[1]);  // sends a copy
        ::close(ends[1]);
        return result;
    }
    static constexpr sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Inhibit", "ssss", "h", inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };

    sd_bus* bus_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex lock_;
    std::vector<Call> calls;
};

// A private bus with the fake logind on it.
class IOKitPowerAssertionProviderWithLogind : public ::testing::Test {
protected:
    void SetUp() override {
        if (!bus.ready()) {
            GTEST_SKIP() << "dbus-daemon could not start a private bus";
        }
        logind.emplace(bus);
        ASSERT_TRUE(logind->ready());
    }

    // Declared before logind, so the bus outlives the fake service connected to it.
    testing::PrivateBus bus;
    std::optional<FakeLogind> logind;
    ManualMainQueue queue;
};

TEST_F(IOKitPowerAssertionProviderWithLogind, IdleSleepIsLogindsInhibitorHeldUntilReleased) {
    IOKitPowerAssertionProvider provider(queue, bus.address());

    std::vector<std::optional<PowerAssertionProvider::AssertionID>> answers;
    provider.create(PowerAssertionProvider::Kind::preventUserIdleSystemSleep, "LUMETRA live output",
                    [&](auto id) { answers.push_back(id); });
    provider.drain();
    EXPECT_TRUE(answers.empty()) << "answers come on the main queue";
    queue.runUntilIdle();
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0].has_value());

    const auto calls = logind->snapshot();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arguments,
              (std::vector<std::string>{"idle:sleep", "LUMETRA", "LUMETRA live output", "block"}));
    // A zero timeout only looks: 0 means neither data nor a hang-up, so a write end is still open.
    pollfd entry{calls[0].kept, POLLIN, 0};
    EXPECT_EQ(::poll(&entry, 1, 0), 0) << "held: logind's end stays open";

    provider.release(*answers[0]);
    provider.drain();
    EXPECT_TRUE(FakeLogind::hungUp(calls[0].kept));
}

TEST_F(IOKitPowerAssertionProviderWithLogind, ClosingTheProviderEndsItsInhibitors) {
    {
        IOKitPowerAssertionProvider provider(queue, bus.address());
        provider.create(PowerAssertionProvider::Kind::preventUserIdleSystemSleep, "x", [](auto) {});
        provider.drain();
    }
    const auto calls = logind->snapshot();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(FakeLogind::hungUp(calls[0].kept));
}

TEST(IOKitPowerAssertionProvider, WithoutABusTheRequestIsRefused) {
    testing::TempDir folder;
    ManualMainQueue queue;
    IOKitPowerAssertionProvider provider(queue, "unix:path=" + (folder / "missing").string());
    testing::LogCapture log;
    std::vector<std::optional<PowerAssertionProvider::AssertionID>> answers;
    for (int i = 0; i < 3; ++i) {
        provider.create(PowerAssertionProvider::Kind::preventUserIdleSystemSleep, "x",
                        [&](auto id) { answers.push_back(id); });
    }
    provider.drain();
    queue.runUntilIdle();
    EXPECT_EQ(answers,
              (std::vector<std::optional<PowerAssertionProvider::AssertionID>>(3, std::nullopt)));
    // Three requests are refused, each with its own empty answer, but one log line covers them.
    EXPECT_EQ(log.count(LogCategory::diagnostics, "[Power] no system bus"), 1u)
        << "once while the bus stays away";
}

}  // namespace
}  // namespace lumetra
