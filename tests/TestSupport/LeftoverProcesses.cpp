/*
 * Finds what a test run left behind, by reading a proc file tree. A process belongs to a run when
 * its environment holds the test-run variable with that run's marker, and factsOf settles this for
 * all three searches. One search also follows parent links to spare tests that are still running,
 * one lists every carrier of an entry except the caller, and one lists temporary folders whose
 * maker no longer runs with the marker.
 */
#include "TestSupport/LeftoverProcesses.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <optional>
#include <sstream>

namespace lumetra::testing {

namespace fs = std::filesystem;

namespace {

struct ProcessFacts {
    pid_t parent = 0;
    bool marked = false;
    std::string name;
    std::string commandLine;
};

// With read(2): a file of a process that ends while it is read fails with ESRCH, which a
// stream buffer would throw out of a destructor.
std::string readAll(const fs::path& file) {
    std::string text;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return text;
    }
    char chunk[4096];
    for (;;) {
        const ssize_t count = ::read(fd, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // Both the end of the file and a read error stop here, and the caller gets whatever was
        // read before.
        if (count <= 0) {
            break;
        }
        text.append(chunk, std::size_t(count));
    }
    ::close(fd);
    return text;
}

// The process's facts, or none when it is gone or not readable (another user's, a zombie's
// empty environment counts as unmarked).
std::optional<ProcessFacts> factsOf(const fs::path& folder, const std::string& entry) {
    const std::string stat = readAll(folder / "stat");
    const auto open = stat.find('(');
    // The name stands in parentheses and may contain some itself, so it ends at the last one: "12
    // (a) b) S 1" gives the name "a) b", and the state and parent are read after it.
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return std::nullopt;
    ProcessFacts facts;
    facts.name = stat.substr(open + 1, close - open - 1);
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    rest >> state >> facts.parent;
    const std::string environment = readAll(folder / "environ");
    std::size_t start = 0;
    // Entries are separated by NUL bytes and compared whole, so a marker 12 doesn't match a
    // process whose marker is 123.
    while (start < environment.size()) {
        auto end = environment.find('\0', start);
        if (end == std::string::npos)
            end = environment.size();
        if (std::string_view(environment).substr(start, end - start) == entry)
            facts.marked = true;
        start = end + 1;
    }
    facts.commandLine = readAll(folder / "cmdline");
    // The arguments are also NUL-separated; spaces make them one readable line, and the space left
    // by the final NUL is dropped.
    for (auto& c : facts.commandLine) {
        if (c == '\0')
            c = ' ';
    }
    while (!facts.commandLine.empty() && facts.commandLine.back() == ' ')
        facts.commandLine.pop_back();
    return facts;
}

}  // namespace

std::vector<LeftoverProcess> leftoverProcesses(const std::string& marker,
                                               const fs::path& procRoot) {
    const std::string entry = std::string(testRunVariable) + "=" + marker;
    std::map<pid_t, ProcessFacts> processes;
    std::error_code error;
    // With the error code, a root that can't be opened gives an empty range and so an empty
    // result. All processes are gathered before any is judged, because the walk below needs their
    // parents.
    for (const auto& folder : fs::directory_iterator(procRoot, error)) {
        const auto name = folder.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (auto facts = factsOf(folder.path(), entry))
            processes[std::stoi(name)] = std::move(*facts);
    }
    const pid_t self = ::getpid();
    std::vector<LeftoverProcess> found;
    for (const auto& [pid, facts] : processes) {
        if (!facts.marked || pid == self)
            continue;
        // Up to the highest marked ancestor: a running test when CTest is its parent.
        pid_t top = pid;
        // The facts are read one process after another, not at a single instant; the bound ends
        // the walk even if the parent links form a loop.
        for (int depth = 0; depth < 64; ++depth) {
            const auto parent = processes.find(processes.at(top).parent);
            if (parent == processes.end() || !parent->second.marked)
                break;
            top = parent->first;
        }
        const auto parent = processes.find(processes.at(top).parent);
        // With an unmarked ctest 10, a marked test 20 and its marked helper 30, the walk from 30
        // stops at 20, whose parent is ctest, so neither is reported. Once 20 has ended and 30 has
        // a parent other than ctest, 30 is reported. Descendants reached through marked processes
        // from the caller are spared too.
        const bool underCTest = parent != processes.end() && parent->second.name == "ctest";
        if (!underCTest && top != self)
            found.push_back({pid, facts.parent, facts.commandLine});
    }
    return found;
}

// Takes the complete "NAME=value" entry and ignores ancestry, so processes of running tests are
// listed as well.
std::vector<pid_t> processesCarrying(const std::string& entry, const fs::path& procRoot) {
    std::vector<pid_t> found;
    const pid_t self = ::getpid();
    std::error_code error;
    for (const auto& folder : fs::directory_iterator(procRoot, error)) {
        const auto name = folder.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const auto facts = factsOf(folder.path(), entry);
        if (facts && facts->marked && std::stoi(name) != self)
            found.push_back(std::stoi(name));
    }
    return found;
}

std::vector<fs::path> leftoverTempFolders(const std::string& marker, const fs::path& folder,
                                          const fs::path& procRoot) {
    std::vector<fs::path> found;
    if (marker.empty())
        return found;
    const auto prefix = tempFolderPrefix(marker);
    const std::string entry = std::string(testRunVariable) + "=" + marker;
    std::error_code error;
    for (const auto& item : fs::directory_iterator(folder, error)) {
        const auto name = item.path().filename().string();
        if (!name.starts_with(prefix))
            continue;
        // The digits between the prefix and the next dash are the maker's process id: "4321-x"
        // after the prefix gives 4321. Without a dash the whole rest is taken.
        const auto pid = name.substr(prefix.size(), name.find('-', prefix.size()) - prefix.size());
        const auto maker = pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos
                               ? std::nullopt
                               : factsOf(procRoot / pid, entry);
        // A folder is kept off the list only while its maker is alive and marked. A reused id
        // belonging to an unmarked process doesn't protect it, nor does a name without a numeric
        // id.
        if (!maker || !maker->marked)
            found.push_back(item.path());
    }
    return found;
}

}  // namespace lumetra::testing
