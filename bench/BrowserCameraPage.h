#pragma once

// What the browser camera tools share: the page each Chromium publishes from, the tools'
// settings and the file the inner run (in its network namespace) writes its figures to.

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace lumetra::bench {

inline constexpr const char* reportVariable = "LUMETRA_BENCH_REPORT_FILE";

// Publishes the fake camera at 1280 × 720, 30 frames a second.
inline constexpr const char* cameraPage = R"(<!doctype html><html><body>
<script src="lumetra-room.js"></script><script>
const params = new URLSearchParams(location.hash.slice(1));
(async () => {
  const stream = await navigator.mediaDevices.getUserMedia({ audio: false,
    video: { width: { ideal: 1280 }, height: { ideal: 720 }, frameRate: { ideal: 30 } } });
  const room = new LumetraRoom({ wsUrl: params.get("ws"), token: params.get("token") });
  await room.connect();
  await room.publish(stream.getVideoTracks()[0], {});
})();
</script></body></html>)";

// An integer environment setting, clamped; the fallback when unset.
inline int setting(const char* name, int fallback, int low, int high) {
    const char* text = std::getenv(name);
    return text ? std::clamp(std::atoi(text), low, high) : fallback;
}

inline double seconds(std::chrono::steady_clock::time_point from,
                      std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace lumetra::bench
