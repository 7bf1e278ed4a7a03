#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace lumetra {

// What the process uses of the machine, for the performance monitor. Each query is a system
// call or a read of procfs (memory, never the disk) into a stack buffer: cheap enough for the
// main thread once a second, and nothing allocates. Any thread.
namespace ProcessUsage {

// User plus system CPU time of the whole process, seconds; 0 when the query fails.
double cpuTimeSeconds();

// The memory the process itself holds in RAM, bytes: RssAnon + RssShmem of /proc/self/status
// (its private and shared anonymous pages, not the file-backed pages the kernel can drop);
// 0 when the file cannot be read.
std::uint64_t memoryFootprintBytes();

// RssAnon + RssShmem of a /proc/<pid>/status text, bytes; none when either line is missing or
// malformed.
std::optional<std::uint64_t> footprintFromStatus(std::string_view status);

}  // namespace ProcessUsage

}  // namespace lumetra
