#pragma once

#include "Platform/Runtime/ManualMainQueue.h"
#include "Receiver/WebCameraTLSIdentity.h"
#include "TestSupport/TempDir.h"
#include "WebCamera/TLSIdentityStore.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumetra::testing {

// A TLS identity made once per test program in a folder of its own, as a resolution with its
// SPKI pin.
inline const WebCameraTLSIdentity::Resolution& madeTLSResolution() {
    static const WebCameraTLSIdentity::Resolution made = [] {
        static TempDir folder;
        TLSIdentityStore store(
            folder.path(), [] { return std::optional<std::string>("127.0.0.1"); },
            [] { return std::string("stage.local"); }, [] { return std::vector<std::string>{}; });
        auto stored = store.loadOrGenerateIdentity();
        const TLSServerIdentity identity{stored->certificatePEM, stored->keyPEM};
        return WebCameraTLSIdentity::Resolution{
            identity, std::nullopt, false,
            TLSIdentityStore::spkiSHA256OfPEM(identity.certificatePEM)};
    }();
    return made;
}

// The preparations' completions as the resolver runner was handed them.
using TLSCompletions = std::vector<std::function<void(WebCameraTLSIdentity::Resolution)>>;

// Answers the last preparation and each retry's with a failure, count times, and gives the delay
// before each retry's preparation started.
inline std::vector<double> failedRetryDelays(ManualMainQueue& queue, TLSCompletions& calls,
                                             int count) {
    std::vector<double> delays;
    double last = queue.now();
    const auto first = calls.size();
    for (int attempt = 0; attempt < count; ++attempt) {
        while (calls.size() == first + std::size_t(attempt)) {
            queue.advance(1);
        }
        delays.push_back(queue.now() - last);
        last = queue.now();
        calls.back()(WebCameraTLSIdentity::Resolution{});
    }
    return delays;
}

}  // namespace lumetra::testing
