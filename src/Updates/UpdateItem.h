#pragma once

#include "Updates/UpdateError.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

// One release the update feed offers: its version and archive, and the feed's Ed25519
// signature over the canonical text of the four, which binds the version to the archive.
struct UpdateItem {
    std::string version;
    std::string url;
    std::uint64_t length = 0;
    // Lower-case hexadecimal SHA-256 of the archive.
    std::string sha256;
    // Base64.
    std::string signature;

    // The signed text: "lumetra-update-v1\nversion=…\nurl=…\nlength=…\nsha256=…\n".
    std::string canonicalText() const;
    // Whether the signature is the key's over canonicalText().
    bool isSignedBy(const std::vector<std::uint8_t>& publicKey) const;

    // The feed's items: {"items": [{"version", "url", "length", "sha256", "signature"}]}.
    // feedMalformed for anything else; invalidVersion for a version outside [0-9A-Za-z.+-].
    static std::expected<std::vector<UpdateItem>, UpdateError> parseFeed(std::string_view json);

    // Whether the text may be a version (it becomes part of a file name).
    static bool isValidVersion(std::string_view version);
    // Compares dotted versions part by part, numbers as numbers ("1.10" > "1.9"); a missing
    // part counts as 0. Negative, 0 or positive.
    static int compareVersions(std::string_view a, std::string_view b);

    bool operator==(const UpdateItem&) const = default;
};

}  // namespace lumetra
