/*
 * Checks small helpers that do not depend on one another: time and text forms, random bytes, a
 * serial queue, signals, locked state and the log. Text helpers are tried with accepted and
 * refused inputs, the concurrent ones with real threads. The queue cases rely on sync running
 * behind everything queued before it, which lets them read results without a lock. The case that
 * could deadlock the log runs in a child process with a time limit, so a hang fails one test
 * instead of stopping the run.
 */
#include "Concurrency/LockedState.h"
#include "Platform/Text/Base64.h"
#include "Platform/Text/ISO8601.h"
#include "Platform/Text/JSONNesting.h"
#include "Platform/Runtime/Log.h"
#include "Platform/Crypto/SecureRandom.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Platform/Runtime/WorkerNiceness.h"
#include "Platform/Runtime/Signal.h"
#include "Platform/Text/UUID.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <cerrno>
#include <thread>
#include <utility>
#include <sys/wait.h>

#include <set>

namespace lumetra {
namespace {

using namespace std::chrono;

TEST(ISO8601, FormatsWholeSecondUTCAndParsesTheForms) {
    // 999 ms past the second, so rounding instead of cutting would show as 10:15:01.
    const auto time = sys_days(year(2025) / 3 / 1) + hours(10) + minutes(15) + milliseconds(999);
    EXPECT_EQ(formatISO8601(time), "2025-03-01T10:15:00Z");
    EXPECT_EQ(formatISO8601Milliseconds(time), "2025-03-01T10:15:00.999Z");
    EXPECT_EQ(formatISO8601Basic(time), "20250301T101500Z");

    const auto whole = sys_days(year(2025) / 3 / 1) + hours(10) + minutes(15);
    struct Case {
        const char* text;
        std::optional<system_clock::time_point> expected;
    };
    // The offsets are taken off to reach UTC: 12:15 at +02:00 and 05:15 at -0500 are both 10:15Z.
    const Case cases[] = {
        {"2025-03-01T10:15:00Z", whole},
        {"2025-03-01T10:15:00.999Z", time},
        {"2025-03-01T12:15:00+02:00", whole},
        {"2025-03-01T05:15:00-0500", whole},
        {"20250301T101500Z", whole},
        {"2025-03-01T10:15:00", std::nullopt},   // no zone
        {"2025-02-30T10:15:00Z", std::nullopt},  // no such day
        {"2025-03-01 10:15:00Z", std::nullopt},
        {"2025-03-01T10:15:00Zjunk", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseISO8601(c.text), c.expected) << c.text;
    }
}

TEST(JSONNesting, CountsOpenObjectsAndArraysOutsideStrings) {
    // Opens the given number of levels, objects and arrays in turn: nested(3) is {"k":[{"k":1}]}.
    auto nested = [](std::size_t levels, const std::string& inner = "") {
        std::string text;
        for (std::size_t i = 0; i < levels; ++i) {
            text += i % 2 == 0 ? R"({"k":)" : "[";
        }
        text += inner.empty() ? "1" : inner;
        // The test comes before the decrement, so the body sees levels - 1 down to 0 and the
        // unsigned index is never used after wrapping.
        for (std::size_t i = levels; i-- > 0;) {
            text += i % 2 == 0 ? "}" : "]";
        }
        return text;
    };
    struct Case {
        std::string text;
        bool tooDeep;
    };
    // 128 levels pass and 129 do not. In the string case 127 levels are open, and if the escaped
    // quote ended the string, the four braces after it would make 131. The 300 stray closers must
    // not take the count below zero, where an unsigned one would wrap to a huge depth.
    const std::vector<Case> cases{
        {nested(128), false},
        {nested(129), true},
        {"[]" + std::string(500, ' ') + nested(128) + nested(128), false},  // siblings add nothing
        {nested(127, R"("[[[[\"{{{{")"), false},                            // brackets in strings
        {std::string(129, '['), true},                                      // cut off
        {std::string(300, ']') + nested(128), false},                       // stray closers
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.text.substr(0, 60));
        EXPECT_EQ(exceedsJSONNesting(entry.text), entry.tooDeep);
    }
}

TEST(UUID, RandomIsVersion4AndRoundTrips) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        UUID id = UUID::random();
        const auto text = id.string();
        ASSERT_EQ(text.size(), 36u);
        // Character 14 is the version digit. Character 19 starts with the variant bits 10, which
        // leaves 8, 9, A or B.
        EXPECT_EQ(text[14], '4');
        EXPECT_TRUE(text[19] == '8' || text[19] == '9' || text[19] == 'A' || text[19] == 'B');
        EXPECT_EQ(UUID::parse(text), id);
        EXPECT_EQ(UUID::parse(id.lowercaseString()), id);
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 100u);
    // One digit short, a wrong separator, and a letter that is not a hex digit.
    EXPECT_FALSE(UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5"));
    EXPECT_FALSE(UUID::parse("E621E1F8+C36C-495A-93FC-0C247A3E6E5F"));
    EXPECT_FALSE(UUID::parse("G621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
}

TEST(Base64, StandardAndURLForms) {
    const std::string text = "any carnal pleas";
    // Lengths 0 to 16 cover each remainder of a division by 3, and with it each amount of padding.
    for (std::size_t n = 0; n <= text.size(); ++n) {
        std::vector<std::uint8_t> bytes(text.begin(), text.begin() + static_cast<long>(n));
        EXPECT_EQ(base64Decode(base64Encode(bytes)), bytes);
        EXPECT_EQ(base64URLDecode(base64URLEncode(bytes)), bytes);
    }
    // These 24 bits split into the six-bit values 62, 63, 62, 63, the two digits in which the
    // standard and URL alphabets differ.
    const std::vector<std::uint8_t> high{0xFB, 0xFF, 0xBF};
    EXPECT_EQ(base64Encode(high), "+/+/");
    EXPECT_EQ(base64URLEncode(high), "-_-_");
    EXPECT_EQ(base64Encode(std::vector<std::uint8_t>{'a'}), "YQ==");
    // One padding sign too few, then a character outside the alphabet.
    EXPECT_FALSE(base64Decode("YQ="));
    EXPECT_FALSE(base64Decode("Y!=="));
}

TEST(SecureRandom, FillsTheWholeBuffer) {
    std::vector<std::uint8_t> bytes(4096, 0);
    ASSERT_TRUE(fillSecureRandom(bytes));
    // About 4096 / 256 = 16 random bytes are zero by chance, so the bound leaves wide room, yet
    // 196 or more bytes left unfilled would break it.
    EXPECT_GT(std::count_if(bytes.begin(), bytes.end(), [](auto b) { return b != 0; }), 3900);
    EXPECT_NE(secureRandomBytes(32), secureRandomBytes(32));
}

TEST(SerialQueue, RunsInOrderOnANamedThread) {
    SerialQueue queue("com.korrin.lumetra.shader-prewarm");
    std::vector<int> order;
    std::string threadName;
    for (int i = 0; i < 100; ++i) {
        queue.async([&order, i] { order.push_back(i); });
    }
    // Returns only after the 100 tasks before it and its own work have run, so order and
    // threadName can be read below without a lock.
    queue.sync([&] {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        threadName = name;
        EXPECT_TRUE(queue.isCurrentThread());
    });
    EXPECT_EQ(order.size(), 100u);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_EQ(threadName, "shader-prewarm");
    EXPECT_EQ(queue.sync([] { return 7; }), 7);
}

TEST(SerialQueue, ThreadNamesFitTheKernelLimit) {
    EXPECT_EQ(SerialQueue::threadName("lumetra.http"), "lumetra.http");
    EXPECT_EQ(SerialQueue::threadName("lumetra.osc.ingest"), "osc.ingest");
    // Exactly 15 characters, the most the kernel keeps besides the closing zero; the next name is
    // longer and gets cut there.
    EXPECT_EQ(SerialQueue::threadName("dev.korrin.lumetra.rotatinglogfile"), "rotatinglogfile");
    EXPECT_EQ(SerialQueue::threadName("com.lumetra.camera-thumbnail-render"), "camera-thumbnai");
}

TEST(SerialQueue, ANicenessHoldsForTheQueueAndTheThreadsItStarts) {
    SerialQueue queue("lumetra.test");
    const auto niceness = [] {
        errno = 0;
        // 0 means the caller, and on Linux the nice value belongs to the single thread, so this
        // reads the thread it runs on.
        return ::getpriority(PRIO_PROCESS, 0);
    };
    const int before = niceness();
    // An unprivileged thread may raise its nice value but usually not lower it, so from above the
    // target the queue could not get there.
    if (before > belowRenderingNiceness) {
        GTEST_SKIP() << "the tests run at a nice value above the queue's";
    }
    queue.setNiceness(belowRenderingNiceness);
    const auto [own, started] = queue.sync([&] {
        int inherited = 0;
        // A new thread starts with the nice value of its creator; the join makes the value ready
        // before it is read.
        std::thread([&] { inherited = niceness(); }).join();
        return std::pair(niceness(), inherited);
    });
    EXPECT_EQ(own, belowRenderingNiceness);
    EXPECT_EQ(started, belowRenderingNiceness);
    // The caller's own thread keeps its value.
    EXPECT_EQ(niceness(), before);
}

TEST(SerialQueue, DestructionRunsWhatIsQueued) {
    int ran = 0;
    {
        // The destructor at the end of the block finishes the queued work before it returns, so
        // ran is complete when it is checked.
        SerialQueue queue("lumetra.test");
        for (int i = 0; i < 10; ++i)
            queue.async([&] { ++ran; });
    }
    EXPECT_EQ(ran, 10);
}

TEST(Signal, SubscriptionsEndWhenDestroyedAndListenersMayDisconnectWhileRunning) {
    Signal<int> signal;
    int sum = 0;
    Subscription a = signal.connect([&](int v) { sum += v; });
    // Declared before connect, so that the listener can capture its own subscription and drop it
    // while it runs.
    Subscription b;
    b = signal.connect([&](int v) {
        sum += 10 * v;
        b.reset();
    });
    // The first emit adds 1 + 10 and ends b; the second reaches only a and adds 1, which makes 12.
    signal.emit(1);
    signal.emit(1);
    EXPECT_EQ(sum, 12);
    a.reset();
    signal.emit(1);
    EXPECT_EQ(sum, 12);
    EXPECT_FALSE(signal.hasListeners());
    Subscription outlives;
    {
        Signal<> shortLived;
        outlives = shortLived.connect([] {});
    }
    outlives.reset();  // the signal is gone: nothing to do
}

TEST(Log, AnObserverThatLogsNeitherDeadlocksNorHearsItself) {
    const pid_t child = testing::spawnProcess(testing::testChildPath(), {"log-from-observer"});
    ASSERT_GT(child, 0);
    const auto status = testing::waitProcessFor(child, 10);
    ASSERT_TRUE(status) << "the log deadlocked";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

TEST(LockedState, WithLockGivesExclusiveAccess) {
    LockedState<int> counter(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i)
                counter.withLock([](int& v) { ++v; });
        });
    }
    for (auto& thread : threads)
        thread.join();
    // 4 threads * 10000 increments; an update lost between threads would leave less.
    EXPECT_EQ(counter.get(), 40000);
}

TEST(Log, CategoriesInOrderAndMessagesReachObservers) {
    // In the order of the enum's values, since the index is cast to LogCategory: a category added
    // in between shifts the names after it.
    const char* names[] = {"render",    "audio",   "control", "room",        "webcam",
                           "recording", "pairing", "media",   "diagnostics", "updates",
                           "stream",    "storage", "uvc"};
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(logCategoryName(static_cast<LogCategory>(i)), names[i]);
    }
    // Made before the messages are logged, so that it is there to receive them.
    testing::LogCapture capture;
    Log::storage.error("[Persistence] {} failed at {}", "save", 3);
    Log::render.info("[Render] ok");
    ASSERT_EQ(capture.count(LogCategory::storage, "[Persistence] save failed at 3"), 1u);
    EXPECT_EQ(capture.matching(LogCategory::storage, "[Persistence]").front().level,
              LogLevel::error);
    EXPECT_EQ(capture.count(LogCategory::render, "[Render] ok"), 1u);
    EXPECT_EQ(capture.count(LogCategory::storage, "[Render]"), 0u);
}

}  // namespace
}  // namespace lumetra
