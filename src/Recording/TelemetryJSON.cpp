/*
 * Turns a JSON tree into text by recursion: containers are laid out here, real numbers go through
 * std::to_chars, and the other kinds are left to nlohmann's dump. All text gathers in one string
 * during the walk. A number that cannot be written passes false up through the levels, while dump
 * reports trouble by throwing; both end as an empty result and the partial text is dropped.
 */
#include "Recording/TelemetryJSON.h"

#include <charconv>
#include <cmath>

namespace lumetra {

namespace {

// An object whose key a holds the numbers 1 and 2.5 becomes {"a":[1,2.5]} when compact; indented,
// the key stands two spaces in and each number four.
struct Writer {
    bool indent;
    std::string out;

    void newline(int depth) {
        if (indent) {
            out.push_back('\n');
            out.append(static_cast<std::size_t>(depth) * 2, ' ');
        }
    }

    bool real(double value) {
        // std::to_chars would write inf or nan here, which JSON does not allow.
        if (!std::isfinite(value)) {
            return false;
        }
        char buffer[64];
        const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
        if (error != std::errc{}) {
            return false;
        }
        out.append(buffer, end);
        return true;
    }

    bool write(const nlohmann::json& value, int depth) {
        switch (value.type()) {
            case nlohmann::json::value_t::object: {
                // Returning early keeps an empty object on one line; the path below would break
                // the line between its braces when indenting.
                if (value.empty()) {
                    out += "{}";
                    return true;
                }
                out.push_back('{');
                bool first = true;
                for (const auto& [key, member] : value.items()) {
                    if (!first) {
                        out.push_back(',');
                    }
                    first = false;
                    newline(depth + 1);
                    // Going through a json string escapes quotes and control characters in the
                    // key; invalid UTF-8 in it throws, as in a string value.
                    out += nlohmann::json(key).dump();
                    out += indent ? ": " : ":";
                    if (!write(member, depth + 1)) {
                        return false;
                    }
                }
                newline(depth);
                out.push_back('}');
                return true;
            }
            case nlohmann::json::value_t::array: {
                if (value.empty()) {
                    out += "[]";
                    return true;
                }
                out.push_back('[');
                bool first = true;
                for (const auto& element : value) {
                    if (!first) {
                        out.push_back(',');
                    }
                    first = false;
                    newline(depth + 1);
                    if (!write(element, depth + 1)) {
                        return false;
                    }
                }
                newline(depth);
                out.push_back(']');
                return true;
            }
            case nlohmann::json::value_t::number_float:
                return real(value.get<double>());
            default:
                // Strings, integers, booleans and null as nlohmann writes them; strings with
                // invalid UTF-8 throw and fail the document.
                out += value.dump();
                return true;
        }
    }
};

}  // namespace

std::optional<std::string> telemetryJSON(const nlohmann::json& value, bool indent) {
    try {
        Writer writer{indent, {}};
        if (!writer.write(value, 0)) {
            return std::nullopt;
        }
        // A member of a local is not moved implicitly, so without std::move the whole text would
        // be copied.
        return std::move(writer.out);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace lumetra
