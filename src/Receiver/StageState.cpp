/*
 * Turns a finished stage state into the JSON message and holds the rules for choosing roster
 * cameras and their names. roster and namesOf are static and work from their arguments alone,
 * while payload only reads the members.
 */
#include "Receiver/StageState.h"

#include "Control/LumetraServerVersion.h"
#include "Platform/Text/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace lumetra {

nlohmann::json StageState::payload() const {
    using nlohmann::json;
    // Begun as an explicit object so that no roles gives {} and not null, which a default json
    // value would be.
    json rolesObject = json::object();
    for (const auto& [identity, role] : roles) {
        rolesObject[identity] = role;
    }
    json namesObject = json::object();
    for (const auto& [identity, name] : names) {
        namesObject[identity] = name;
    }
    // An empty paused set likewise goes out as [].
    json pausedArray = json::array();
    for (const auto& identity : paused) {
        pausedArray.push_back(identity);
    }
    return json{
        {"active", active ? json(*active) : json(nullptr)},
        {"program", program},
        {"cameras", cameras},
        {"zoom", zoom},
        {"paused", std::move(pausedArray)},
        {"roles", std::move(rolesObject)},
        {"pinned", pinned ? json(*pinned) : json(nullptr)},
        {"macVersion", UnicodeText::graphemePrefix(std::string(lumetraServerVersion()), nameLimit)},
        {"names", std::move(namesObject)},
        {"inputWidth", input ? json(input->width) : json(nullptr)},
        {"inputHeight", input ? json(input->height) : json(nullptr)},
    };
}

std::vector<std::string> StageState::roster(const std::vector<std::string>& cameras,
                                            const IdentitySet& paused,
                                            const std::vector<std::string>& participants,
                                            const IdentityTest& blocked,
                                            const IdentityTest& playback) {
    // The set gives both text order and uniqueness: an identity that is listed, paused and present
    // yields one entry.
    std::set<std::string> candidates(cameras.begin(), cameras.end());
    candidates.insert(paused.begin(), paused.end());
    candidates.insert(participants.begin(), participants.end());
    std::vector<std::string> roster;
    for (const auto& identity : candidates) {
        // blocked counts only against identities that are not listed. A blocked "camera-7" known
        // only as a participant is left out, but stays when cameras names it; playback excludes it
        // either way.
        const bool listed = std::find(cameras.begin(), cameras.end(), identity) != cameras.end();
        const bool phone = identity.starts_with("camera-") && !blocked(identity);
        if ((listed || phone) && !playback(identity)) {
            roster.push_back(identity);
        }
    }
    return roster;
}

std::map<std::string, std::string> StageState::namesOf(
    const std::vector<std::string>& cameras,
    const std::function<std::string(const std::string&)>& displayName) {
    // unique removes only neighbours, so the sort must come first. The cut comes last so that
    // duplicates use up no places: 70 entries with 10 repeats leave 60, and none is lost.
    std::vector<std::string> sorted(cameras);
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    if (sorted.size() > nameCount) {
        sorted.resize(nameCount);
    }
    std::map<std::string, std::string> result;
    for (const auto& identity : sorted) {
        result.emplace(identity, UnicodeText::graphemePrefix(displayName(identity), nameLimit));
    }
    return result;
}

}  // namespace lumetra
