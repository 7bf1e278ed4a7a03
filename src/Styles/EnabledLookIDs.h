#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace lumetra {

// The identifiers of the looks that are in the set, in the looks' order; identifiers of the set
// that name no look are left out.
template <typename Look>
std::vector<std::string> enabledLookIDs(const std::vector<std::shared_ptr<Look>>& looks,
                                        const std::set<std::string, std::less<>>& enabled) {
    std::vector<std::string> ids;
    for (const auto& look : looks) {
        if (enabled.contains(look->id())) {
            ids.emplace_back(look->id());
        }
    }
    return ids;
}

}  // namespace lumetra
