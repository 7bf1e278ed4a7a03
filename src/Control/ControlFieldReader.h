#pragma once

#include "Control/ControlWireEnum.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lumetra {

// One step of a position inside a message: an object key or an array index.
using ControlCodingKey = std::variant<std::string, std::size_t>;

// Why a message, or one value of it, could not be read, and where.
struct ControlDecodingFailure {
    enum class Kind {
        // A value of the wrong JSON type.
        typeMismatch,
        // null where a value is required.
        valueNotFound,
        // A required key is missing; the path ends with that key.
        keyNotFound,
        // Malformed data: not JSON, a number that does not fit, a limit passed.
        dataCorrupted,
        other,
    };

    Kind kind = Kind::other;
    std::vector<ControlCodingKey> path;
    // One line for people, without the path.
    std::string description;

    // "`P` has the wrong type (...)", "missing required field `P`", "invalid data at `P` (...)",
    // or the description alone.
    std::string summary() const;

    bool operator==(const ControlDecodingFailure&) const = default;
};

// Reads typed values out of a parsed message, keeping the position so that the first failure
// names its field path; after a failure every further read returns false at once. Reads never
// throw. One reader per decode; any thread.
class ControlFieldReader {
public:
    using Json = nlohmann::json;
    using Kind = ControlDecodingFailure::Kind;

    ControlFieldReader() = default;

    bool failed() const { return failure_.has_value(); }
    const std::optional<ControlDecodingFailure>& failure() const { return failure_; }

    // A missing key fails; so does null, unless T is optional.
    template <typename T>
    bool required(const Json& object, std::string_view key, T& out);
    // Absent or null gives none; any other value must decode.
    template <typename T>
    bool optional(const Json& object, std::string_view key, std::optional<T>& out);
    // Absent, null, or a value that does not decode gives `otherwise`; never fails.
    template <typename T>
    void fallback(const Json& object, std::string_view key, T& out, T otherwise);
    // Each element of an array, its index in the position.
    template <typename T>
    bool elements(const Json& array, std::vector<T>& out);

    // Record a failure at the current position; they return false.
    bool fail(Kind kind, std::string description);
    // "expected <what>, found <type of value>"; null is valueNotFound.
    bool wrongType(std::string_view expected, const Json& found);
    bool expectObject(const Json& value);

private:
    using Step = std::variant<std::string_view, std::size_t>;

public:
    // Holds one more step of the position while it lives. A key must outlive the reader's use.
    class Descend {
    public:
        Descend(ControlFieldReader& reader, Step step) : reader_(reader) {
            // Deeper than any message can be read (the codec's nesting limit and the deepest
            // payload): counted, left out of a failure's path.
            if (reader_.depth_ < reader_.position_.size()) {
                reader_.position_[reader_.depth_] = step;
            }
            ++reader_.depth_;
        }
        ~Descend() { --reader_.depth_; }
        Descend(const Descend&) = delete;
        Descend& operator=(const Descend&) = delete;

    private:
        ControlFieldReader& reader_;
    };

private:
    bool failMissing(std::string_view key);

    // The position, without allocating: a decode is on the control hot path.
    std::array<Step, 48> position_{};
    std::size_t depth_ = 0;
    std::optional<ControlDecodingFailure> failure_;
};

// Readers of one value. Types of the protocol add overloads of their own beside their type.
bool decodeValue(ControlFieldReader& reader, const nlohmann::json& value, std::string& out);
bool decodeValue(ControlFieldReader& reader, const nlohmann::json& value, bool& out);
// Any number with a whole value in the signed 64-bit range (1, 1.0, 1e0).
bool decodeValue(ControlFieldReader& reader, const nlohmann::json& value, std::int64_t& out);
// Any number.
bool decodeValue(ControlFieldReader& reader, const nlohmann::json& value, double& out);

template <typename T>
bool decodeValue(ControlFieldReader& reader, const nlohmann::json& value, std::vector<T>& out) {
    if (!value.is_array()) {
        return reader.wrongType("an array", value);
    }
    return reader.elements(value, out);
}

template <typename T>
bool decodeValue(ControlFieldReader& reader, const nlohmann::json& value, std::optional<T>& out) {
    if (value.is_null()) {
        out.reset();
        return true;
    }
    return decodeValue(reader, value, out.emplace());
}

// A string; an unknown one gives the enumeration's `unknown` case.
template <LenientControlWireEnum E>
bool decodeValue(ControlFieldReader& reader, const nlohmann::json& value, E& out) {
    if (!value.is_string()) {
        return reader.wrongType("a string", value);
    }
    out = wireCase<E>(value.get_ref<const std::string&>()).value_or(ControlWireNames<E>::unknown);
    return true;
}

template <typename T>
bool ControlFieldReader::required(const Json& object, std::string_view key, T& out) {
    if (failed()) {
        return false;
    }
    const auto it = object.find(key);
    if (it == object.end()) {
        return failMissing(key);
    }
    Descend descend(*this, key);
    return decodeValue(*this, *it, out);
}

template <typename T>
bool ControlFieldReader::optional(const Json& object, std::string_view key, std::optional<T>& out) {
    out.reset();
    if (failed()) {
        return false;
    }
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return true;
    }
    Descend descend(*this, key);
    return decodeValue(*this, *it, out.emplace());
}

template <typename T>
void ControlFieldReader::fallback(const Json& object, std::string_view key, T& out, T otherwise) {
    if (failed()) {
        return;
    }
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        out = std::move(otherwise);
        return;
    }
    Descend descend(*this, key);
    if (!decodeValue(*this, *it, out)) {
        failure_.reset();
        out = std::move(otherwise);
    }
}

template <typename T>
bool ControlFieldReader::elements(const Json& array, std::vector<T>& out) {
    out.clear();
    out.reserve(array.size());
    for (std::size_t index = 0; index < array.size(); ++index) {
        Descend descend(*this, index);
        if (!decodeValue(*this, array[index], out.emplace_back())) {
            return false;
        }
    }
    return true;
}

}  // namespace lumetra
