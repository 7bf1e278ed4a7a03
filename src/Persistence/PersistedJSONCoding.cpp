/*
 * Converts dates, strict numbers, whole 64-bit integers and UUIDs from stored JSON, and dates back
 * to it, and turns failures into errors that know their place in the document. The from_json
 * functions throw JSONDecodingError without a path; code that catches an error at a component
 * hands it to decodingErrorAt, which puts that component in front, and describeJSONError makes the
 * text. The form of dates is not an argument: the serializers at the end read a per-thread style
 * that PersistedDateStyleScope sets and restores.
 */
#include "Persistence/PersistedJSONCoding.h"

#include <chrono>
#include <cmath>

namespace lumetra {

namespace {

// Each thread has its own style and starts with iso8601, so a scope must be opened on the thread
// that does the encoding or decoding; it has no effect on others.
thread_local PersistedDateStyle currentDateStyle = PersistedDateStyle::iso8601;

// The coder's own date form counts from 2001-01-01 00:00:00 UTC.
constexpr std::chrono::seconds kReferenceDate{978307200};

// "[json.exception.type_error.302] type must be..." without the bracketed prefix.
std::string libraryMessage(const nlohmann::json::exception& error) {
    std::string text = error.what();
    if (text.starts_with("[json.exception.")) {
        if (auto end = text.find("] "); end != std::string::npos) {
            text.erase(0, end + 2);
        }
    }
    return text;
}

// The key of the library's "key 'k' not found".
std::optional<std::string> missingKey(const nlohmann::json::exception& error) {
    // 403 is the library's id for a key that an object does not have.
    if (error.id != 403) {
        return std::nullopt;
    }
    const std::string text = libraryMessage(error);
    const auto first = text.find('\'');
    // Taking the outermost quotes keeps a key that contains one: "key 'it's' not found" gives
    // it's. With a single quote in the text, last equals first and there is no key.
    const auto last = text.rfind('\'');
    if (first == std::string::npos || last <= first) {
        return std::nullopt;
    }
    return text.substr(first + 1, last - first - 1);
}

// A template because json and ordered_json are distinct types; the two wholeInt64 overloads at the
// end share it.
template <typename Json>
std::optional<std::int64_t> wholeInt64Of(const Json& value) {
    // Must come before the test for integers, as is_number_integer is also true for unsigned
    // values: 9223372036854775808 would pass there and turn negative, where here it is refused.
    if (value.is_number_unsigned()) {
        const auto number = value.template get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(INT64_MAX)) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) {
        return value.template get<std::int64_t>();
    }
    if (value.is_number_float()) {
        // A float counts when it is whole: 3.0 gives 3 and 3.5 gives nothing. The checks come
        // before the cast, because casting a double outside the target's range is undefined.
        const double number = value.template get<double>();
        // 2^63 itself is out of range; every double below it converts exactly.
        if (std::isfinite(number) && std::trunc(number) == number && number >= -0x1p63 &&
            number < 0x1p63) {
            return static_cast<std::int64_t>(number);
        }
    }
    return std::nullopt;
}

template <typename Json>
void encodeDate(Json& json, lumetra::WallClockTime time) {
    if (PersistedDateStyleScope::current() == PersistedDateStyle::iso8601) {
        json = formatISO8601(time);
        return;
    }
    // One minute after the reference date is written as 60.0, and a time before that date as a
    // negative number.
    const std::chrono::duration<double> since = time.time_since_epoch() - kReferenceDate;
    json = since.count();
}

template <typename Json>
void decodeDate(const Json& json, lumetra::WallClockTime& time) {
    if (PersistedDateStyleScope::current() == PersistedDateStyle::iso8601) {
        // Checked first, since get_ref throws the library's own error on anything but a string. A
        // wrong type is a typeMismatch, while a string that does not parse is dataCorrupted.
        if (!json.is_string()) {
            throw JSONDecodingError::typeMismatch(std::string("Expected a date string but found ") +
                                                  json.type_name());
        }
        auto parsed = parseISO8601(json.template get_ref<const std::string&>());
        if (!parsed) {
            throw JSONDecodingError::dataCorrupted("Expected date string to be ISO8601-formatted.");
        }
        time = *parsed;
        return;
    }
    if (!json.is_number()) {
        throw JSONDecodingError::typeMismatch(
            std::string("Expected a number of seconds but found ") + json.type_name());
    }
    const std::chrono::duration<double> since(json.template get<double>());
    // The cast drops fractions finer than the clock's tick, so a time read back can differ
    // slightly from the number stored.
    time =
        WallClockTime(kReferenceDate + std::chrono::duration_cast<WallClockTime::duration>(since));
}

}  // namespace

// Scopes nest: each one remembers the style it found. They must end in reverse order and on the
// thread that opened them, as local variables do.
PersistedDateStyleScope::PersistedDateStyleScope(PersistedDateStyle style)
    : previous_(currentDateStyle) {
    currentDateStyle = style;
}

PersistedDateStyleScope::~PersistedDateStyleScope() {
    // Runs during unwinding too, so a decoder that throws does not leave its style behind.
    currentDateStyle = previous_;
}

PersistedDateStyle PersistedDateStyleScope::current() {
    return currentDateStyle;
}

// compose reads the parameters in the base initialiser, which runs before the members take them by
// move. The text of what() is fixed from then on, so a changed path needs a new object.
JSONDecodingError::JSONDecodingError(Kind kind, std::string debugDescription,
                                     std::vector<std::string> codingPath, std::string key)
    : std::runtime_error(compose(kind, debugDescription, codingPath, key)),
      kind_(kind),
      debugDescription_(std::move(debugDescription)),
      codingPath_(std::move(codingPath)),
      key_(std::move(key)) {}

JSONDecodingError JSONDecodingError::keyNotFound(std::string key,
                                                 std::vector<std::string> codingPath) {
    // Built as a separate step because key is moved away in the return.
    std::string description = "No value associated with key '" + key + "'.";
    return JSONDecodingError(Kind::keyNotFound, std::move(description), std::move(codingPath),
                             std::move(key));
}

JSONDecodingError JSONDecodingError::typeMismatch(std::string debugDescription,
                                                  std::vector<std::string> codingPath) {
    return JSONDecodingError(Kind::typeMismatch, std::move(debugDescription),
                             std::move(codingPath));
}

JSONDecodingError JSONDecodingError::dataCorrupted(std::string debugDescription,
                                                   std::vector<std::string> codingPath) {
    return JSONDecodingError(Kind::dataCorrupted, std::move(debugDescription),
                             std::move(codingPath));
}

// Paths grow from the inside out: an error at "port" that passes through nested("server") has the
// path server, port. Kind, description and key stay the same, and this object is not changed.
JSONDecodingError JSONDecodingError::nested(const std::string& component) const {
    std::vector<std::string> path{component};
    path.insert(path.end(), codingPath_.begin(), codingPath_.end());
    return JSONDecodingError(kind_, debugDescription_, std::move(path), key_);
}

std::string JSONDecodingError::compose(Kind kind, const std::string& description,
                                       const std::vector<std::string>& path,
                                       const std::string& key) {
    // A missing key is told without its path, in the same words that describeJSONError uses for
    // the library's error; the path itself remains in codingPath_.
    if (kind == Kind::keyNotFound) {
        return "missing key '" + key + "'";
    }
    std::string joined;
    for (const auto& component : path) {
        if (!joined.empty()) {
            joined += '.';
        }
        joined += component;
    }
    // The path server, port gives "<description> at server.port"; with an empty path the
    // description stands alone.
    return joined.empty() ? description : description + " at " + joined;
}

std::string describeJSONError(const std::exception& error) {
    if (auto decoding = dynamic_cast<const JSONDecodingError*>(&error)) {
        return decoding->what();
    }
    // A library error for a missing key is reworded to match our own; others lose just their
    // bracketed prefix.
    if (auto library = dynamic_cast<const nlohmann::json::exception*>(&error)) {
        if (auto key = missingKey(*library)) {
            return "missing key '" + *key + "'";
        }
        return libraryMessage(*library);
    }
    return error.what();
}

// Rethrows the error to learn its type, so error must not be null. The handler for std::exception
// has to come last, as it would also catch the two types above it. What does not derive from
// std::exception passes through to the caller.
JSONDecodingError decodingErrorAt(const std::string& component, std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const JSONDecodingError& decoding) {
        return decoding.nested(component);
    } catch (const nlohmann::json::exception& library) {
        if (auto key = missingKey(library)) {
            return JSONDecodingError::keyNotFound(*key, {component});
        }
        // Both ids belong to the library's type errors. The rest, such as a parse error, counts as
        // corrupted data.
        if (library.id == 302 || library.id == 301) {
            return JSONDecodingError::typeMismatch(libraryMessage(library), {component});
        }
        return JSONDecodingError::dataCorrupted(libraryMessage(library), {component});
    } catch (const std::exception& other) {
        return JSONDecodingError::dataCorrupted(other.what(), {component});
    }
}

void from_json(const nlohmann::json& json, StrictNumber& number) {
    if (!json.is_number()) {
        throw JSONDecodingError::typeMismatch(std::string("Expected a number but found ") +
                                              json.type_name());
    }
    number.value = json.get<double>();
}

void from_json(const nlohmann::json& json, StrictUUID& id) {
    if (!json.is_string()) {
        throw JSONDecodingError::typeMismatch(std::string("Expected a UUID string but found ") +
                                              json.type_name());
    }
    auto parsed = UUID::parse(json.get_ref<const std::string&>());
    if (!parsed) {
        throw JSONDecodingError::dataCorrupted(
            "Attempted to decode UUID from invalid UUID string.");
    }
    id.value = *parsed;
}

void from_json(const nlohmann::json& json, StrictInteger& number) {
    // A plain get of a 64-bit integer would cut 2.5 down to 2 without a word; wholeInt64 refuses
    // it and still accepts 5.0 as 5. The message shows a refused number itself, but only the type
    // of anything else, so no stored text ends up in it.
    auto whole = json.is_number() ? wholeInt64(json) : std::nullopt;
    if (!whole) {
        throw JSONDecodingError::typeMismatch(
            std::string("Expected a whole number in the 64-bit range but found ") +
            (json.is_number() ? json.dump() : json.type_name()));
    }
    number.value = *whole;
}

std::optional<std::int64_t> wholeInt64(const nlohmann::json& value) {
    return wholeInt64Of(value);
}
std::optional<std::int64_t> wholeInt64(const nlohmann::ordered_json& value) {
    return wholeInt64Of(value);
}

}  // namespace lumetra

// The library picks these specialisations by type, so a plain get or assignment of a WallClockTime
// comes here and follows the thread's current date style.
void nlohmann::adl_serializer<lumetra::WallClockTime>::to_json(nlohmann::json& json,
                                                               const lumetra::WallClockTime& time) {
    lumetra::encodeDate(json, time);
}
void nlohmann::adl_serializer<lumetra::WallClockTime>::from_json(const nlohmann::json& json,
                                                                 lumetra::WallClockTime& time) {
    lumetra::decodeDate(json, time);
}
// ordered_json needs its own pair, since the specialisation replaces the library's general
// serializer for this type altogether.
void nlohmann::adl_serializer<lumetra::WallClockTime>::to_json(nlohmann::ordered_json& json,
                                                               const lumetra::WallClockTime& time) {
    lumetra::encodeDate(json, time);
}
void nlohmann::adl_serializer<lumetra::WallClockTime>::from_json(const nlohmann::ordered_json& json,
                                                                 lumetra::WallClockTime& time) {
    lumetra::decodeDate(json, time);
}
