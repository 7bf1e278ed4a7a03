#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace lumetra {

// Where the operator streams to: a platform with a fixed ingest address, or a custom server.
enum class StreamService { youtube, twitch, custom };

inline constexpr std::array<StreamService, 3> allStreamServices{
    StreamService::youtube, StreamService::twitch, StreamService::custom};

// "youtube", "twitch", "custom".
std::string_view rawValue(StreamService service);
// Exact, case-sensitive.
std::optional<StreamService> streamServiceFromRaw(std::string_view raw);

// The platforms' RTMPS ingest addresses, over the hosts the build is configured with
// (LUMETRA_STREAM_INGEST_YOUTUBE, LUMETRA_STREAM_INGEST_TWITCH); none for custom.
std::optional<std::string> ingestAddress(StreamService service);

}  // namespace lumetra
