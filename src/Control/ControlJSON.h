#pragma once

#include "Control/ControlEncodingError.h"
#include "Control/ControlFieldReader.h"

#include <nlohmann/json_fwd.hpp>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lumetra {

// One JSON value of any kind: the detail of an error and the state dictionary of a broadcast.
// Whole numbers (`integer`) and floating-point numbers (`floating`) stay apart: the producer
// picks, and int 3 is not double 3.0. A value type; any thread.
class ControlJSON {
public:
    // The JSON kinds in declaration order; the names stand for bool, int, double, string,
    // array, object and null.
    enum class Kind { boolean, integer, floating, string, array, object, null };

    using Array = std::vector<ControlJSON>;
    using Object = std::map<std::string, ControlJSON, std::less<>>;

    ControlJSON() : value_(std::monostate{}) {}
    ControlJSON(std::nullptr_t) : value_(std::monostate{}) {}
    ControlJSON(bool value) : value_(value) {}
    template <std::integral T>
    requires(!std::same_as<T, bool>) ControlJSON(T value)
        : value_(static_cast<std::int64_t>(value)) {}
    ControlJSON(double value) : value_(value) {}
    ControlJSON(std::string value) : value_(std::move(value)) {}
    ControlJSON(std::string_view value) : value_(std::string(value)) {}
    ControlJSON(const char* value) : value_(std::string(value)) {}
    ControlJSON(Array value) : value_(std::move(value)) {}
    ControlJSON(Object value) : value_(std::move(value)) {}

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    bool isNull() const { return kind() == Kind::null; }

    // The payload when the kind matches, else none.
    const bool* boolValue() const { return std::get_if<bool>(&value_); }
    const std::int64_t* intValue() const { return std::get_if<std::int64_t>(&value_); }
    const double* doubleValue() const { return std::get_if<double>(&value_); }
    const std::string* stringValue() const { return std::get_if<std::string>(&value_); }
    const Array* arrayValue() const { return std::get_if<Array>(&value_); }
    const Object* objectValue() const { return std::get_if<Object>(&value_); }

    // Same kind and equal payloads; doubles by floating-point equality (NaN equals nothing,
    // 0.0 equals -0.0).
    bool operator==(const ControlJSON&) const = default;

    // Exactly the value held. A double that is not finite cannot be written: the encoding of
    // whatever holds it fails.
    nlohmann::json toJSON() const;
    // null, then bool, then a number that fits a signed 64-bit integer written without fraction
    // or exponent (int), any other number (double), string, array, object. Refuses nesting
    // deeper than the codec's limit.
    static std::expected<ControlJSON, ControlDecodingFailure> fromJSON(const nlohmann::json& json);

    // Through the control codec: its limits on reading, its writer on writing.
    static std::expected<ControlJSON, ControlDecodingFailure> decode(std::string_view text);
    std::expected<std::string, ControlEncodingError> encode() const;

private:
    friend bool decodeValue(ControlFieldReader& reader, const nlohmann::json& value, Object& out);

    std::variant<bool, std::int64_t, double, std::string, Array, Object, std::monostate> value_;
};

bool decodeValue(ControlFieldReader& reader, const nlohmann::json& value, ControlJSON& out);
// A JSON object, each member any value (error details, state dictionaries).
bool decodeValue(ControlFieldReader& reader, const nlohmann::json& value, ControlJSON::Object& out);

}  // namespace lumetra

template <>
struct std::hash<lumetra::ControlJSON> {
    // Consistent with ==: a kind tag, then the payload; 0.0 and -0.0 alike.
    std::size_t operator()(const lumetra::ControlJSON& value) const noexcept;
};
