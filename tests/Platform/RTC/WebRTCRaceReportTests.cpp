#include "TestSupport/ChildProcess.h"
#include "TestSupport/ChildProgram.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TextFiles.h"
#include "TestSupport/ThreadSanitizer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace lumetra {
namespace {

// The suppressions the thread-sanitized tests run with leave a race of ours on webrtcbin's own
// thread reported, and the process failed; a line naming the whole library would hide it (the
// second case shows that the first one tells the two apart).
TEST(ThreadSanitizerSuppressions, ARaceOfOursOnWebRTCBinsThreadStillFailsTheProcess) {
    if (!testing::underThreadSanitizer) {
        GTEST_SKIP() << "only the thread sanitizer reports races";
    }
    const char* given = std::getenv("TSAN_OPTIONS");
    const std::string options = given ? given : "";
    const std::string suites = "suppressions=" LUMETRA_TSAN_SUPPRESSIONS;
    const auto at = options.find(suites);
    ASSERT_NE(at, std::string::npos) << "run with the suite's options: " << options;
    testing::TempDir folder;
    const auto blanket = folder / "blanket.txt";
    std::ofstream(blanket) << testing::readText(LUMETRA_TSAN_SUPPRESSIONS)
                           << "race:libgstwebrtc.so\n";

    struct Case {
        const char* name;
        std::string suppressions;
        bool reported;
    };
    for (const auto& [name, suppressions, reported] :
         {Case{"the suite's suppressions", LUMETRA_TSAN_SUPPRESSIONS, true},
          Case{"the library named as a whole", blanket.string(), false}}) {
        SCOPED_TRACE(name);
        std::string childOptions = options;
        childOptions.replace(at, suites.size(), "suppressions=" + suppressions);
        const auto run = testing::runProgram(
            "env", {"TSAN_OPTIONS=" + childOptions, testing::testChildPath(), "webrtc-race"}, 120);
        if (reported) {
            EXPECT_EQ(run.status, 66) << run.errors;  // the sanitizer's exit code
            EXPECT_NE(run.errors.find("ThreadSanitizer: data race"), std::string::npos);
            EXPECT_NE(run.errors.find("lumetraRaceInOfferReply"), std::string::npos);
        } else {
            EXPECT_EQ(run.status, 0) << run.errors;
        }
    }
}

}  // namespace
}  // namespace lumetra
