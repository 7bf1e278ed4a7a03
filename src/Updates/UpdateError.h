#pragma once

#include <string>
#include <string_view>

namespace lumetra {

// A failure of an update check or download, in the domain "LumetraUpdates".
struct UpdateError {
    enum class Code {
        // The feed offers nothing newer (also when the newer one is skipped).
        noUpdate = 1,
        feedUnreachable = 2,
        untrustedCertificate = 3,
        insecureRedirect = 4,
        feedTooLarge = 5,
        feedMalformed = 6,
        // A version outside [0-9A-Za-z.+-]: it names a file.
        invalidVersion = 7,
        badSignature = 8,
        downloadFailed = 9,
        lengthMismatch = 10,
        digestMismatch = 11,
        installFailed = 12,
        // The build's key is not a 32-byte Ed25519 key.
        invalidConfiguration = 13,
    };
    static constexpr std::string_view domain = "LumetraUpdates";

    Code code = Code::noUpdate;
    std::string message;

    int number() const { return static_cast<int>(code); }
    bool operator==(const UpdateError&) const = default;
};

}  // namespace lumetra
