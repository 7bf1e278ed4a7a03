/*
 * Converts between wall-clock times and ISO 8601 text. The three formatters split a time into UTC
 * calendar fields through toCivil and differ in layout alone. parseISO8601 moves a cursor from
 * left to right: date and time in one of two fixed layouts, then an optional fraction, then a
 * required zone, after which the cursor must stand at the end of the text. No state is shared
 * between calls.
 */
#include "Platform/Text/ISO8601.h"

#include <fmt/format.h>

#include <cctype>
#include <ctime>

namespace lumetra {

namespace {

struct Civil {
    int year, month, day, hour, minute, second;
    long long milliseconds;
};

Civil toCivil(WallClockTime time) {
    using namespace std::chrono;
    // floor rounds towards the past, so the remainder is not negative even before 1970: 1 ms
    // before the epoch becomes day -1 plus 23:59:59.999, not a negative time of day.
    auto ms = floor<milliseconds>(time);
    auto days = floor<std::chrono::days>(ms);
    year_month_day ymd{days};
    auto rest = ms - days;
    auto h = duration_cast<hours>(rest);
    rest -= h;
    auto m = duration_cast<minutes>(rest);
    rest -= m;
    auto s = duration_cast<seconds>(rest);
    rest -= s;
    return Civil{int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())),
                 int(h.count()), int(m.count()), int(s.count()),
                 static_cast<long long>(rest.count())};
}

// Reads exactly count decimal digits and checks the bounds itself, so callers may pass a position
// past the end. After false, value must not be used.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
    if (at + count > text.size()) {
        return false;
    }
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

std::string formatISO8601(WallClockTime time) {
    Civil c = toCivil(time);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", c.year, c.month, c.day, c.hour,
                       c.minute, c.second);
}

std::string formatISO8601Milliseconds(WallClockTime time) {
    Civil c = toCivil(time);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", c.year, c.month, c.day,
                       c.hour, c.minute, c.second, c.milliseconds);
}

std::string formatISO8601Basic(WallClockTime time) {
    Civil c = toCivil(time);
    return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}Z", c.year, c.month, c.day, c.hour,
                       c.minute, c.second);
}

std::optional<WallClockTime> parseISO8601(std::string_view text) {
    using namespace std::chrono;
    int year, month, day, hour, minute, second;
    std::size_t at = 0;
    // The fifth character tells the layouts apart: a '-' in "2025-03-01", a month digit in
    // "20250301".
    const bool extended = text.size() > 4 && text[4] == '-';
    if (extended) {
        // The size test must come before the direct reads of text[7] and beyond; && and || stop at
        // the first failure.
        if (!digits(text, 0, 4, year) || text.size() < 19 || text[4] != '-' ||
            !digits(text, 5, 2, month) || text[7] != '-' || !digits(text, 8, 2, day) ||
            (text[10] != 'T' && text[10] != 't') || !digits(text, 11, 2, hour) ||
            text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' ||
            !digits(text, 17, 2, second)) {
            return std::nullopt;
        }
        at = 19;
    } else {
        if (!digits(text, 0, 4, year) || !digits(text, 4, 2, month) || !digits(text, 6, 2, day) ||
            text.size() < 15 || text[8] != 'T' || !digits(text, 9, 2, hour) ||
            !digits(text, 11, 2, minute) || !digits(text, 13, 2, second)) {
            return std::nullopt;
        }
        at = 15;
    }
    long long fractionNanos = 0;
    if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
        ++at;
        // The first fraction digit is worth 100,000,000 ns, so ".5" gives 500,000,000. After nine
        // digits scale is 0 and further digits are read but add nothing.
        long long scale = 100'000'000;
        std::size_t start = at;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
            fractionNanos += (text[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        // A point or comma needs at least one digit after it.
        if (at == start) {
            return std::nullopt;
        }
    }
    int offsetMinutes = 0;
    if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
        ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        int sign = text[at] == '-' ? -1 : 1;
        int oh, om;
        if (!digits(text, at + 1, 2, oh)) {
            return std::nullopt;
        }
        std::size_t next = at + 3;
        // The colon is optional, so "+0530" reads like "+05:30"; both give 5 * 60 + 30 = 330
        // minutes.
        if (next < text.size() && text[next] == ':') {
            ++next;
        }
        if (!digits(text, next, 2, om)) {
            return std::nullopt;
        }
        offsetMinutes = sign * (oh * 60 + om);
        at = next + 2;
    } else {
        // A time without a zone is refused, not taken as local or UTC.
        return std::nullopt;
    }
    if (at != text.size()) {
        return std::nullopt;
    }
    year_month_day ymd{std::chrono::year(year), std::chrono::month(unsigned(month)),
                       std::chrono::day(unsigned(day))};
    // ok() refuses dates such as 30 February. Second 60 is let through for leap seconds and rolls
    // over in the sum below: 23:59:60 becomes 00:00:00 of the next day.
    if (!ymd.ok() || hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    // The fields are local to the offset, so subtracting it gives UTC: 10:15 at +02:00 is 08:15.
    auto result = sys_days(ymd) + hours(hour) + minutes(minute) + seconds(second) -
                  minutes(offsetMinutes);
    return time_point_cast<system_clock::duration>(result + nanoseconds(fractionNanos));
}

}  // namespace lumetra
