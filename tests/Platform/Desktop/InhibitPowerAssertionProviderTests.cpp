/*
 * Runs the power assertion provider against fake D-Bus services on a private bus, so the machine's
 * own sleep settings are not touched. Idle sleep goes to a fake logind, where holding a pipe
 * descriptor is the inhibitor; display sleep goes to a fake screen saver that hands out cookies.
 * The provider does its bus work away from the caller and posts answers to the main queue. Tests
 * therefore call drain first, to let that work finish, and then run the queue to receive the
 * answers.
 */
#include "Platform/Desktop/InhibitPowerAssertionProvider.h"

#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/ChildProgram.h"
#include "TestSupport/FakeBusService.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/PrivateBus.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace lumetra {
namespace {

using testing::FakeBusService;

// Speaks for logind on a private bus: Inhibit hands out the write end of a pipe and keeps the
// read end, which hangs up once every copy of the write end is closed.
class FakeLogind {
public:
    explicit FakeLogind(const testing::PrivateBus& bus) {
        // Registers this object as the handlers' user data, so the fake must stay at one address
        // while the service runs.
        service_.emplace(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                         "org.freedesktop.login1.Manager", vtable, this);
    }
    ~FakeLogind() {
        // The loop below walks the calls without taking the lock, which relies on the service
        // having gone first.
        service_.reset();
        for (const auto& call : calls) {
            ::close(call.kept);
        }
    }
    bool ready() const { return service_->ready(); }

    struct Call {
        std::vector<std::string> arguments;
        // Owned by the fake and closed in its destructor. A snapshot copies only the number, so a
        // test may poll it while the fake lives but must not close it.
        int kept;  // the read end
    };
    std::vector<Call> snapshot() {
        std::lock_guard guard(lock_);
        return calls;
    }
    // Waits up to two seconds for the write end to close. A timeout gives false, and POLLHUP is
    // checked because readable data would also wake the poll.
    static bool hungUp(int descriptor) {
        pollfd entry{descriptor, POLLIN, 0};
        return ::poll(&entry, 1, 2000) == 1 && (entry.revents & POLLHUP) != 0;
    }

private:
    static int inhibit(sd_bus_message* message, void* self, sd_bus_error*) {
        const char* what;
        const char* who;
        const char* why;
        const char* mode;
        // The strings belong to the message, so they are copied into the call record before the
        // handler returns.
        if (sd_bus_message_read(message, "ssss", &what, &who, &why, &mode) < 0) {
            return -EINVAL;
        }
        int ends[2];
        // Close-on-exec keeps the pipe out of programs started meanwhile; an inherited write end
        // would hold back the hang-up.
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            return -errno;
        }
        auto& fake = *static_cast<FakeLogind*>(self);
        {
            std::lock_guard guard(fake.lock_);
            // Recorded before the reply goes out, so a client that has its answer will find the
            // call in the snapshot.
            fake.calls.push_back({{what, who, why, mode}, ends[0]});
        }
        // The fake's own write end has to be closed after this, or the pipe would stay open when
        // the client lets go of its copy.
        const int result = sd_bus_reply_method_return(message, "h", ends[1]);  // sends a copy
        ::close(ends[1]);
        return result;
    }
    // Static, because sd-bus keeps using the table after registration and does not copy it.
    static constexpr sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Inhibit", "ssss", "h", inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };

    std::mutex lock_;
    std::vector<Call> calls;
    std::optional<FakeBusService> service_;
};

// Speaks for the session's screen saver: Inhibit hands out cookies, UnInhibit takes them back.
class FakeScreenSaver {
public:
    explicit FakeScreenSaver(const testing::PrivateBus& bus) {
        service_.emplace(bus, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                         "org.freedesktop.ScreenSaver", vtable, this);
    }
    ~FakeScreenSaver() {
        // Opens the gate first, since a handler still waiting there could not finish while the
        // service is taken down.
        open();
        service_.reset();
    }
    bool ready() const { return service_->ready(); }
    // Inhibit waits until the gate opens: a slow service.
    void close() {
        std::lock_guard guard(lock_);
        gateOpen_ = false;
    }
    void open() {
        {
            std::lock_guard guard(lock_);
            gateOpen_ = true;
        }
        gate_.notify_all();
    }
    std::vector<std::string> snapshot() {
        std::lock_guard guard(lock_);
        return calls_;
    }

private:
    static int inhibit(sd_bus_message* message, void* self, sd_bus_error*) {
        const char* who;
        const char* why;
        if (sd_bus_message_read(message, "ss", &who, &why) < 0)
            return -EINVAL;
        auto& fake = *static_cast<FakeScreenSaver*>(self);
        std::unique_lock guard(fake.lock_);
        // Waiting releases the lock, so open, close and snapshot still work while a request is
        // held up.
        fake.gate_.wait(guard, [&fake] { return fake.gateOpen_; });
        // Derived from the number of calls so far, UnInhibit included: the first two requests get
        // 41 and 42. The list only grows, so cookies do not repeat.
        const std::uint32_t cookie = 41 + static_cast<std::uint32_t>(fake.calls_.size());
        fake.calls_.push_back(std::string("Inhibit ") + who + " / " + why + " -> " +
                              std::to_string(cookie));
        return sd_bus_reply_method_return(message, "u", cookie);
    }
    static int unInhibit(sd_bus_message* message, void* self, sd_bus_error*) {
        std::uint32_t cookie = 0;
        if (sd_bus_message_read(message, "u", &cookie) < 0)
            return -EINVAL;
        auto& fake = *static_cast<FakeScreenSaver*>(self);
        {
            std::lock_guard guard(fake.lock_);
            fake.calls_.push_back("UnInhibit " + std::to_string(cookie));
        }
        return sd_bus_reply_method_return(message, "");
    }
    static constexpr sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Inhibit", "ss", "u", inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("UnInhibit", "u", "", unInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };

    std::mutex lock_;
    std::condition_variable gate_;
    bool gateOpen_ = true;
    std::vector<std::string> calls_;
    std::optional<FakeBusService> service_;
};

TEST(InhibitPowerAssertionProviderWithScreenSaver,
     DisplaySleepIsACookieGivenBackOnReleaseAndClose) {
    testing::PrivateBus session;
    if (!session.ready()) {
        GTEST_SKIP() << "dbus-daemon could not start a private bus";
    }
    FakeScreenSaver screenSaver(session);
    ASSERT_TRUE(screenSaver.ready());
    ManualMainQueue queue;
    {
        // Only the session bus is given here, as display sleep is the screen saver's business.
        InhibitPowerAssertionProvider provider(queue, std::nullopt, session.address());
        std::vector<std::optional<PowerAssertionProvider::AssertionID>> answers;
        for (int i = 0; i < 2; ++i) {
            provider.create(PowerAssertionProvider::Kind::preventDisplaySleep,
                            "LUMETRA live output", [&](auto id) { answers.push_back(id); });
        }
        provider.drain();
        queue.runUntilIdle();
        ASSERT_EQ(answers.size(), 2u);
        ASSERT_TRUE(answers[0] && answers[1]);
        // Releases the first assertion only, so cookie 42 is left for the provider's destructor.
        provider.release(*answers[0]);
        provider.drain();
    }
    EXPECT_EQ(screenSaver.snapshot(),
              (std::vector<std::string>{"Inhibit LUMETRA / LUMETRA live output -> 41",
                                        "Inhibit LUMETRA / LUMETRA live output -> 42",
                                        "UnInhibit 41", "UnInhibit 42"}))
        << "released, then the rest when the provider closes";
}

TEST(InhibitPowerAssertionProviderWithScreenSaver, ASlowServiceNeverHoldsUpTheMainQueue) {
    testing::PrivateBus session;
    if (!session.ready()) {
        GTEST_SKIP() << "dbus-daemon could not start a private bus";
    }
    FakeScreenSaver screenSaver(session);
    ASSERT_TRUE(screenSaver.ready());
    // Shut before the request is made, so that the handler is sure to block.
    screenSaver.close();
    ManualMainQueue queue;
    InhibitPowerAssertionProvider provider(queue, std::nullopt, session.address());
    std::vector<std::optional<PowerAssertionProvider::AssertionID>> answers;
    provider.create(PowerAssertionProvider::Kind::preventDisplaySleep, "LUMETRA live output",
                    [&](auto id) { answers.push_back(id); });
    // The service has not answered: the call returned and the main queue still runs.
    bool ran = false;
    queue.post([&ran] { ran = true; });
    queue.runUntilIdle();
    EXPECT_TRUE(ran);
    // No answer yet, and no refusal either: the request is simply pending.
    EXPECT_TRUE(answers.empty());
    // The gate must open before drain, which would otherwise wait for a reply that cannot come.
    screenSaver.open();
    provider.drain();
    queue.runUntilIdle();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].has_value()) << "the late answer still grants";
}

// A private bus with the fake logind on it.
class InhibitPowerAssertionProviderWithLogind : public ::testing::Test {
protected:
    void SetUp() override {
        if (!bus.ready()) {
            // A skip in SetUp also keeps the test body from running, so the bodies can use logind
            // without checking it.
            GTEST_SKIP() << "dbus-daemon could not start a private bus";
        }
        logind.emplace(bus);
        ASSERT_TRUE(logind->ready());
    }

    testing::PrivateBus bus;
    // Optional because it can be built only once the bus is known to be ready; declared after the
    // bus so that it is destroyed first.
    std::optional<FakeLogind> logind;
    ManualMainQueue queue;
};

TEST_F(InhibitPowerAssertionProviderWithLogind, IdleSleepIsLogindsInhibitorHeldUntilReleased) {
    InhibitPowerAssertionProvider provider(queue, bus.address());

    std::vector<std::optional<PowerAssertionProvider::AssertionID>> answers;
    provider.create(PowerAssertionProvider::Kind::preventUserIdleSystemSleep, "LUMETRA live output",
                    [&](auto id) { answers.push_back(id); });
    provider.drain();
    // The bus work is done by now, but the callback waits for the main queue to run.
    EXPECT_TRUE(answers.empty()) << "answers come on the main queue";
    queue.runUntilIdle();
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0].has_value());

    const auto calls = logind->snapshot();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arguments,
              (std::vector<std::string>{"idle:sleep", "LUMETRA", "LUMETRA live output", "block"}));
    pollfd entry{calls[0].kept, POLLIN, 0};
    // A zero timeout just looks: no event means that some copy of the write end is still open.
    EXPECT_EQ(::poll(&entry, 1, 0), 0) << "held: logind's end stays open";

    provider.release(*answers[0]);
    provider.drain();
    EXPECT_TRUE(FakeLogind::hungUp(calls[0].kept));
}

TEST_F(InhibitPowerAssertionProviderWithLogind, ClosingTheProviderEndsItsInhibitors) {
    {
        InhibitPowerAssertionProvider provider(queue, bus.address());
        // The answer is ignored and nothing is released, so only the destructor can end this
        // inhibitor.
        provider.create(PowerAssertionProvider::Kind::preventUserIdleSystemSleep, "x", [](auto) {});
        provider.drain();
    }
    const auto calls = logind->snapshot();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(FakeLogind::hungUp(calls[0].kept));
}

TEST_F(InhibitPowerAssertionProviderWithLogind, AKilledProcessGivesItsInhibitorBack) {
    testing::TempDir output;
    testing::ChildProgram child(testing::testChildPath(), {"power-inhibit", bus.address()},
                                output.path());
    ASSERT_TRUE(child.started());
    // Polls for a full line for about five seconds at most (500 rounds of 10 ms), so a child that
    // fails to start properly cannot hang the test.
    for (int i = 0; i < 500 && child.output().find('\n') == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(child.output(), "held\n") << child.errors();
    const auto calls = logind->snapshot();
    ASSERT_EQ(calls.size(), 1u);
    pollfd entry{calls[0].kept, POLLIN, 0};
    EXPECT_EQ(::poll(&entry, 1, 0), 0) << "held while the process lives";
    // SIGKILL cannot be caught, so no destructor or handler runs in the child and the descriptor
    // is closed by process exit alone.
    child.kill(SIGKILL);
    EXPECT_TRUE(FakeLogind::hungUp(calls[0].kept)) << "the kernel closed the descriptor";
}

TEST(InhibitPowerAssertionProvider, WithoutABusTheRequestIsRefused) {
    testing::TempDir folder;
    ManualMainQueue queue;
    // The address names a socket inside a fresh temporary folder, where nothing listens.
    InhibitPowerAssertionProvider provider(queue, "unix:path=" + (folder / "missing").string());
    testing::LogCapture log;
    std::vector<std::optional<PowerAssertionProvider::AssertionID>> answers;
    for (int i = 0; i < 3; ++i) {
        provider.create(PowerAssertionProvider::Kind::preventUserIdleSystemSleep, "x",
                        [&](auto id) { answers.push_back(id); });
    }
    provider.drain();
    queue.runUntilIdle();
    // Each of the three requests gets its own empty answer; only the log message is limited to
    // one.
    EXPECT_EQ(answers,
              (std::vector<std::optional<PowerAssertionProvider::AssertionID>>(3, std::nullopt)));
    EXPECT_EQ(log.count(LogCategory::diagnostics, "[Power] no system bus"), 1u)
        << "once while the bus stays away";
}

}  // namespace
}  // namespace lumetra
