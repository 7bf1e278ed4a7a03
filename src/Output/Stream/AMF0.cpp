/*
 * Builds, compares and serialises AMF0 values, and parses them back from bytes. Encoding walks a
 * value tree recursively, writing a marker byte and then a big-endian payload, with values simply
 * following one another. Decoding runs one cursor over the input, and its recursive calls share
 * the position and a budget of values, while depth is passed down as an argument. The first error
 * ends the whole decode, and no partial result is returned.
 */
#include "Output/Stream/AMF0.h"

#include "Platform/Text/UTF8.h"

#include <bit>
#include <cstring>
#include <optional>

namespace lumetra {

// This and the following factories fill only the field that belongs to the kind; the other fields
// keep their defaults, and comparing or encoding looks only at the field the kind selects.
AMF0Value AMF0Value::number(double value) {
    AMF0Value v;
    v.kind_ = Kind::number;
    v.number_ = value;
    return v;
}

AMF0Value AMF0Value::boolean(bool value) {
    AMF0Value v;
    v.kind_ = Kind::boolean;
    v.boolean_ = value;
    return v;
}

AMF0Value AMF0Value::string(std::string value) {
    AMF0Value v;
    v.kind_ = Kind::string;
    v.string_ = std::move(value);
    return v;
}

AMF0Value AMF0Value::object(Properties properties) {
    AMF0Value v;
    v.kind_ = Kind::object;
    v.properties_ = std::move(properties);
    return v;
}

AMF0Value AMF0Value::ecmaArray(Properties properties) {
    AMF0Value v;
    v.kind_ = Kind::ecmaArray;
    v.properties_ = std::move(properties);
    return v;
}

AMF0Value AMF0Value::strictArray(std::vector<AMF0Value> elements) {
    AMF0Value v;
    v.kind_ = Kind::strictArray;
    v.elements_ = std::move(elements);
    return v;
}

AMF0Value AMF0Value::undefined() {
    AMF0Value v;
    v.kind_ = Kind::undefined;
    return v;
}

// Keeps the pairs in the order given, which is also the order they are encoded in, and does not
// merge duplicate keys.
AMF0Value AMF0Value::makeObject(std::vector<std::pair<std::string, AMF0Value>> pairs) {
    Properties properties;
    properties.reserve(pairs.size());
    for (auto& [key, value] : pairs) {
        properties.push_back({std::move(key), std::move(value)});
    }
    return object(std::move(properties));
}

// The pointer leads into this value, so it must not outlive it. Other kinds give null, which
// operator[] relies on to answer null for them too.
const AMF0Value::Properties* AMF0Value::properties() const {
    return kind_ == Kind::object || kind_ == Kind::ecmaArray ? &properties_ : nullptr;
}

// A linear search in which the first of several equal keys wins. Lookups can't be chained without
// checking each result for null.
const AMF0Value* AMF0Value::operator[](std::string_view key) const {
    if (const Properties* list = properties()) {
        for (const auto& property : *list) {
            if (property.key == key) {
                return &property.value;
            }
        }
    }
    return nullptr;
}

// Kinds are compared first, so an object and an ECMA array with the same properties differ.
// Numbers compare as doubles: NaN is unequal to itself, and 0.0 equals -0.0 although their encoded
// bytes differ.
bool operator==(const AMF0Value& a, const AMF0Value& b) {
    if (a.kind_ != b.kind_) {
        return false;
    }
    switch (a.kind_) {
        case AMF0Value::Kind::number:
            return a.number_ == b.number_;
        case AMF0Value::Kind::boolean:
            return a.boolean_ == b.boolean_;
        case AMF0Value::Kind::string:
            return a.string_ == b.string_;
        case AMF0Value::Kind::object:
        case AMF0Value::Kind::ecmaArray:
            return a.properties_ == b.properties_;
        case AMF0Value::Kind::strictArray:
            return a.elements_ == b.elements_;
        case AMF0Value::Kind::null:
        case AMF0Value::Kind::undefined:
            return true;
    }
    return false;
}

namespace AMF0 {

namespace {

constexpr std::uint8_t numberMarker = 0x00;
constexpr std::uint8_t booleanMarker = 0x01;
constexpr std::uint8_t stringMarker = 0x02;
constexpr std::uint8_t objectMarker = 0x03;
constexpr std::uint8_t nullMarker = 0x05;
constexpr std::uint8_t undefinedMarker = 0x06;
constexpr std::uint8_t ecmaArrayMarker = 0x08;
constexpr std::uint8_t objectEndMarker = 0x09;
constexpr std::uint8_t strictArrayMarker = 0x0A;
constexpr std::uint8_t longStringMarker = 0x0C;

using Bytes = std::vector<std::uint8_t>;

// High byte first: 0x0102 is written as 01 02.
void appendU16(std::uint16_t value, Bytes& out) {
    out.push_back(std::uint8_t(value >> 8));
    out.push_back(std::uint8_t(value));
}

void appendU32(std::uint32_t value, Bytes& out) {
    out.push_back(std::uint8_t(value >> 24));
    out.push_back(std::uint8_t(value >> 16));
    out.push_back(std::uint8_t(value >> 8));
    out.push_back(std::uint8_t(value));
}

// Declared ahead because appendProperties and append call each other for nested values.
void append(const AMF0Value& value, Bytes& out);

void appendProperties(const AMF0Value::Properties& properties, Bytes& out) {
    for (const auto& property : properties) {
        // Keys are cut at 65535 bytes, the most a u16 length can say.
        const std::size_t length = std::min<std::size_t>(property.key.size(), 0xFFFF);
        // The length written is that of the cut key, so it matches the bytes that follow. A key
        // "app" gives 00 03 61 70 70.
        appendU16(std::uint16_t(length), out);
        out.insert(out.end(), property.key.begin(), property.key.begin() + std::ptrdiff_t(length));
        append(property.value, out);
    }
    // The list ends with an empty key followed by the end marker, where a value's marker would
    // otherwise stand.
    out.insert(out.end(), {0x00, 0x00, objectEndMarker});
}

// Dereferencing the accessors in each case depends on the kind having been matched first.
void append(const AMF0Value& value, Bytes& out) {
    switch (value.kind()) {
        case AMF0Value::Kind::number: {
            out.push_back(numberMarker);
            // The bit pattern is sent high half first, so 1.0 becomes 3F F0 and six zero bytes
            // after the marker.
            const auto bits = std::bit_cast<std::uint64_t>(*value.asNumber());
            appendU32(std::uint32_t(bits >> 32), out);
            appendU32(std::uint32_t(bits), out);
            break;
        }
        case AMF0Value::Kind::boolean:
            out.push_back(booleanMarker);
            out.push_back(*value.asBoolean() ? 0x01 : 0x00);
            break;
        case AMF0Value::Kind::string: {
            const std::string& text = *value.asString();
            // A text of 65535 bytes still takes the short form; one byte more switches to the long
            // marker with a four-byte length.
            if (text.size() <= 0xFFFF) {
                out.push_back(stringMarker);
                appendU16(std::uint16_t(text.size()), out);
            } else {
                out.push_back(longStringMarker);
                appendU32(std::uint32_t(text.size()), out);
            }
            out.insert(out.end(), text.begin(), text.end());
            break;
        }
        case AMF0Value::Kind::object:
            out.push_back(objectMarker);
            appendProperties(*value.properties(), out);
            break;
        case AMF0Value::Kind::ecmaArray:
            out.push_back(ecmaArrayMarker);
            // The count precedes the properties, yet the list still closes with the end marker,
            // which is what the decoder goes by.
            appendU32(std::uint32_t(value.properties()->size()), out);
            appendProperties(*value.properties(), out);
            break;
        case AMF0Value::Kind::strictArray:
            out.push_back(strictArrayMarker);
            appendU32(std::uint32_t(value.elements()->size()), out);
            for (const auto& element : *value.elements()) {
                append(element, out);
            }
            break;
        case AMF0Value::Kind::null:
            out.push_back(nullMarker);
            break;
        case AMF0Value::Kind::undefined:
            out.push_back(undefinedMarker);
            break;
    }
}

using Result = std::expected<AMF0Value, DecodeError>;

// The marker byte carries meaning only for unknownMarker; the other kinds leave it 0.
DecodeError error(DecodeError::Kind kind, std::uint8_t marker = 0) {
    return DecodeError{kind, marker};
}

// The decoding cursor of one decode call.
struct Reader {
    // A view of the caller's buffer. Strings are copied out of it, so decoded values don't depend
    // on it afterwards.
    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;
    // One budget for the whole decode call, shared by the top-level values and everything nested
    // in them.
    std::size_t valuesLeft = maximumValues;

    // Can't wrap below zero, because position only moves past bytes that were checked to be there.
    std::size_t remaining() const { return bytes.size() - position; }

    // All or nothing: on failure the position stays where it was. Comparing with the bytes left,
    // rather than adding count to position, avoids overflow for huge counts.
    std::optional<std::span<const std::uint8_t>> take(std::size_t count) {
        if (count > remaining()) {
            return std::nullopt;
        }
        auto taken = bytes.subspan(position, count);
        position += count;
        return taken;
    }

    // Reads a big-endian number of up to 8 bytes, the most the result holds: 01 02 gives 1 * 256 +
    // 2 = 258.
    std::optional<std::uint64_t> big(std::size_t count) {
        auto taken = take(count);
        if (!taken) {
            return std::nullopt;
        }
        std::uint64_t value = 0;
        for (std::uint8_t byte : *taken) {
            value = value << 8 | byte;
        }
        return value;
    }

    // The length is checked before the text is copied, so a false length can't cause a large
    // allocation.
    std::expected<std::string, DecodeError> text(std::size_t length) {
        auto taken = take(length);
        if (!taken) {
            return std::unexpected(error(DecodeError::Kind::truncated));
        }
        if (!isStrictUTF8(*taken)) {
            return std::unexpected(error(DecodeError::Kind::invalidUTF8));
        }
        return std::string(taken->begin(), taken->end());
    }

    std::expected<AMF0Value::Properties, DecodeError> readProperties(int depth);
    Result readValue(int depth);
};

// Reads key and value pairs up to the end marker. The loop relies on at least two bytes being left
// whenever it starts a round, which the check before it and the one at its foot ensure.
std::expected<AMF0Value::Properties, DecodeError> Reader::readProperties(int depth) {
    AMF0Value::Properties properties;
    if (remaining() < 2) {
        return std::unexpected(error(DecodeError::Kind::truncated));
    }
    while (true) {
        const auto length = std::size_t(*big(2));
        // An empty key alone doesn't end the list: 00 00 09 does, while 00 00 05 is a property
        // with an empty key and a null value.
        if (length == 0 && remaining() >= 1 && bytes[position] == objectEndMarker) {
            ++position;
            return properties;
        }
        auto key = text(length);
        if (!key) {
            return std::unexpected(key.error());
        }
        auto value = readValue(depth + 1);
        if (!value) {
            return std::unexpected(value.error());
        }
        properties.push_back({std::move(*key), std::move(*value)});
        // Input that stops without the end marker ends here as truncated, even if all its
        // properties were complete.
        if (remaining() < 2) {
            return std::unexpected(error(DecodeError::Kind::truncated));
        }
    }
}

// Reads one value with everything nested in it. Top-level values have depth 0, and a value at
// exactly maximumDepth is still accepted.
Result Reader::readValue(int depth) {
    // Checked before anything is read, which bounds the recursion between this method and
    // readProperties whatever the input holds.
    if (depth > maximumDepth) {
        return std::unexpected(error(DecodeError::Kind::tooDeeplyNested));
    }
    auto marker = take(1);
    if (!marker) {
        return std::unexpected(error(DecodeError::Kind::truncated));
    }
    // Tested after the marker is taken, so input that is simply used up reports truncated rather
    // than too many values.
    if (valuesLeft == 0) {
        return std::unexpected(error(DecodeError::Kind::tooManyValues));
    }
    // Containers count as well as their contents: an object with one number uses up two. Property
    // keys cost nothing.
    --valuesLeft;
    const auto truncated = std::unexpected(error(DecodeError::Kind::truncated));
    switch ((*marker)[0]) {
        case numberMarker: {
            auto bits = big(8);
            if (!bits) {
                return truncated;
            }
            return AMF0Value::number(std::bit_cast<double>(*bits));
        }
        case booleanMarker: {
            auto flag = take(1);
            if (!flag) {
                return truncated;
            }
            // Any non-zero byte reads as true, though the encoder writes only 1.
            return AMF0Value::boolean((*flag)[0] != 0);
        }
        case stringMarker:
        case longStringMarker: {
            // The two string forms differ only in the width of their length, and both decode to
            // the same kind.
            auto length = big((*marker)[0] == stringMarker ? 2 : 4);
            if (!length) {
                return truncated;
            }
            auto value = text(std::size_t(*length));
            if (!value) {
                return std::unexpected(value.error());
            }
            return AMF0Value::string(std::move(*value));
        }
        case objectMarker: {
            auto properties = readProperties(depth);
            if (!properties) {
                return std::unexpected(properties.error());
            }
            return AMF0Value::object(std::move(*properties));
        }
        case ecmaArrayMarker: {
            if (!big(4)) {  // the count says nothing the end marker does not
                return truncated;
            }
            auto properties = readProperties(depth);
            if (!properties) {
                return std::unexpected(properties.error());
            }
            return AMF0Value::ecmaArray(std::move(*properties));
        }
        case strictArrayMarker: {
            auto count = big(4);
            // Every element takes at least its marker byte: a count beyond the bytes left can
            // only be a lie, and nothing is reserved for it.
            if (!count || *count > remaining()) {
                return truncated;
            }
            // Done before the reservation below, so that is never larger than the value budget.
            if (*count > valuesLeft) {
                return std::unexpected(error(DecodeError::Kind::tooManyValues));
            }
            std::vector<AMF0Value> elements;
            elements.reserve(std::size_t(*count));
            for (std::uint64_t i = 0; i < *count; ++i) {
                // Nested elements draw on the same budget, so an array that passed the count check
                // can still run out of values partway.
                auto element = readValue(depth + 1);
                if (!element) {
                    return std::unexpected(element.error());
                }
                elements.push_back(std::move(*element));
            }
            return AMF0Value::strictArray(std::move(elements));
        }
        case nullMarker:
            return AMF0Value::null();
        case undefinedMarker:
            return AMF0Value::undefined();
        // The unknown byte is kept for the error text. Without knowing its payload's length,
        // decoding can't skip ahead to the next value.
        default:
            return std::unexpected(error(DecodeError::Kind::unknownMarker, (*marker)[0]));
    }
}

}  // namespace

std::string DecodeError::description() const {
    switch (kind) {
        case Kind::unknownMarker:
            return "unknownMarker(" + std::to_string(marker) + ")";
        case Kind::truncated:
            return "truncated";
        case Kind::invalidUTF8:
            return "invalidUTF8";
        case Kind::tooDeeplyNested:
            return "tooDeeplyNested";
        case Kind::tooManyValues:
            return "tooManyValues";
    }
    return "truncated";
}

// No count or overall length is written, so the receiver has to know where the bytes end. An empty
// list gives no bytes.
std::vector<std::uint8_t> encode(const std::vector<AMF0Value>& values) {
    Bytes out;
    for (const auto& value : values) {
        append(value, out);
    }
    return out;
}

// Empty input is a valid, empty list. An error in a later value discards the ones already decoded.
std::expected<std::vector<AMF0Value>, DecodeError> decode(std::span<const std::uint8_t> bytes) {
    Reader reader{bytes};
    std::vector<AMF0Value> values;
    // Each successful round consumes at least a marker byte, so the loop comes to an end.
    while (reader.remaining() > 0) {
        auto value = reader.readValue(0);
        if (!value) {
            return std::unexpected(value.error());
        }
        values.push_back(std::move(*value));
    }
    return values;
}

}  // namespace AMF0

}  // namespace lumetra
