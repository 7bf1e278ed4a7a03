/*
 * Reads the update feed into items, checks an item's signature and orders version strings.
 * parseFeed() is all or nothing: one bad entry rejects the whole feed, while an empty list is a
 * valid result. It checks the form of the fields but not the signature, so a caller must still
 * call isSignedBy() before relying on an item.
 */
#include "Updates/UpdateItem.h"

#include "Platform/Text/Base64.h"
#include "Platform/Crypto/Ed25519.h"
#include "Platform/Text/JSONNesting.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace lumetra {

namespace {

bool isLowerHex(std::string_view text) {
    return std::ranges::all_of(
        text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The next dot-separated part of a version, and what follows it.
std::string_view nextPart(std::string_view& rest) {
    // Once the text is used up, further calls return empty parts, which lets a short version be
    // compared with a longer one.
    const std::size_t dot = rest.find('.');
    std::string_view part = rest.substr(0, dot);
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
    return part;
}

}  // namespace

// The signature covers these exact bytes, so a change to the order, the labels or the final
// newline would make existing signatures fail.
std::string UpdateItem::canonicalText() const {
    return "lumetra-update-v1\nversion=" + version + "\nurl=" + url +
           "\nlength=" + std::to_string(length) + "\nsha256=" + sha256 + "\n";
}

bool UpdateItem::isSignedBy(const std::vector<std::uint8_t>& publicKey) const {
    const auto bytes = base64Decode(signature);
    // A signature that is not valid Base64 counts as not signed.
    return bytes && Ed25519::verify(publicKey, canonicalText(), *bytes);
}

bool UpdateItem::isValidVersion(std::string_view version) {
    return !version.empty() && version.size() <= 64 && std::ranges::all_of(version, [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '-';
    });
}

int UpdateItem::compareVersions(std::string_view a, std::string_view b) {
    while (!a.empty() || !b.empty()) {
        std::string_view left = nextPart(a);
        std::string_view right = nextPart(b);
        // Numbers compare by value: leading zeros off, then the longer is larger.
        const bool numeric =
            std::ranges::all_of(left, ::isdigit) && std::ranges::all_of(right, ::isdigit);
        if (numeric) {
            // Comparing digits as text avoids overflow, however long the number. "02" shrinks to
            // "2"; "10" against "9" is decided by length, two digits to one; equal lengths fall
            // through to the text comparison. The last digit stays, so "000" becomes "0".
            while (left.size() > 1 && left.front() == '0')
                left.remove_prefix(1);
            while (right.size() > 1 && right.front() == '0')
                right.remove_prefix(1);
            // A missing part becomes "0", which makes "1.2" equal to "1.2.0".
            if (left.empty())
                left = "0";
            if (right.empty())
                right = "0";
            if (left.size() != right.size())
                return left.size() < right.size() ? -1 : 1;
        }
        if (const int order = left.compare(right); order != 0)
            return order < 0 ? -1 : 1;
    }
    return 0;
}

std::expected<std::vector<UpdateItem>, UpdateError> UpdateItem::parseFeed(std::string_view json) {
    const auto malformed = [](std::string message) {
        return std::unexpected(UpdateError{UpdateError::Code::feedMalformed, std::move(message)});
    };
    // Checked before parsing, so that a deeply nested feed never reaches the parser.
    if (exceedsJSONNesting(json)) {
        return malformed("the feed nests too deeply");
    }
    // With exceptions turned off, a syntax error shows up as a discarded value.
    const auto document = nlohmann::json::parse(json, nullptr, false);
    if (document.is_discarded() || !document.is_object() || !document.contains("items") ||
        !document["items"].is_array()) {
        return malformed("the feed is not a list of items");
    }
    std::vector<UpdateItem> items;
    for (const auto& entry : document["items"]) {
        // The returned pointers refer to strings inside document; they are copied into the item
        // before it goes away.
        const auto text = [&entry](const char* key) -> const std::string* {
            if (!entry.is_object() || !entry.contains(key) || !entry[key].is_string())
                return nullptr;
            return entry[key].get_ptr<const std::string*>();
        };
        const std::string* version = text("version");
        const std::string* url = text("url");
        const std::string* digest = text("sha256");
        const std::string* signature = text("signature");
        // The presence of "length" must be tested before it is read, since indexing a const JSON
        // object needs an existing key. Negative and fractional lengths are refused.
        if (!version || !url || !digest || !signature || !entry.contains("length") ||
            !entry["length"].is_number_unsigned() || digest->size() != 64 || !isLowerHex(*digest)) {
            return malformed("an item lacks a field");
        }
        if (!isValidVersion(*version)) {
            return std::unexpected(
                UpdateError{UpdateError::Code::invalidVersion, "an item's version names no file"});
        }
        items.push_back(
            {*version, *url, entry["length"].get<std::uint64_t>(), *digest, *signature});
    }
    return items;
}

}  // namespace lumetra
