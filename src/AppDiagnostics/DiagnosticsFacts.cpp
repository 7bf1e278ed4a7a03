/*
 * Collects the facts about the machine and its surroundings that the diagnostics report prints.
 * The lasting ones come from files under a root folder, from sysconf and uname and from the
 * executable's path, and are read once for the process. The slow ones (network, certificate, log
 * tail, video nodes, host name) are gathered on a serial queue and put in a mutex-guarded cache,
 * from which readers take copies. The small file readers here answer a missing file with an empty
 * value or a default instead of an error.
 */
#include "AppDiagnostics/DiagnosticsReport.h"

#include "Concurrency/ProcessWorkers.h"
#include "Pairing/NetworkInfo.h"
#include "Persistence/AppStorage.h"
#include "Platform/Desktop/BusProperty.h"
#include "Platform/Desktop/SystemBus.h"
#include "Platform/Files/XDGPaths.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Platform/Text/UnicodeText.h"
#include "Render/HardwareProfile.h"
#include "Updates/InstallLocation.h"
#include "WebCamera/TLSIdentityStore.h"

#include <sys/utsname.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>

namespace lumetra {

namespace {

namespace fs = std::filesystem;

// A missing file, an empty file and a first line of nothing but spaces all give nullopt, so
// callers need a single test for "no value".
std::optional<std::string> firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) {
        return std::nullopt;
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) {
        line.pop_back();
    }
    return line.empty() ? std::nullopt : std::optional(line);
}

// A file that cannot be opened gives an empty string.
std::string readAll(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// "0-3,8,10-11" to the CPU numbers.
std::vector<int> cpuList(std::string_view text) {
    std::vector<int> cpus;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(',', at);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        // The copy supplies the terminating null that sscanf needs and a string_view does not
        // promise.
        const std::string part(text.substr(at, end - at));
        int first = 0;
        int last = 0;
        // A range that runs backwards, or whose ends lie 4096 or more apart, is not expanded: the
        // next branch keeps just its first number, so "5-3" gives 5. This bounds how far one part
        // can grow the list.
        if (std::sscanf(part.c_str(), "%d-%d", &first, &last) == 2 && first <= last &&
            last - first < 4096) {
            for (int cpu = first; cpu <= last; ++cpu) {
                cpus.push_back(cpu);
            }
        } else if (std::sscanf(part.c_str(), "%d", &first) == 1) {
            cpus.push_back(first);
        }
        at = end + 1;
    }
    return cpus;
}

// Physical cores (distinct package and core ids) of one kind of a hybrid CPU; 0 without it.
std::int64_t physicalCores(const fs::path& root, std::string_view kind) {
    // The pieces joined to root have no leading slash, because an absolute right-hand path would
    // replace root and defeat a test folder.
    const auto list = firstLine(root / "sys/devices" / kind / "cpus");
    if (!list) {
        return 0;
    }
    // Hardware threads of one core share both ids and collapse into one entry: CPUs 0-3 with core
    // ids 0,0,4,4 in one package count as 2.
    std::set<std::pair<std::string, std::string>> cores;
    for (int cpu : cpuList(*list)) {
        const fs::path topology =
            root / "sys/devices/system/cpu" / ("cpu" + std::to_string(cpu)) / "topology";
        // Without a core_id the CPU's own number stands in, so CPUs with unreadable topology count
        // as separate cores rather than merging into one.
        cores.emplace(firstLine(topology / "physical_package_id").value_or("0"),
                      firstLine(topology / "core_id").value_or(std::to_string(cpu)));
    }
    return static_cast<std::int64_t>(cores.size());
}

std::string osRelease(const fs::path& root) {
    // The second file is tried when the first is absent or holds no PRETTY_NAME line.
    for (const auto* name : {"etc/os-release", "usr/lib/os-release"}) {
        std::ifstream in(root / name);
        std::string line;
        while (std::getline(in, line)) {
            if (line.starts_with("PRETTY_NAME=")) {
                // 12 is the length of "PRETTY_NAME=". Quotes are dropped only as a matching pair;
                // escapes inside the value stay as written.
                std::string value = line.substr(12);
                if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                    value.back() == value.front()) {
                    value = value.substr(1, value.size() - 2);
                }
                return value;
            }
        }
    }
    return "Linux";
}

// Matches whole path components: the added slash keeps "/home/abc" from being taken as inside
// "/home/ab". For home "/home/ab", "/home/ab/bin/x" becomes "~/bin/x". An empty home or "/" leaves
// the path unchanged, since otherwise "/" would turn every absolute path into a "~" path.
std::string homeWritten(const fs::path& path, const fs::path& home) {
    const std::string text = path.string();
    const std::string prefix = home.string();
    if (!prefix.empty() && prefix != "/" &&
        (text == prefix || text.starts_with(prefix.back() == '/' ? prefix : prefix + "/"))) {
        // When the home ends in a slash, one character less is cut so that the slash after "~"
        // survives.
        return "~" + text.substr(prefix.back() == '/' ? prefix.size() - 1 : prefix.size());
    }
    return text;
}

}  // namespace

std::int64_t DiagnosticsReport::SystemFacts::memoryGBFromBytes(std::uint64_t bytes) {
    // Adding half a GiB before the integer division rounds to the nearest: 16,700,000,000 bytes is
    // about 15.55 GiB and gives 16.
    return static_cast<std::int64_t>((bytes + 536'870'912ull) / 1'073'741'824ull);
}

// Only the file reads follow root; sysconf, uname, the thread count and the executable's path
// describe the running process and host. The GPU sizes and the power-saver flag keep their
// defaults here.
DiagnosticsReport::SystemFacts DiagnosticsReport::SystemFacts::read(const fs::path& root) {
    SystemFacts facts;
    const auto vendor = firstLine(root / "sys/class/dmi/id/sys_vendor");
    const auto product = firstLine(root / "sys/class/dmi/id/product_name");
    if (vendor || product) {
        facts.hardwareModel =
            vendor && product ? *vendor + " " + *product : vendor.value_or(*product);
    }
    const std::string chip = HardwareProfile::chipFromCpuinfo(readAll(root / "proc/cpuinfo"));
    if (!chip.empty()) {
        facts.chip = chip;
    }
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf reports failure as -1, which must be caught before the casts to unsigned would make
    // it a huge size.
    if (pages > 0 && pageSize > 0) {
        facts.memoryGB = memoryGBFromBytes(static_cast<std::uint64_t>(pages) *
                                           static_cast<std::uint64_t>(pageSize));
    }
    const std::int64_t performance = physicalCores(root, "cpu_core");
    const std::int64_t efficiency = physicalCores(root, "cpu_atom");
    // Both kinds must be found to count as hybrid. Otherwise the number of hardware threads, not
    // of physical cores, is given as performance cores, and at least 1 because
    // hardware_concurrency may return 0.
    if (performance > 0 && efficiency > 0) {
        facts.performanceCores = performance;
        facts.efficiencyCores = efficiency;
    } else {
        facts.performanceCores = std::max<std::int64_t>(1, std::thread::hardware_concurrency());
        facts.efficiencyCores = 0;
    }
    const fs::path executable = InstallLocation::executablePath();
    const fs::path home = XDGPaths::home();
    facts.installLocation = std::string(
        InstallLocation::classify(executable, home, XDGPaths::downloadFolder()).words());
    facts.installPath = homeWritten(executable, home);
    utsname host{};
    facts.osVersion = osRelease(root);
    if (::uname(&host) == 0) {
        facts.osVersion += std::string(" · kernel ") + host.release;
    }
    return facts;
}

const DiagnosticsReport::SystemFacts& DiagnosticsReport::SystemFacts::stable() {
    // The language runs this initializer once, and threads arriving meanwhile wait for it, so the
    // first call pays for the file reads.
    static const SystemFacts facts = read();
    return facts;
}

// Returns a copy made under the lock, so a later store cannot change what the caller holds.
DiagnosticsReport::SlowFacts DiagnosticsReport::SlowFactsCache::value() const {
    const std::lock_guard guard(lock);
    return facts;
}

void DiagnosticsReport::SlowFactsCache::store(SlowFacts value) {
    const std::lock_guard guard(lock);
    facts = std::move(value);
}

DiagnosticsReport::SlowFactsCache& DiagnosticsReport::SlowFacts::cache() {
    // Allocated and not deleted, so a refresh still running while the process exits does not meet
    // a destroyed mutex.
    static auto* shared = new SlowFactsCache();
    return *shared;
}

std::string DiagnosticsReport::SlowFacts::readTail(const fs::path& file, std::size_t maxBytes) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return {};
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) {
        return {};
    }
    // With 1000 bytes and a limit of 300, reading starts at 700; a file within the limit is read
    // from 0.
    const auto start = static_cast<std::size_t>(size) > maxBytes
                           ? size - static_cast<std::streamoff>(maxBytes)
                           : std::streamoff(0);
    in.seekg(start);
    std::string bytes(static_cast<std::size_t>(size - start), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // If the file shrank after it was measured, the read comes up short, and gcount cuts off the
    // unused zero bytes.
    bytes.resize(in ? bytes.size()
                    : static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
    // The tail may begin inside a character: its bytes become U+FFFD.
    return UnicodeText::utf8(UnicodeText::codePoints(bytes));
}

std::string DiagnosticsReport::SlowFacts::cameraAuthorizationOf(const fs::path& devFolder) {
    std::error_code error;
    bool any = false;
    // A folder that cannot be opened sets error and yields no entries, which ends as "not
    // determined".
    for (const auto& entry : fs::directory_iterator(devFolder, error)) {
        if (!entry.path().filename().string().starts_with("video")) {
            continue;
        }
        any = true;
        if (::access(entry.path().c_str(), R_OK | W_OK) != 0) {
            return "denied";
        }
    }
    return any ? "authorized" : "not determined";
}

std::string DiagnosticsReport::SlowFacts::prettyHostName(
    const std::optional<std::string>& systemBusAddress) {
    sd_bus* bus = nullptr;
    if (openSystemBus(systemBusAddress, &bus) < 0) {
        return "";
    }
    // The timeout is in microseconds, so each call may block for 2 seconds.
    sd_bus_set_method_call_timeout(bus, 2'000'000);
    auto name = readStringProperty(bus, "org.freedesktop.hostname1", "/org/freedesktop/hostname1",
                                   "org.freedesktop.hostname1", "PrettyHostname");
    sd_bus_flush_close_unref(bus);
    return name.value_or("");
}

// Calling stable here moves its first, slow read onto the calling thread, so that a later reader
// finds it ready.
DiagnosticsReport::SlowFacts DiagnosticsReport::SlowFacts::gather(const fs::path& logFile,
                                                                  const fs::path& certificate) {
    (void)SystemFacts::stable();
    SlowFacts facts;
    const auto lan = NetworkInfo::lanDiagnostics(NetworkInfo::defaultRouteInterface());
    if (lan.primary) {
        facts.lanPrimary = LANEntry{lan.primary->name, lan.primary->addr};
    }
    for (const auto& candidate : lan.candidates) {
        facts.lanCandidates.push_back({candidate.name, candidate.addr});
    }
    facts.tlsSummary = TLSIdentityStore::summarize(certificate);
    facts.serverLogTail = readTail(logFile, 262'144);
    facts.cameraAuthorization = cameraAuthorizationOf();
    facts.hostLocalizedName = prettyHostName();
    return facts;
}

void DiagnosticsReport::SlowFacts::refreshCached(std::shared_ptr<MainQueue> main,
                                                 std::function<void()> done) {
    static SerialQueue& queue = ProcessWorkers::makeQueue("lumetra.diagnostics.facts");
    // The lambda is mutable so that done can be moved out of it. done is posted after the store,
    // so it finds these facts or newer ones in the cache; with no main queue or no callback only
    // the cache is updated.
    queue.async([main = std::move(main), done = std::move(done)]() mutable {
        cache().store(gather(AppStorage::directory("Logs") / "livekit-server.log",
                             AppStorage::directory("WebCamera") / "cert.pem"));
        if (main && done) {
            main->post(std::move(done));
        }
    });
}

}  // namespace lumetra
