#pragma once

#include "Platform/Text/ISO8601.h"
#include "Platform/Text/UUID.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumetra {

// How dates are written and read: the coder's own form (seconds since 2001-01-01 00:00 UTC as
// a number), or ISO 8601 UTC strings with whole seconds ("2025-03-01T10:15:00Z").
enum class PersistedDateStyle { standard, iso8601 };

struct PersistedJSONEncoder {
    // Sorted: keys in ascending byte order. Unsorted: the payload type's own order where it
    // encodes to nlohmann::ordered_json.
    bool sortedKeys = false;
    // Multi-line and indented; otherwise one line.
    bool prettyPrinted = false;
    PersistedDateStyle dates = PersistedDateStyle::standard;

    bool operator==(const PersistedJSONEncoder&) const = default;
};

struct PersistedJSONDecoder {
    PersistedDateStyle dates = PersistedDateStyle::standard;

    bool operator==(const PersistedJSONDecoder&) const = default;
};

// Sets the date style of the calling thread while a payload is encoded or decoded. Outside
// any scope dates are ISO 8601.
class PersistedDateStyleScope {
public:
    explicit PersistedDateStyleScope(PersistedDateStyle style);
    ~PersistedDateStyleScope();
    PersistedDateStyleScope(const PersistedDateStyleScope&) = delete;
    PersistedDateStyleScope& operator=(const PersistedDateStyleScope&) = delete;

    static PersistedDateStyle current();

private:
    PersistedDateStyle previous_;
};

// A decoding failure with the path of keys that led to it. Payload types throw it from their
// from_json, directly or through decodeMember.
class JSONDecodingError : public std::runtime_error {
public:
    enum class Kind { keyNotFound, typeMismatch, valueNotFound, dataCorrupted };

    JSONDecodingError(Kind kind, std::string debugDescription, std::vector<std::string> codingPath,
                      std::string key = {});

    static JSONDecodingError keyNotFound(std::string key, std::vector<std::string> codingPath = {});
    static JSONDecodingError typeMismatch(std::string debugDescription,
                                          std::vector<std::string> codingPath = {});
    static JSONDecodingError dataCorrupted(std::string debugDescription,
                                           std::vector<std::string> codingPath = {});

    Kind kind() const { return kind_; }
    const std::string& key() const { return key_; }
    const std::string& debugDescription() const { return debugDescription_; }
    const std::vector<std::string>& codingPath() const { return codingPath_; }

    // The same error one level further down: component goes first in the path.
    JSONDecodingError nested(const std::string& component) const;

private:
    static std::string compose(Kind kind, const std::string& description,
                               const std::vector<std::string>& path, const std::string& key);

    Kind kind_;
    std::string debugDescription_;
    std::vector<std::string> codingPath_;
    std::string key_;
};

// The texts people read for a failed decode: "missing key 'k'", or the library's description
// followed by " at a.b" when the path is known, or any other error's own text.
std::string describeJSONError(const std::exception& error);

// Converts the library's own errors into a JSONDecodingError one key further down.
JSONDecodingError decodingErrorAt(const std::string& component, std::exception_ptr error);

// A JSON number with a whole value in the signed 64-bit range.
std::optional<std::int64_t> wholeInt64(const nlohmann::json& value);
std::optional<std::int64_t> wholeInt64(const nlohmann::ordered_json& value);

// Reads object[key] into value; a missing key, a wrong type or a failure inside the member
// becomes a JSONDecodingError whose path begins with key.
template <typename Json, typename T>
void decodeMember(const Json& object, const std::string& key, T& value) {
    if (!object.is_object()) {
        throw JSONDecodingError::typeMismatch(
            std::string("Expected to decode an object but found ") + object.type_name());
    }
    auto it = object.find(key);
    if (it == object.end()) {
        throw JSONDecodingError::keyNotFound(key);
    }
    try {
        it->get_to(value);
    } catch (...) {
        throw decodingErrorAt(key, std::current_exception());
    }
}

// As decodeMember, but a missing key or null leaves value empty.
template <typename Json, typename T>
void decodeOptionalMember(const Json& object, const std::string& key, std::optional<T>& value) {
    value.reset();
    if (!object.is_object()) {
        throw JSONDecodingError::typeMismatch(
            std::string("Expected to decode an object but found ") + object.type_name());
    }
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return;
    }
    try {
        value = it->template get<T>();
    } catch (...) {
        throw decodingErrorAt(key, std::current_exception());
    }
}

// Values that read only from their own JSON type: the library would also read a number from a
// boolean and truncate a fraction into an integer. (Strings and booleans it already checks.)
// Read them with strictMember<StrictNumber>(object, "key").
struct StrictNumber {
    double value = 0;
};
// A whole number in the signed 64-bit range (1.0 counts, 1.5 does not).
struct StrictInteger {
    std::int64_t value = 0;
};
// A UUID from its text, in either case.
struct StrictUUID {
    UUID value;
};
void from_json(const nlohmann::json& json, StrictNumber& number);
void from_json(const nlohmann::json& json, StrictInteger& number);
void from_json(const nlohmann::json& json, StrictUUID& id);

// object[key] read as Strict (StrictNumber, StrictInteger, or a type of the same shape), its
// value returned.
template <typename Strict>
auto strictMember(const nlohmann::json& object, const std::string& key) {
    Strict value;
    decodeMember(object, key, value);
    return value.value;
}

// The same for an optional member: none when missing or null.
template <typename Strict>
auto optionalStrictMember(const nlohmann::json& object, const std::string& key) {
    std::optional<Strict> value;
    decodeOptionalMember(object, key, value);
    return value ? std::optional(value->value) : std::nullopt;
}

}  // namespace lumetra

// Dates in payloads, in the style of the coder at work (PersistedDateStyleScope).
template <>
struct nlohmann::adl_serializer<lumetra::WallClockTime> {
    static void to_json(nlohmann::json& json, const lumetra::WallClockTime& time);
    static void from_json(const nlohmann::json& json, lumetra::WallClockTime& time);
    static void to_json(nlohmann::ordered_json& json, const lumetra::WallClockTime& time);
    static void from_json(const nlohmann::ordered_json& json, lumetra::WallClockTime& time);
};
