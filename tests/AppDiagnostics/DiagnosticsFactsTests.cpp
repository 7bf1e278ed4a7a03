/*
 * Checks the facts a diagnostics report gathers from files, the system bus and a certificate, and
 * how finished reports are kept on disk. The functions under test take their folder, root or bus
 * address as an argument, so most tests build a small imitation in a temporary folder or on a
 * private bus and read that. Where a real value cannot be imitated, such as the kernel or the
 * memory size, the check is looser. Two permission checks depend on the user running the tests,
 * because root is not held back by file modes.
 */
#include "AppDiagnostics/DiagnosticsReport.h"
#include "Diagnostics/DiagnosticsPersistence.h"

#include "TestSupport/ChildProgram.h"
#include "TestSupport/FakeBusService.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TextFiles.h"
#include "WebCamera/TLSIdentityStore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <thread>

namespace lumetra {
namespace {

namespace fs = std::filesystem;
using SlowFacts = DiagnosticsReport::SlowFacts;
using SystemFacts = DiagnosticsReport::SystemFacts;

// Creates the parent folders too, so a test can write deep into an imitated system tree in one
// call. The stream is a temporary, closed at the end of its statement, so the file is complete on
// return. An existing file is replaced.
void write(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        found.push_back(entry.path().filename().string());
    }
    // Directory iteration has no fixed order, so the names are sorted to give the same list on
    // each run.
    std::ranges::sort(found);
    return found;
}

TEST(DiagnosticsSlowFacts, ReadTailKeepsTheLastBytesAsValidText) {
    testing::TempDir dir;
    write(dir.path() / "small.log", std::string(100, 'a'));
    // A file shorter than the limit comes back whole.
    EXPECT_EQ(SlowFacts::readTail(dir.path() / "small.log", 262'144).size(), 100u);

    std::string big(1 << 20, 'x');
    // The marker sits in the last five bytes of a 1 MiB file, so finding it proves that the tail
    // was taken from the end.
    big.replace(big.size() - 5, 5, "tail!");
    write(dir.path() / "big.log", big);
    const auto tail = SlowFacts::readTail(dir.path() / "big.log", 262'144);
    EXPECT_EQ(tail.size(), 262'144u);
    EXPECT_TRUE(tail.ends_with("tail!"));

    // A missing file gives empty text, not an error.
    EXPECT_EQ(SlowFacts::readTail(dir.path() / "missing.log", 262'144), "");

    // "é" is two bytes: a tail of three begins on its second byte.
    write(dir.path() / "utf8.log",
          "\xC3\xA9"
          "ab");
    // The tail starts with the lone byte A9, which is not valid UTF-8 by itself. It is replaced by
    // U+FFFD, three bytes long, so three bytes read become five bytes of text.
    EXPECT_EQ(SlowFacts::readTail(dir.path() / "utf8.log", 3),
              "\xEF\xBF\xBD"
              "ab");
}

TEST(DiagnosticsSlowFacts, TheCacheStartsEmptyAndTheLastStoreWins) {
    DiagnosticsReport::SlowFactsCache cache;
    EXPECT_EQ(cache.value(), SlowFacts{});
    EXPECT_FALSE(cache.value().tlsSummary);
    SlowFacts first;
    first.hostLocalizedName = "first";
    SlowFacts second;
    second.hostLocalizedName = "second";
    // The values are stored from other threads, as a background gathering would. Each thread is
    // joined before the next begins, so it is certain which store came last.
    std::thread a([&] { cache.store(first); });
    a.join();
    std::thread b([&] { cache.store(second); });
    b.join();
    EXPECT_EQ(cache.value().hostLocalizedName, "second");
}

TEST(DiagnosticsSlowFacts, CameraPermissionOfTheVideoNodes) {
    testing::TempDir dir;
    // A folder without video nodes gives no answer either way, which is reported apart from a
    // refusal.
    EXPECT_EQ(SlowFacts::cameraAuthorizationOf(dir.path()), "not determined");
    write(dir.path() / "video0", "");
    // Not named like a video node, so it must not influence the answer.
    write(dir.path() / "null", "");
    EXPECT_EQ(SlowFacts::cameraAuthorizationOf(dir.path()), "authorized");
    write(dir.path() / "video1", "");
    ::chmod((dir.path() / "video1").c_str(), 0400);
    // Mode 0400 takes away write access, and one such node is enough for "denied" although video0
    // is still usable. Root passes the mode check, so the result is tested for other users only.
    if (::geteuid() != 0) {
        EXPECT_EQ(SlowFacts::cameraAuthorizationOf(dir.path()), "denied");
    }
}

// Speaks for systemd-hostnamed's PrettyHostname.
class FakeHostnamed {
public:
    FakeHostnamed(const testing::PrivateBus& bus, std::string pretty) : pretty_(std::move(pretty)) {
        // The service keeps this as its user pointer and get reads pretty_ through it, so the
        // object must stay where it was built.
        service_.emplace(bus, "org.freedesktop.hostname1", "/org/freedesktop/hostname1",
                         "org.freedesktop.hostname1", vtable, this);
    }
    bool ready() const { return service_->ready(); }

private:
    // Called by sd-bus when the property is read. The type "s" appends the text as one string, and
    // the result of the append is passed on, negative on failure.
    static int get(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                   void* self, sd_bus_error*) {
        return sd_bus_message_append(reply, "s",
                                     static_cast<FakeHostnamed*>(self)->pretty_.c_str());
    }
    // sd-bus walks this table from the start entry to the end entry, so both must stay. The const
    // flag declares that the value does not change while the service lives.
    static constexpr sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("PrettyHostname", "s", get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_VTABLE_END,
    };
    std::string pretty_;
    // Declared last and so destroyed first: the service is gone before the string it answers with.
    std::optional<testing::FakeBusService> service_;
};

TEST(DiagnosticsSlowFacts, TheLocalizedHostNameIsHostnamedsPrettyName) {
    testing::PrivateBus bus;
    ASSERT_TRUE(bus.ready()) << "dbus-daemon could not start a private bus";
    // Asked before the fake service exists, so the bus is there but nobody owns the name. The
    // result is empty, as it is further down for an address without a bus.
    EXPECT_EQ(DiagnosticsReport::SlowFacts::prettyHostName(bus.address()), "")
        << "no hostnamed on the bus";
    FakeHostnamed hostnamed(bus, "Stage Left Laptop");
    ASSERT_TRUE(hostnamed.ready());
    EXPECT_EQ(DiagnosticsReport::SlowFacts::prettyHostName(bus.address()), "Stage Left Laptop");
    EXPECT_EQ(DiagnosticsReport::SlowFacts::prettyHostName("unix:path=/nonexistent/bus"), "");
}

TEST(DiagnosticsSlowFacts, TheCertificateSummaryOfTheWebCameraIdentity) {
    testing::TempDir dir;
    // The addresses and the host name come from callbacks with fixed answers, so the names in the
    // certificate are known in advance and do not depend on the machine's network.
    TLSIdentityStore store(
        dir.path() / "WebCamera", [] { return std::optional<std::string>("10.77.0.2"); },
        [] { return std::string("stage.local"); },
        [] { return std::vector<std::string>{"10.88.0.5"}; });
    ASSERT_TRUE(store.loadOrGenerateIdentity());
    // The log path does not exist, which must not keep the certificate from being summarised.
    const auto facts = SlowFacts::gather(dir.path() / "missing.log", store.certificatePath());
    ASSERT_TRUE(facts.tlsSummary);
    // IP addresses come first and DNS names after them, in a fixed order; localhost is included
    // although no callback gave it.
    EXPECT_TRUE(facts.tlsSummary->starts_with(
        "SAN: IP Address:10.77.0.2, IP Address:10.88.0.5, DNS:localhost, DNS:stage.local"))
        << *facts.tlsSummary;
    // The fingerprint is the one the openssl tool reads from the file.
    const auto tool = testing::runProgram(
        "/usr/bin/openssl",
        {"x509", "-in", store.certificatePath().string(), "-noout", "-fingerprint", "-sha256"},
        20);
    ASSERT_EQ(tool.status, 0) << tool.errors;
    // The tool prints a label, an equals sign and then the fingerprint. The part after the sign is
    // kept and the line end cut off, because the summary has to end with exactly these characters.
    const auto equals = tool.output.find('=');
    ASSERT_NE(equals, std::string::npos);
    std::string fingerprint = tool.output.substr(equals + 1);
    fingerprint.erase(fingerprint.find_last_not_of("\r\n") + 1);
    EXPECT_TRUE(facts.tlsSummary->ends_with("  \u00B7  SHA-256: " + fingerprint))
        << *facts.tlsSummary;
    EXPECT_NE(facts.tlsSummary->find("  \u00B7  expires: "), std::string::npos);

    // No certificate, or a file that is none: no summary.
    EXPECT_FALSE(SlowFacts::gather(dir.path() / "missing.log", dir.path() / "none.pem").tlsSummary);
    // The opening line looks right but no certificate follows, so this reaches the parser, unlike
    // the missing file above.
    write(dir.path() / "broken.pem", "-----BEGIN CERTIFICATE-----\nxyz\n");
    EXPECT_FALSE(
        SlowFacts::gather(dir.path() / "missing.log", dir.path() / "broken.pem").tlsSummary);
}

TEST(DiagnosticsSystemFacts, ReadsTheMachineFromItsFiles) {
    // 17,179,869,184 bytes are 16 times 2^30. One byte less still gives 16, so the value is
    // rounded and not cut off.
    EXPECT_EQ(SystemFacts::memoryGBFromBytes(17'179'869'184ull), 16);
    EXPECT_EQ(SystemFacts::memoryGBFromBytes(25'769'803'776ull), 24);
    EXPECT_EQ(SystemFacts::memoryGBFromBytes(17'179'869'184ull - 1), 16);

    testing::TempDir root;
    write(root.path() / "sys/class/dmi/id/sys_vendor", "LENOVO\n");
    // The space before the line end is deliberate: the model is expected without it.
    write(root.path() / "sys/class/dmi/id/product_name", "20XW \n");
    write(root.path() / "proc/cpuinfo",
          "processor\t: 0\nmodel name\t: 12th Gen Intel(R) Core(TM) "
          "i7-1260P\n");
    write(root.path() / "etc/os-release",
          "NAME=Debian\nPRETTY_NAME=\"Debian GNU/Linux 12 "
          "(bookworm)\"\n");
    // Hybrid: CPUs 0-3 are two performance cores with two threads each, 4-7 four atoms.
    write(root.path() / "sys/devices/cpu_core/cpus", "0-3\n");
    write(root.path() / "sys/devices/cpu_atom/cpus", "4-7\n");
    for (int cpu = 0; cpu < 8; ++cpu) {
        const auto topology =
            root.path() / "sys/devices/system/cpu" / ("cpu" + std::to_string(cpu)) / "topology";
        write(topology / "physical_package_id", "0\n");
        // Threads of one core share a core_id: CPUs 0 to 3 get 0, 0, 1, 1 and CPUs 4 to 7 get 4,
        // 5, 6, 7. Counting distinct ids gives the two performance and four efficiency cores
        // expected below; counting CPUs would give four and four.
        write(topology / "core_id", std::to_string(cpu < 4 ? cpu / 2 : cpu) + "\n");
    }
    const auto facts = SystemFacts::read(root.path());
    EXPECT_EQ(facts.hardwareModel, "LENOVO 20XW");
    EXPECT_EQ(facts.chip, "12th Gen Intel(R) Core(TM) i7-1260P");
    EXPECT_EQ(facts.performanceCores, 2);
    EXPECT_EQ(facts.efficiencyCores, 4);
    // The tree holds no memory figures, so any positive number is accepted.
    EXPECT_GT(facts.memoryGB, 0);
    EXPECT_TRUE(facts.osVersion.starts_with("Debian GNU/Linux 12 (bookworm) · kernel "))
        << facts.osVersion;

    testing::TempDir bare;
    // In an empty tree each text fact falls back to a fixed word instead of failing.
    const auto plain = SystemFacts::read(bare.path());
    EXPECT_EQ(plain.hardwareModel, "unknown");
    EXPECT_EQ(plain.chip, "unknown");
    // Without topology files the number of hardware threads stands in for the cores.
    // hardware_concurrency may return 0 when it does not know, hence the floor of one.
    EXPECT_EQ(plain.performanceCores, std::max(1u, std::thread::hardware_concurrency()));
    EXPECT_EQ(plain.efficiencyCores, 0);
    EXPECT_FALSE(plain.installLocation.empty());
}

TEST(DiagnosticsPersistence, KeepsTheNewestTwentyCopiesAndNothingElseIsTouched) {
    testing::TempDir dir;
    const fs::path folder = dir.path() / "Diagnostics";
    const WallClockTime base{std::chrono::milliseconds(1'772'396'107'412)};
    // The time is written in UTC with milliseconds, and dashes replace the colons of the clock
    // part. Names of this form sort by age.
    EXPECT_EQ(DiagnosticsPersistence::fileName(base), "diagnostics-2026-03-01T20-15-07.412Z.txt");
    fs::create_directories(folder);
    // Shares the prefix of a report but not its ending, so it must survive the clearing; so must
    // the crash log below.
    write(folder / "diagnostics-0000.log", "");
    write(folder / "crash-2020-01-01T00-00-00.000Z.log", "");
    // 21 copies, one second apart, are one more than is kept, so the copy made at base has to go.
    for (int i = 0; i < 21; ++i) {
        DiagnosticsPersistence::persist("copy " + std::to_string(i), folder,
                                        base + std::chrono::seconds(i));
    }
    auto present = names(folder);
    // 20 reports and the two foreign files.
    EXPECT_EQ(present.size(), 22u);
    EXPECT_EQ(std::ranges::count(present, DiagnosticsPersistence::fileName(base)), 0);
    EXPECT_EQ(std::ranges::count(present, "diagnostics-0000.log"), 1);
    EXPECT_EQ(std::ranges::count(present, "crash-2020-01-01T00-00-00.000Z.log"), 1);

    // The same millisecond: the second replaces the first.
    const auto last = base + std::chrono::seconds(20);
    const auto file = DiagnosticsPersistence::persist("replaced", folder, last);
    EXPECT_EQ(testing::readText(file), "replaced");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The file can be read and written by its owner and by nobody else.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Writing to an existing name adds no file, so no older copy is pushed out.
    EXPECT_EQ(names(folder).size(), 22u);
}

TEST(DiagnosticsPersistence, AReadOnlyFolderLosesTheCopyQuietly) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes anywhere";
    }
    testing::TempDir dir;
    ::chmod(dir.path().c_str(), 0500);
    const auto file = DiagnosticsPersistence::persist("text", dir.path(), WallClockTime{});
    // The path of the intended copy is returned even though nothing was written, so a returned
    // path does not prove that the file exists.
    EXPECT_EQ(file.parent_path(), dir.path());
    EXPECT_FALSE(fs::exists(file));
    ::chmod(dir.path().c_str(), 0700);
}

}  // namespace
}  // namespace lumetra
