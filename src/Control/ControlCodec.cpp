/*
 * Reads and writes the JSON messages of the control protocol. parse() runs nlohmann's event parser
 * over LimitedTreeBuilder, which builds the tree and enforces the limits on the way.
 * decodeCommand() then takes the envelope, version, id, type and payload from that one tree in a
 * fixed order, and the first step that fails decides the error. Failures carry a path of keys and
 * indexes, which fieldPath() turns into text. In the other direction both encode() functions hand
 * a tree to write(), which refuses numbers that are not finite before it dumps.
 */
#include "Control/ControlCodec.h"

#include <fmt/format.h>

#include <cmath>
#include <exception>

namespace lumetra {

namespace {

using Json = nlohmann::json;
using Kind = ControlDecodingFailure::Kind;

// Builds the tree of one message while nlohmann's parser reads it, refusing each limit where it
// is passed so that nothing after it is read or built.
class LimitedTreeBuilder {
public:
    // The root belongs to the caller and must outlive the builder. The 8 is only a starting
    // capacity; the nesting limit is checked in open().
    explicit LimitedTreeBuilder(Json& root) : root_(root) { stack_.reserve(8); }

    std::optional<ControlDecodingFailure>& failure() { return failure_; }

    // The parser calls these for each value it reads; returning false stops it at once, with the
    // reason left in failure_.
    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    bool number_integer(Json::number_integer_t value) { return put(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return put(value); }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return put(value); }
    bool string(Json::string_t& value) {
        // An overlong top-level id or type passes here, because decodeCommand() answers those with
        // its own errors for a bad id or an unknown type.
        if (value.size() > ControlCodec::maxStringBytes && !judgedByEnvelope()) {
            return failAtNext(
                fmt::format("a string longer than {} bytes", ControlCodec::maxStringBytes));
        }
        return put(std::move(value));
    }
    // The parser's interface demands this function, though JSON text has no binary values.
    bool binary(Json::binary_t&) { return failAtNext("binary data"); }

    // The size argument is ignored, since the length is not known ahead in JSON text; the members
    // are counted as they arrive.
    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(Json::string_t& key) {
        Level& top = stack_.back();
        // Counts keys read, not entries kept: {"a":1,"a":2} counts two members but stores one. The
        // failure names the object, since the new key is not pending yet.
        if (top.members == ControlCodec::maxMembers) {
            return failAtTop(fmt::format("more than {} members", ControlCodec::maxMembers));
        }
        // The path stops at the enclosing object, which keeps the overlong key out of the error.
        if (key.size() > ControlCodec::maxStringBytes) {
            return failAtTop(
                fmt::format("a key longer than {} bytes", ControlCodec::maxStringBytes));
        }
        ++top.members;
        // The object is a std::map, whose nodes stay put when others are inserted. The pointers to
        // key and slot taken below, and those kept in open levels, rely on that.
        auto& members = top.container->get_ref<Json::object_t&>();
        auto [slot, inserted] = members.try_emplace(std::move(key));
        if (!inserted) {
            slot->second = nullptr;  // the last of duplicate keys wins
        }
        pendingKey_ = &slot->first;
        pendingSlot_ = &slot->second;
        return true;
    }

    // Called when nlohmann itself gives up on the text. A false from one of the functions above
    // ends the parse without coming here, so an earlier failure is not overwritten.
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& error) {
        failure_ = ControlDecodingFailure{
            Kind::dataCorrupted,
            {},
            fmt::format("not JSON at byte {}: {}", position, reasonOf(error.what()))};
        return false;
    }

private:
    // How a level was reached from its parent: the root, a key or an index.
    using Step = std::variant<std::monostate, const std::string*, std::size_t>;

    struct Level {
        // Points into the tree. A growing array may move its elements, but only the innermost open
        // container grows, so no open level refers to an element that moves.
        Json* container;
        std::size_t members;
        Step via;
    };

    // nlohmann's text without its "[json.exception...]" prefix, its position and the token it
    // read (which can be a megabyte long), cut to a line.
    static std::string reasonOf(std::string_view what) {
        if (const auto bracket = what.find("] "); bracket != std::string_view::npos) {
            what.remove_prefix(bracket + 2);
        }
        if (const auto column = what.find("column "); column != std::string_view::npos) {
            if (const auto colon = what.find(": ", column); colon != std::string_view::npos) {
                what.remove_prefix(colon + 2);
            }
        }
        std::string reason(what.substr(0, what.find("; last read")));
        // Puts back the expected token that followed the one read. The search runs from the end
        // because the token itself may contain this text; the size test prevents adding it twice
        // when nothing was cut off.
        if (const auto expected = what.rfind("; expected ");
            expected != std::string_view::npos && expected >= reason.size()) {
            reason += what.substr(expected);
        }
        constexpr std::size_t kLongest = 160;
        if (reason.size() > kLongest) {
            reason.resize(kLongest);
            reason += "...";
        }
        return reason;
    }

    // A string at the top level under "id" or "type".
    bool judgedByEnvelope() const {
        // One open level means directly inside the root. pendingKey_ is tested before it is read,
        // since open() clears it.
        return stack_.size() == 1 && stack_.back().container->is_object() && pendingKey_ &&
               (*pendingKey_ == "id" || *pendingKey_ == "type");
    }

    // Where the next value goes, as a step from the innermost open container.
    Step nextStep() const {
        if (stack_.empty()) {
            return std::monostate{};
        }
        const Level& top = stack_.back();
        if (top.container->is_array()) {
            // The count of elements so far is also the index of the next one.
            return top.members;
        }
        return pendingKey_;
    }

    template <typename Value>
    bool put(Value&& value) {
        return place(Json(std::forward<Value>(value))) != nullptr;
    }

    // Puts a value at the root, at the end of the open array or under the pending key, and returns
    // its place in the tree, or null with failure_ set. It also records the step taken, which
    // open() needs for the new level.
    Json* place(Json value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            lastStep_ = std::monostate{};
            return &root_;
        }
        Level& top = stack_.back();
        if (top.container->is_array()) {
            // Only arrays are checked here; key() has already counted an object's member before
            // its value arrives.
            if (top.members == ControlCodec::maxMembers) {
                failAtTop(fmt::format("more than {} elements", ControlCodec::maxMembers));
                return nullptr;
            }
            lastStep_ = top.members++;
            auto& elements = top.container->get_ref<Json::array_t&>();
            elements.push_back(std::move(value));
            return &elements.back();
        }
        lastStep_ = pendingKey_;
        *pendingSlot_ = std::move(value);
        return pendingSlot_;
    }

    bool open(Json container) {
        // Checked before the container is placed. Scalars do not pass through here, so they are
        // still accepted in the deepest level allowed.
        if (stack_.size() == ControlCodec::maxNesting) {
            return failAtNext(
                fmt::format("nested deeper than {} levels", ControlCodec::maxNesting));
        }
        Json* slot = place(std::move(container));
        if (slot == nullptr) {
            return false;
        }
        // lastStep_ was just set by place() and the next value overwrites it, so it is copied into
        // the level now.
        stack_.push_back(Level{slot, 0, lastStep_});
        // The key belonged to the parent. The new level has none until key() runs, and the parent
        // gets a new one before its next value.
        pendingKey_ = nullptr;
        return true;
    }

    // The parser matches the brackets itself, so a level is open whenever this runs.
    bool close() {
        stack_.pop_back();
        return true;
    }

    std::vector<ControlCodingKey> pathOfOpenLevels() const {
        std::vector<ControlCodingKey> path;
        // The extra place is for the step that failAtNext() adds.
        path.reserve(stack_.size() + 1);
        for (const Level& level : stack_) {
            append(path, level.via);
        }
        return path;
    }

    // The root's step is neither a key nor an index and adds nothing.
    static void append(std::vector<ControlCodingKey>& path, const Step& step) {
        if (const auto* key = std::get_if<const std::string*>(&step)) {
            path.emplace_back(**key);
        } else if (const auto* index = std::get_if<std::size_t>(&step)) {
            path.emplace_back(*index);
        }
    }

    // Blames the innermost open container, while failAtNext() blames the value about to go into
    // it. Too many elements in `items` are reported at `items`, an overlong third string at
    // `items[2]`.
    bool failAtTop(std::string description) {
        failure_ =
            ControlDecodingFailure{Kind::dataCorrupted, pathOfOpenLevels(), std::move(description)};
        return false;
    }

    bool failAtNext(std::string description) {
        auto path = pathOfOpenLevels();
        append(path, nextStep());
        failure_ =
            ControlDecodingFailure{Kind::dataCorrupted, std::move(path), std::move(description)};
        return false;
    }

    Json& root_;
    std::vector<Level> stack_;
    const std::string* pendingKey_ = nullptr;
    Json* pendingSlot_ = nullptr;
    Step lastStep_;
    std::optional<ControlDecodingFailure> failure_;
};

// The first number that is not finite, as the path to it.
bool findNonFinite(const Json& value, std::vector<ControlCodingKey>& path) {
    // On true the path is left standing at the number found; on false it is as the caller passed
    // it, because each step is popped again after its search.
    switch (value.type()) {
        case Json::value_t::number_float:
            return !std::isfinite(value.get<double>());
        case Json::value_t::array:
            for (std::size_t index = 0; index < value.size(); ++index) {
                path.emplace_back(index);
                if (findNonFinite(value[index], path)) {
                    return true;
                }
                path.pop_back();
            }
            return false;
        case Json::value_t::object:
            for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
                path.emplace_back(key);
                if (findNonFinite(member, path)) {
                    return true;
                }
                path.pop_back();
            }
            return false;
        default:
            return false;
    }
}

// Sets no id, as it serves failures that come before the id has been accepted, and exceptions.
// Kind::other gets no path detail.
ControlError envelopeFailure(const ControlDecodingFailure& failure) {
    ControlError error;
    error.code = ControlErrorCode::invalidEnvelope;
    error.message = "envelope failed to decode: " + failure.summary();
    if (failure.kind != Kind::other) {
        error.detail = ControlJSON::Object{{"path", ControlCodec::fieldPath(failure.path)}};
    }
    return error;
}

}  // namespace

nlohmann::json ControlEnvelope::toJSON() const {
    Json object = Json::object();
    object["sv"] = sv;
    // An absent id or ts is left out of the object, not written as null.
    if (id) {
        object["id"] = *id;
    }
    object["type"] = type;
    if (ts) {
        object["ts"] = *ts;
    }
    return object;
}

bool decodeValue(ControlFieldReader& reader, const nlohmann::json& value, ControlEnvelope& out) {
    // Stops at the first field that fails, so this order decides which failure is reported; `out`
    // may then be partly filled.
    return reader.expectObject(value) && reader.required(value, "sv", out.sv) &&
           reader.optional(value, "id", out.id) && reader.required(value, "type", out.type) &&
           reader.optional(value, "ts", out.ts);
}

namespace ControlCodec {

std::expected<nlohmann::json, ControlDecodingFailure> parse(std::string_view text) {
    // Tested first, so that an oversized message is not parsed at all.
    if (text.size() > maxMessageBytes) {
        return std::unexpected(
            ControlDecodingFailure{Kind::dataCorrupted,
                                   {},
                                   fmt::format("{} bytes, more than the {} a message may hold",
                                               text.size(), maxMessageBytes)});
    }
    try {
        Json root;
        LimitedTreeBuilder builder(root);
        // The parser is strict by default: text after the first complete value fails too.
        if (!Json::sax_parse(text.data(), text.data() + text.size(), &builder)) {
            if (builder.failure()) {
                return std::unexpected(std::move(*builder.failure()));
            }
            return std::unexpected(ControlDecodingFailure{Kind::dataCorrupted, {}, "not JSON"});
        }
        return root;
    } catch (const std::exception& error) {
        return std::unexpected(ControlDecodingFailure{Kind::other, {}, error.what()});
    }
}

std::expected<std::string, ControlEncodingError> write(const nlohmann::json& value) {
    std::vector<ControlCodingKey> path;
    // Must come before the dump, because nlohmann writes NaN and infinity as null without an
    // error.
    if (findNonFinite(value, path)) {
        return std::unexpected(
            ControlEncodingError{fmt::format("the number at `{}` is not finite", fieldPath(path))});
    }
    try {
        // An indent of -1 gives compact text on one line. The replace handler puts U+FFFD in place
        // of invalid UTF-8, where the default would throw.
        return value.dump(-1, ' ', false, Json::error_handler_t::replace);
    } catch (const std::exception& error) {
        return std::unexpected(ControlEncodingError{error.what()});
    }
}

std::string formatNumber(double value) {
    // NaN and the infinities are spelled out here because dump() would turn them into "null".
    // Finite values look as they do in a message: 120.0 gives "120.0".
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    return Json(value).dump();
}

std::expected<ControlCommand, ControlError> decodeCommand(std::string_view bytes) {
    try {
        // 1. The envelope, from the one parse of the message.
        auto parsed = parse(bytes);
        if (!parsed) {
            return std::unexpected(envelopeFailure(parsed.error()));
        }
        const Json& message = *parsed;
        ControlFieldReader envelopeReader;
        ControlEnvelope envelope;
        if (!decodeValue(envelopeReader, message, envelope)) {
            return std::unexpected(envelopeFailure(*envelopeReader.failure()));
        }
        // 2. The version, before the id and the type.
        if (envelope.sv != 1) {
            // A message with both a wrong version and no id is answered with this error, which
            // then carries no id.
            return std::unexpected(
                ControlError{envelope.id, ControlErrorCode::unsupportedVersion,
                             fmt::format("expected sv=1, got sv={}", envelope.sv), std::nullopt});
        }
        // 3. The id, in UTF-8 bytes, taken as sent.
        if (!envelope.id || envelope.id->empty() || envelope.id->size() > maxIDBytes) {
            // There is no usable id to answer under, so the error has none.
            return std::unexpected(ControlError{
                std::nullopt, ControlErrorCode::invalidEnvelope,
                fmt::format("missing or invalid `id` (must be 1..{} UTF-8 bytes)", maxIDBytes),
                std::nullopt});
        }
        // 4. The type, case-sensitive.
        const auto kind = ControlCommand::kindForType(envelope.type);
        // The id has been accepted by now, so this error and the payload's carry it.
        if (!kind) {
            return std::unexpected(ControlError{
                envelope.id, ControlErrorCode::unknownType,
                fmt::format("unknown command type `{}`", envelope.type), std::nullopt});
        }
        // 5. The payload, from the same parsed message.
        ControlFieldReader payloadReader;
        // The payload's fields sit beside the envelope's at the top level, so the whole message is
        // passed, not a member of it.
        auto command = ControlCommand::decodePayload(*kind, payloadReader, message);
        if (!command) {
            return std::unexpected(
                decodingFailure(*payloadReader.failure(), envelope.id, envelope.type));
        }
        return std::move(*command);
    } catch (const std::exception& error) {
        return std::unexpected(
            envelopeFailure(ControlDecodingFailure{Kind::other, {}, error.what()}));
    }
}

std::expected<ControlCommand, ControlError> decodeCommand(std::span<const std::uint8_t> bytes) {
    // Views the same bytes as characters, without a copy.
    return decodeCommand(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

ControlError decodingFailure(const ControlDecodingFailure& failure, std::optional<std::string> id,
                             std::string_view type) {
    ControlError error;
    error.id = std::move(id);
    error.code = ControlErrorCode::invalidEnvelope;
    const std::string path = fieldPath(failure.path);
    switch (failure.kind) {
        case Kind::typeMismatch:
        case Kind::valueNotFound: {
            // Null when the path is empty or ends in an index, so the test below needs both a key
            // and its name.
            const auto* lastKey =
                failure.path.empty() ? nullptr : std::get_if<std::string>(&failure.path.back());
            // A `value` of the wrong type or null in these two commands gets its own code. One
            // that is missing altogether is keyNotFound and stays invalidEnvelope.
            if ((type == "param.set" || type == "param.batch") && lastKey && *lastKey == "value") {
                error.code = ControlErrorCode::valueWrongType;
                error.message = fmt::format("type={}: `{}` must be a number", type, path);
                break;
            }
            error.message = fmt::format("type={}: {}", type, failure.summary());
            break;
        }
        case Kind::keyNotFound:
        case Kind::dataCorrupted:
            error.message = fmt::format("type={}: {}", type, failure.summary());
            break;
        case Kind::other:
            error.message = fmt::format("type={} decoded envelope but body failed: {}", type,
                                        failure.description);
            // Returns early to leave out the path detail that the other kinds get below.
            return error;
    }
    error.detail = ControlJSON::Object{{"path", path}};
    return error;
}

std::string fieldPath(std::span<const ControlCodingKey> path) {
    std::string text;
    for (const auto& key : path) {
        // Indexes attach directly and keys take a dot unless they come first: "items", 2, "value"
        // gives "items[2].value".
        if (const auto* index = std::get_if<std::size_t>(&key)) {
            fmt::format_to(std::back_inserter(text), "[{}]", *index);
        } else {
            if (!text.empty()) {
                text += '.';
            }
            text += std::get<std::string>(key);
        }
    }
    // An empty path means the message as a whole, written "$".
    return text.empty() ? "$" : text;
}

std::expected<std::string, ControlEncodingError> encode(const ControlEvent& event) {
    // A number that is not finite comes back as an error naming its path, not as text.
    return write(event.toJSON());
}

std::expected<std::string, ControlEncodingError> encode(const ControlCommand& command) {
    return write(command.toJSON());
}

}  // namespace ControlCodec

}  // namespace lumetra
