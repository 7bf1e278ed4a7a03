#pragma once

namespace lumetra::testing {

// Whether the tests run under the thread sanitizer, whose slowdown breaks the media timings of
// the end-to-end WebRTC tests (a subscription or channel must come up within seconds).
#if defined(__SANITIZE_THREAD__)
inline constexpr bool underThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool underThreadSanitizer = true;
#else
inline constexpr bool underThreadSanitizer = false;
#endif
#else
inline constexpr bool underThreadSanitizer = false;
#endif

}  // namespace lumetra::testing

namespace lumetra::testing {

// Whether the tests run under the address sanitizer, which slows the test program itself
// several times over.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool underAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool underAddressSanitizer = true;
#else
inline constexpr bool underAddressSanitizer = false;
#endif
#else
inline constexpr bool underAddressSanitizer = false;
#endif

}  // namespace lumetra::testing
