/*
 * Asks the system directly for the host name, the password entry and the home folder, and collects
 * them in one context. A host name or password entry that can't be read adds nothing, and the
 * later steps still run.
 */
#include "Diagnostics/HostRedactionContext.h"

#include "Platform/Files/XDGPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

namespace lumetra {

RedactionContext hostRedactionContext() {
    RedactionContext context;
    // gethostname gets one byte less than the array holds, so the zeroed last byte ends the name
    // even if it was cut.
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') {
        std::string name = host;
        if (name.ends_with(".local")) {
            // "studio" and "studio.local" both end up as the pair "studio", "studio.local".
            name.resize(name.size() - 6);
        }
        context.hostNames = {name, name + ".local"};
    }
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr) {
        if (found->pw_name != nullptr && found->pw_name[0] != '\0') {
            context.userNames.emplace_back(found->pw_name);
        }
        // The real name is the first comma-separated field of the GECOS entry.
        if (found->pw_gecos != nullptr) {
            std::string real = found->pw_gecos;
            real = real.substr(0, real.find(','));
            if (!real.empty()) {
                context.userNames.push_back(real);
            }
        }
    }
    context.homeFolder = XDGPaths::home().string();
    return context;
}

}  // namespace lumetra
