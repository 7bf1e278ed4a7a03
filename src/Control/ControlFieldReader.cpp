/*
 * Turns JSON values into typed C++ values and records where and why the first bad value failed.
 * The decodeValue overloads check a value's type, write the output and report a mismatch through
 * the reader, whose position at that moment becomes the path of the failure. The first failure
 * stays in place until a caller such as the header's `fallback` clears it, so the order of reads
 * decides which error is reported. `summary` later renders that record as one line of text.
 */
#include "Control/ControlFieldReader.h"

#include "Control/ControlCodec.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <span>

namespace lumetra {

namespace {

// "an object", "a string", "null"... for the found side of a type mismatch.
std::string_view typeArticle(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::object:
            return "an object";
        case nlohmann::json::value_t::array:
            return "an array";
        case nlohmann::json::value_t::string:
            return "a string";
        case nlohmann::json::value_t::boolean:
            return "a boolean";
        // The three storage forms of a number share one wording, since a sender can't see how the
        // parser stored its value.
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float:
            return "a number";
        default:
            return "an unsupported value";
    }
}

// A whole number in the signed 64-bit range, however it was spelt (1, 1.0, 1e0).
std::optional<std::int64_t> wholeInt64(const nlohmann::json& value) {
    // is_number_integer() is also true for unsigned values, so these are excluded here and
    // range-checked below.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        // 9223372036854775808 fits the unsigned type but not the signed one, and gives none
        // instead of wrapping to a negative number.
        if (number > static_cast<std::uint64_t>(INT64_MAX)) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(number);
    }
    // The caller must already know that the value is a number, as get<double>() throws on other
    // types. 2.5 truncates to 2 and is refused; 3.0 gives 3.
    const double number = value.get<double>();
    // 2^63 itself is out of range; every double below it converts exactly.
    if (std::trunc(number) == number && number >= -0x1p63 && number < 0x1p63) {
        return static_cast<std::int64_t>(number);
    }
    return std::nullopt;
}

}  // namespace

std::string ControlDecodingFailure::summary() const {
    const std::string where = ControlCodec::fieldPath(path);
    switch (kind) {
        case Kind::typeMismatch:
        case Kind::valueNotFound:
            return fmt::format("`{}` has the wrong type ({})", where, description);
        case Kind::keyNotFound:
            return fmt::format("missing required field `{}`", where);
        case Kind::dataCorrupted:
            return fmt::format("invalid data at `{}` ({})", where, description);
        case Kind::other:
            break;
    }
    return description;
}

// Returns false in both cases, so a reader can end with `return reader.fail(...)`. A second
// failure is ignored, which keeps the path of the first.
bool ControlFieldReader::fail(Kind kind, std::string description) {
    if (failed()) {
        return false;
    }
    ControlDecodingFailure failure;
    failure.kind = kind;
    failure.description = std::move(description);
    // depth_ goes on counting past the fixed array, so it can't be used as a length: at depth 50
    // only the 48 stored steps are copied.
    const std::size_t known = std::min(depth_, position_.size());
    failure.path.reserve(known + 1);
    for (const Step& step : std::span(position_).first(known)) {
        // Steps hold views of keys, while the failure outlives the read, so each key is copied
        // into a string of its own.
        if (const auto* key = std::get_if<std::string_view>(&step)) {
            failure.path.emplace_back(std::string(*key));
        } else {
            failure.path.emplace_back(std::get<std::size_t>(step));
        }
    }
    failure_ = std::move(failure);
    return false;
}

bool ControlFieldReader::failMissing(std::string_view key) {
    // The key is pushed before failing and popped on return, so the path ends with the missing
    // key, not with the object around it.
    Descend descend(*this, key);
    return fail(Kind::keyNotFound, fmt::format("no value for the key `{}`", key));
}

bool ControlFieldReader::wrongType(std::string_view expected, const Json& found) {
    return fail(found.is_null() ? Kind::valueNotFound : Kind::typeMismatch,
                fmt::format("expected {}, found {}", expected, typeArticle(found)));
}

bool ControlFieldReader::expectObject(const Json& value) {
    return value.is_object() || wrongType("an object", value);
}

bool decodeValue(ControlFieldReader& reader, const nlohmann::json& value, std::string& out) {
    if (!value.is_string()) {
        return reader.wrongType("a string", value);
    }
    out = value.get_ref<const std::string&>();
    return true;
}

bool decodeValue(ControlFieldReader& reader, const nlohmann::json& value, bool& out) {
    if (!value.is_boolean()) {
        return reader.wrongType("a boolean", value);
    }
    out = value.get<bool>();
    return true;
}

bool decodeValue(ControlFieldReader& reader, const nlohmann::json& value, std::int64_t& out) {
    if (!value.is_number()) {
        return reader.wrongType("an integer", value);
    }
    // A string is a wrong type, but 2.5 is corrupted data: the type was right and only the value
    // doesn't fit.
    const auto whole = wholeInt64(value);
    if (!whole) {
        return reader.fail(ControlFieldReader::Kind::dataCorrupted,
                           fmt::format("{} is not a whole number in the signed 64-bit range",
                                       ControlCodec::formatNumber(value.get<double>())));
    }
    out = *whole;
    return true;
}

bool decodeValue(ControlFieldReader& reader, const nlohmann::json& value, double& out) {
    if (!value.is_number()) {
        return reader.wrongType("a number", value);
    }
    out = value.get<double>();
    return true;
}

}  // namespace lumetra
