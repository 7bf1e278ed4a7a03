#pragma once

#include <optional>
#include <string>

namespace lumetra {

// The update entries of the build's information dictionary, and the running version.
struct UpdateBundle {
    // The update feed's address; none when the build has none.
    std::optional<std::string> feedURL;
    // The update-signing Ed25519 public key, base64; none when the build has none.
    std::optional<std::string> publicKey;
    std::string version;

    // The running build's: the feed and key from its settings (empty ones count as none).
    static UpdateBundle main();
};

}  // namespace lumetra
