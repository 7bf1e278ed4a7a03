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

// Keeps the process's memory in ordinary pages, never transparent huge ones. libx264 asks for
// huge pages for each buffer of 1.75 MB or more, among them a bitstream buffer per encoder
// thread sized for the worst picture (4 bytes a pixel): a slice written at its start then holds
// a whole 2 MB page, about 20 MB over a 1080p and a 720p recording. Called once at start; the
// children the process starts inherit it. False when the kernel refuses.
bool keepOrdinaryPages();

}  // namespace ProcessUsage

}  // namespace lumetra
