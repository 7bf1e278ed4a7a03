/*
 * Converts between parsed JSON and ControlJSON trees and hashes those trees. Reading always ends
 * in the recursive convert, which both decodeValue overloads start at depth 1: decode parses text
 * through the codec and hands the result to fromJSON, which supplies a reader to hold the failure.
 * Writing goes the other way, from toJSON to the codec's writer.
 */
#include "Control/ControlJSON.h"

#include "Control/ControlCodec.h"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

namespace lumetra {

namespace {

// Recurses once per nesting level. Containers are built in a local and moved into out at the end,
// so a failure anywhere below leaves the caller's out as it was.
bool convert(ControlFieldReader& reader, const nlohmann::json& value, ControlJSON& out,
             std::size_t depth) {
    using value_t = nlohmann::json::value_t;
    switch (value.type()) {
        case value_t::null:
            out = nullptr;
            return true;
        case value_t::boolean:
            out = value.get<bool>();
            return true;
        case value_t::number_integer:
            out = value.get<std::int64_t>();
            return true;
        // Small non-negative numbers can arrive under this type too, so they are brought back to
        // the signed kind; otherwise 5 could end up unequal to an int 5.
        case value_t::number_unsigned: {
            // Above the signed range: only a double holds it.
            const auto number = value.get<std::uint64_t>();
            // 9223372036854775807 still becomes an integer, while 9223372036854775808 becomes a
            // double, which may round larger values.
            if (number <= static_cast<std::uint64_t>(INT64_MAX)) {
                out = static_cast<std::int64_t>(number);
            } else {
                out = static_cast<double>(number);
            }
            return true;
        }
        case value_t::number_float:
            out = value.get<double>();
            return true;
        case value_t::string:
            out = value.get_ref<const std::string&>();
            return true;
        case value_t::array:
        case value_t::object:
            break;
        // Binary and discarded values land here; JSON text has no form for either.
        default:
            return reader.fail(ControlFieldReader::Kind::dataCorrupted,
                               "ControlJSON: unsupported type");
    }
    // Only containers get this far, so scalars never count as a level. The outermost container is
    // at depth 1: one at exactly maxNesting passes, and the next one inside it is refused even
    // when empty.
    if (depth > ControlCodec::maxNesting) {
        return reader.fail(ControlFieldReader::Kind::dataCorrupted,
                           fmt::format("nested deeper than {} levels", ControlCodec::maxNesting));
    }
    if (value.is_array()) {
        ControlJSON::Array elements;
        elements.reserve(value.size());
        for (std::size_t index = 0; index < value.size(); ++index) {
            // Lives for one iteration, so it is in place while the child converts and gone before
            // the next sibling.
            ControlFieldReader::Descend descend(reader, index);
            // The new element starts as null and is filled in place; the recursion never touches
            // this vector, so the reference stays valid.
            if (!convert(reader, value[index], elements.emplace_back(), depth + 1)) {
                return false;
            }
        }
        out = std::move(elements);
        return true;
    }
    ControlJSON::Object members;
    for (const auto& [key, member] : value.items()) {
        ControlFieldReader::Descend descend(reader, std::string_view(key));
        ControlJSON element;
        if (!convert(reader, member, element, depth + 1)) {
            return false;
        }
        // The library's default object is a sorted map, so keys arrive ascending and the end is
        // the right hint.
        members.emplace_hint(members.end(), key, std::move(element));
    }
    out = std::move(members);
    return true;
}

// Depends on order: mixing in a then b differs in general from b then a. The added constant makes
// a zero value change even a zero seed.
void hashInto(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

// The tag goes in first, so int 3 and double 3.0, which are unequal, do not start from the same
// input. Whatever == treats as equal must hash alike here.
std::size_t hashOf(const ControlJSON& value) {
    using Kind = ControlJSON::Kind;
    // Tags of the hash, by kind: null 0, bool 1, int 2, double 3, string 4, array 5, object 6.
    std::size_t seed = 0;
    switch (value.kind()) {
        case Kind::null:
            hashInto(seed, 0);
            break;
        case Kind::boolean:
            hashInto(seed, 1);
            hashInto(seed, *value.boolValue() ? 1 : 0);
            break;
        case Kind::integer:
            hashInto(seed, 2);
            hashInto(seed, std::hash<std::int64_t>{}(*value.intValue()));
            break;
        case Kind::floating: {
            hashInto(seed, 3);
            const double number = *value.doubleValue();
            // -0.0 == 0.0, so both must hash alike.
            hashInto(seed, std::hash<double>{}(number == 0 ? 0.0 : number));
            break;
        }
        case Kind::string:
            hashInto(seed, 4);
            hashInto(seed, std::hash<std::string>{}(*value.stringValue()));
            break;
        case Kind::array:
            hashInto(seed, 5);
            hashInto(seed, value.arrayValue()->size());
            for (const auto& element : *value.arrayValue()) {
                hashInto(seed, hashOf(element));
            }
            break;
        case Kind::object: {
            hashInto(seed, 6);
            // Summed, so that the order of the entries plays no part.
            std::size_t entries = 0;
            for (const auto& [key, member] : *value.objectValue()) {
                // Key and member are mixed into one number before summing; summed separately, {a:
                // 1, b: 2} and {a: 2, b: 1} would collide.
                std::size_t entry = std::hash<std::string>{}(key);
                hashInto(entry, hashOf(member));
                entries += entry;
            }
            hashInto(seed, entries);
            break;
        }
    }
    return seed;
}

}  // namespace

nlohmann::json ControlJSON::toJSON() const {
    switch (kind()) {
        case Kind::boolean:
            return *boolValue();
        case Kind::integer:
            return *intValue();
        case Kind::floating:
            return *doubleValue();
        case Kind::string:
            return *stringValue();
        case Kind::array: {
            // Created explicitly as an array, since a default-constructed value is null and an
            // empty list would be written as such.
            nlohmann::json array = nlohmann::json::array();
            auto& elements = array.get_ref<nlohmann::json::array_t&>();
            elements.reserve(arrayValue()->size());
            for (const auto& element : *arrayValue()) {
                elements.push_back(element.toJSON());
            }
            return array;
        }
        case Kind::object: {
            // As with arrays, this keeps an empty object from turning into null.
            nlohmann::json object = nlohmann::json::object();
            auto& members = object.get_ref<nlohmann::json::object_t&>();
            for (const auto& [key, member] : *objectValue()) {
                members.emplace_hint(members.end(), key, member.toJSON());
            }
            return object;
        }
        case Kind::null:
            break;
    }
    return nullptr;
}

std::expected<ControlJSON, ControlDecodingFailure> ControlJSON::fromJSON(
    const nlohmann::json& json) {
    ControlFieldReader reader;
    ControlJSON value;
    if (!decodeValue(reader, json, value)) {
        // Dereferenced unchecked, so every path in convert that returns false must first have
        // recorded a failure in the reader.
        return std::unexpected(*reader.failure());
    }
    return value;
}

std::expected<ControlJSON, ControlDecodingFailure> ControlJSON::decode(std::string_view text) {
    auto parsed = ControlCodec::parse(text);
    if (!parsed) {
        return std::unexpected(std::move(parsed.error()));
    }
    return fromJSON(*parsed);
}

std::expected<std::string, ControlEncodingError> ControlJSON::encode() const {
    return ControlCodec::write(toJSON());
}

bool decodeValue(ControlFieldReader& reader, const nlohmann::json& value, ControlJSON& out) {
    return convert(reader, value, out, 1);
}

bool decodeValue(ControlFieldReader& reader, const nlohmann::json& value,
                 ControlJSON::Object& out) {
    if (!reader.expectObject(value)) {
        return false;
    }
    ControlJSON converted;
    if (!convert(reader, value, converted, 1)) {
        return false;
    }
    // The pointer cannot be null: expectObject has passed, and convert turns an object into
    // nothing but an Object. Going through a separate value leaves out untouched on failure.
    out = std::move(*std::get_if<ControlJSON::Object>(&converted.value_));
    return true;
}

}  // namespace lumetra

// Qualified lookup reaches hashOf although it sits in the unnamed namespace inside lumetra.
std::size_t std::hash<lumetra::ControlJSON>::operator()(
    const lumetra::ControlJSON& value) const noexcept {
    return lumetra::hashOf(value);
}
