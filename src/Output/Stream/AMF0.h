#pragma once

#include "Platform/Text/UTF8.h"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumetra {

struct AMF0Property;

// One AMF0 value (the subset RTMP commands and metadata use), with value semantics.
// Equality is structural: numbers compare as floats (a NaN equals nothing), property lists in
// order, and an object never equals an ECMA array.
class AMF0Value {
public:
    enum class Kind { number, boolean, string, object, ecmaArray, strictArray, null, undefined };
    using Properties = std::vector<AMF0Property>;

    AMF0Value();  // null
    AMF0Value(const AMF0Value&);
    AMF0Value(AMF0Value&&) noexcept;
    AMF0Value& operator=(const AMF0Value&);
    AMF0Value& operator=(AMF0Value&&) noexcept;
    ~AMF0Value();
    static AMF0Value number(double value);
    static AMF0Value boolean(bool value);
    static AMF0Value string(std::string value);
    static AMF0Value object(Properties properties);
    static AMF0Value ecmaArray(Properties properties);
    static AMF0Value strictArray(std::vector<AMF0Value> elements);
    static AMF0Value null();
    static AMF0Value undefined();
    // An object whose properties are the pairs, in order.
    static AMF0Value makeObject(std::vector<std::pair<std::string, AMF0Value>> pairs);

    Kind kind() const { return kind_; }
    // The payload of the matching case, or null for any other case.
    const double* asNumber() const { return kind_ == Kind::number ? &number_ : nullptr; }
    const bool* asBoolean() const { return kind_ == Kind::boolean ? &boolean_ : nullptr; }
    const std::string* asString() const { return kind_ == Kind::string ? &string_ : nullptr; }
    // The properties of an object or an ECMA array.
    const Properties* properties() const;
    const std::vector<AMF0Value>* elements() const {
        return kind_ == Kind::strictArray ? &elements_ : nullptr;
    }
    // For an object or an ECMA array, the value of the first property with this key.
    const AMF0Value* operator[](std::string_view key) const;

    friend bool operator==(const AMF0Value& a, const AMF0Value& b);

private:
    Kind kind_ = Kind::null;
    double number_ = 0;
    bool boolean_ = false;
    std::string string_;
    Properties properties_;
    std::vector<AMF0Value> elements_;
};

struct AMF0Property {
    std::string key;
    AMF0Value value;
    friend bool operator==(const AMF0Property&, const AMF0Property&) = default;
};

// Defined once AMF0Property is complete: the property lists are vectors of it.
inline AMF0Value::AMF0Value() = default;
inline AMF0Value::AMF0Value(const AMF0Value&) = default;
inline AMF0Value::AMF0Value(AMF0Value&&) noexcept = default;
inline AMF0Value& AMF0Value::operator=(const AMF0Value&) = default;
inline AMF0Value& AMF0Value::operator=(AMF0Value&&) noexcept = default;
inline AMF0Value::~AMF0Value() = default;
inline AMF0Value AMF0Value::null() {
    return {};
}

// The AMF0 codec. Decoding is bounded by the input: every declared length and count is checked
// against the bytes present before anything is reserved, strings must be strict UTF-8, values
// nest at most 32 deep, and one decode yields at most `maximumValues` values (a null marker is
// one byte of input but a whole value in memory).
namespace AMF0 {

struct DecodeError {
    enum class Kind { unknownMarker, truncated, invalidUTF8, tooDeeplyNested, tooManyValues };
    Kind kind = Kind::truncated;
    std::uint8_t marker = 0;  // for unknownMarker

    // The case name, with the marker in parentheses for unknownMarker: "unknownMarker(9)".
    std::string description() const;
    friend bool operator==(const DecodeError&, const DecodeError&) = default;
};

inline constexpr int maximumDepth = 32;
// Values of every depth in one decode, properties' values and array elements included.
inline constexpr std::size_t maximumValues = 16384;

std::vector<std::uint8_t> encode(const std::vector<AMF0Value>& values);
std::expected<std::vector<AMF0Value>, DecodeError> decode(std::span<const std::uint8_t> bytes);

using lumetra::isStrictUTF8;

}  // namespace AMF0

}  // namespace lumetra
