#pragma once

#include <set>
#include <string>
#include <vector>

namespace lumetra::BlockedCameraList {

// Display order: case ignored and digit runs by value ("camera-2" before "camera-10"); names
// that differ only in case in plain byte order ("Camera-2" before "camera-2").
std::vector<std::string> sorted(const std::set<std::string>& identities);

// The re-admit-all alert's texts; the same wording for every count.
std::string readmitAllTitle(std::size_t count);
std::string readmitAllMessage(std::size_t count);
std::string countLabel(std::size_t count);
// The status line after re-admitting one identity.
std::string readmittedStatus(const std::string& identity);

}  // namespace lumetra::BlockedCameraList
