// A child process for the tests: each mode runs one loop until it is killed.
#include "TestChild.h"

#include "Platform/Files/UserDefaults.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace {

using Mode = std::function<int(int argc, char** argv)>;

std::map<std::string, Mode>& modes() {
    static std::map<std::string, Mode> table;
    return table;
}

// "defaults-loop <file>": rewrites the defaults file over and over, each time with a consistent
// content: one value holding a counter and a payload whose every element equals it.
int defaultsLoop(int argc, char** argv) {
    if (argc < 3) return 2;
    lumetra::UserDefaults defaults(argv[2]);
    for (std::int64_t i = 1;; ++i) {
        defaults.setJSON("state", {{"counter", i}, {"payload", std::vector<std::int64_t>(200, i)}});
        defaults.flush();
    }
}

}  // namespace

// Other test areas register their modes in files of their own through this hook.
int registerTestChildMode(const std::string& name, std::function<int(int, char**)> mode) {
    modes()[name] = std::move(mode);
    return 0;
}

static const int registeredDefaults = registerTestChildMode("defaults-loop", defaultsLoop);

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: lumetra_test_child <mode> ...\n");
        return 2;
    }
    auto it = modes().find(argv[1]);
    if (it == modes().end()) {
        std::fprintf(stderr, "unknown mode %s\n", argv[1]);
        return 2;
    }
    return it->second(argc, argv);
}
