/*
 * Pins down the JSON form of the recordings index: the exact text written for a row, and what is
 * accepted or refused when it is read back. encode takes rows through PersistedJSONFile, while
 * decode parses text directly, so a test can hand it JSON that the encoder would not produce.
 * decodeFailure wraps decode and turns an exception into text that the tables of bad input can
 * search. Most tests start from fullRow and change a single thing, so that a failure points at
 * that change.
 */
#include "Recording/Recording.h"

#include "Persistence/FilePersistedBlobStorage.h"
#include "Persistence/PersistedJSONFile.h"

#include <gtest/gtest.h>

#include <chrono>

namespace lumetra {
namespace {

using namespace std::chrono;
using Rows = std::vector<Recording>;

// Upper case, as the encoder writes it, because the expected JSON is compared character by
// character.
const UUID kID = *UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
const UUID kSession = *UUID::parse("0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3");
// A whole second on purpose: written dates carry no fraction, and the round trip of fullRow could
// not compare equal with one.
const WallClockTime kStart = sys_days{2025y / 3 / 1} + 10h + 15min;

// The index as text, in the layout the persisted file gets. The storage is there because the
// constructor takes one; the result is the bytes that encode hands back, not something read from
// that path.
std::string encode(const Rows& rows) {
    PersistedJSONFile<Rows> file(
        PersistedPayloads::recordingsIndex(),
        std::make_shared<FilePersistedBlobStorage>("/nonexistent/index.json"), systemWallClock(),
        PersistenceHealth::create());
    auto bytes = file.encode(rows);
    EXPECT_TRUE(bytes);
    return std::string(bytes->begin(), bytes->end());
}

Rows decode(const std::string& text) {
    // The style must stay in scope while get converts the rows, since their dates are read during
    // that call. Bad JSON and bad rows both leave here as exceptions.
    PersistedDateStyleScope dates(PersistedDateStyle::iso8601);
    return nlohmann::json::parse(text).get<Rows>();
}

std::string decodeFailure(const std::string& text) {
    try {
        decode(text);
    } catch (const std::exception& error) {
        return describeJSONError(error);
    }
    // Returned when nothing was thrown, so input that is wrongly accepted shows up as "decoded" in
    // the failed check, not as an empty text.
    return "decoded";
}

// A row with the three optionals set and a camera as its target. The values are given by position,
// so they must follow the order of the members of Recording.
Recording fullRow() {
    return Recording{kID,      "clip.mp4", RecordingTarget::camera("usb-0123456789abcdef"),
                     "Stage",  kStart,     12.5,
                     1920,     1080,       123456,
                     kSession, true,       0.25,
                     true};
}

TEST(RecordingRow, WritesSortedKeysAndOnlyTheOptionalsThatArePresent) {
    // The keys are in alphabetical order, not in the order of the members, and the target's case
    // is a nested object. Indentation counts too, as the whole text is compared.
    EXPECT_EQ(encode({fullRow()}), R"([
  {
    "displayLabel": "Stage",
    "durationSeconds": 12.5,
    "fileName": "clip.mp4",
    "hasAudio": true,
    "height": 1080,
    "id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
    "sessionID": "0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3",
    "sessionOffsetSeconds": 0.25,
    "sizeBytes": 123456,
    "startedAt": "2025-03-01T10:15:00Z",
    "target": {
      "camera": {
        "identity": "usb-0123456789abcdef"
      }
    },
    "truncated": true,
    "width": 1920
  }
])");
    Recording bare = fullRow();
    bare.target = RecordingTarget::output();
    bare.sessionID.reset();
    bare.sessionOffsetSeconds.reset();
    bare.truncated.reset();
    bare.hasAudio = false;
    const std::string text = encode({bare});
    // "null" is searched for as well: an absent optional must leave out its key, not write it with
    // a null value. hasAudio is no such optional and is written even when false.
    for (const char* absent : {"sessionID", "sessionOffsetSeconds", "truncated", "null"}) {
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    }
    EXPECT_NE(text.find(R"("hasAudio": false)"), std::string::npos);
    EXPECT_NE(text.find(R"("output": {})"), std::string::npos);
    EXPECT_EQ(decode(text), Rows{bare});
    EXPECT_EQ(decode(encode({fullRow()})), Rows{fullRow()});
}

TEST(RecordingRow, MissingOrNullOptionalsReadAsAbsentAndHasAudioAsFalse) {
    const std::string required =
        R"("id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","fileName":"a.mp4","target":{"output":{}},)"
        R"("displayLabel":"Output","startedAt":"2025-03-01T10:15:00Z","durationSeconds":3,)"
        R"("width":640,"height":360,"sizeBytes":10)";
    // Three ways to say nothing: the keys are missing, they are null, or there is just a key the
    // reader doesn't know. All three must read as the same row.
    for (const std::string extra :
         {"", R"(,"hasAudio":null,"sessionID":null,"sessionOffsetSeconds":null,"truncated":null)",
          R"(,"unknownKey":[1,2])"}) {
        SCOPED_TRACE(extra);
        const Rows rows = decode("[{" + required + extra + "}]");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_FALSE(rows[0].hasAudio);
        EXPECT_FALSE(rows[0].sessionID);
        EXPECT_FALSE(rows[0].sessionOffsetSeconds);
        EXPECT_FALSE(rows[0].truncated);
        EXPECT_EQ(rows[0].width, 640);
        // Writing the row again brings it to the usual form: hasAudio appears as false, and the
        // unknown key is not carried along.
        const std::string written = encode(rows);
        EXPECT_NE(written.find(R"("hasAudio": false)"), std::string::npos);
        EXPECT_EQ(written.find("sessionID"), std::string::npos);
        EXPECT_EQ(written.find("unknownKey"), std::string::npos);
    }
}

TEST(RecordingRow, FractionalStartIsWrittenInWholeSeconds) {
    Recording row = fullRow();
    // The fraction is cut off, not rounded: 10:15:00.6 comes back as 10:15:00, not 10:15:01. So a
    // row in memory can differ from its own copy on disk.
    row.startedAt = kStart + 600ms;
    const Rows back = decode(encode({row}));
    EXPECT_EQ(back[0].startedAt, kStart);
    EXPECT_NE(back[0], row);
}

TEST(RecordingRow, MalformedRowsFailTheWholeIndex) {
    const nlohmann::json good = nlohmann::json::parse(encode({fullRow()}))[0];
    struct Case {
        const char* key;
        nlohmann::json value;  // null: the key is removed
        const char* failure;
    };
    // Values of the wrong type are refused, not converted: 1920.5 is no width, "12" no size and 1
    // no boolean. An optional key may be missing, but if it is there it must be valid, as the
    // short sessionID shows. The last column is a part of the message, not all of it.
    const Case cases[] = {
        {"id", nullptr, "missing key 'id'"},
        {"fileName", nullptr, "missing key 'fileName'"},
        {"target", nullptr, "missing key 'target'"},
        {"displayLabel", nullptr, "missing key 'displayLabel'"},
        {"startedAt", nullptr, "missing key 'startedAt'"},
        {"durationSeconds", nullptr, "missing key 'durationSeconds'"},
        {"width", nullptr, "missing key 'width'"},
        {"height", nullptr, "missing key 'height'"},
        {"sizeBytes", nullptr, "missing key 'sizeBytes'"},
        {"id", "not-a-uuid", "invalid UUID"},
        {"sessionID", "E621E1F8", "invalid UUID"},
        {"startedAt", "2025-03-01 10:15", "ISO8601"},
        {"startedAt", 762516900, "Expected a date string"},
        {"durationSeconds", true, "Expected a number"},
        {"width", 1920.5, "whole number"},
        {"sizeBytes", "12", "whole number"},
        {"hasAudio", 1, "boolean"},
        {"truncated", "yes", "boolean"},
        {"fileName", 7, "string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.value.dump());
        nlohmann::json row = good;
        if (c.value.is_null()) {
            row.erase(c.key);
        } else {
            row[c.key] = c.value;
        }
        // The sound row in front doesn't help: one bad row makes the whole array fail, with no
        // partial list.
        nlohmann::json index = nlohmann::json::array({good, row});
        EXPECT_NE(decodeFailure(index.dump()).find(c.failure), std::string::npos)
            << decodeFailure(index.dump());
    }
}

TEST(RecordingRow, TargetNeedsExactlyOneOfCameraAndOutput) {
    const nlohmann::json good = nlohmann::json::parse(encode({fullRow()}))[0];
    struct Case {
        nlohmann::json target;
        // Set when the target must be readable; when empty, the decoding must fail with the text
        // below.
        std::optional<RecordingTarget> reads;
        const char* failure;
    };
    // Just "camera" and "output" are counted. {"other": 1} therefore has none and fails, while a
    // "note" beside "camera" still leaves one and reads well. Extra keys inside the chosen case
    // are ignored too. An empty object is spelled out as object(), because empty braces would give
    // a JSON null.
    const Case cases[] = {
        {{{"camera", {{"identity", "cam-1"}}}, {"output", nlohmann::json::object()}},
         std::nullopt,
         "Invalid number of keys found, expected one."},
        {nlohmann::json::object(), std::nullopt, "Invalid number of keys found, expected one."},
        {{{"other", 1}}, std::nullopt, "Invalid number of keys found, expected one."},
        {{{"camera", {{"identity", "cam-1"}, {"extra", 2}}}, {"note", "x"}},
         RecordingTarget::camera("cam-1"),
         ""},
        {{{"output", {{"anything", 1}}}}, RecordingTarget::output(), ""},
        {{{"camera", nlohmann::json::object()}}, std::nullopt, "missing key 'identity'"},
        {{{"camera", {{"identity", 3}}}}, std::nullopt, "string"},
        {{{"output", 1}}, std::nullopt, "Expected to decode an object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.dump());
        nlohmann::json row = good;
        row["target"] = c.target;
        const std::string text = nlohmann::json::array({row}).dump();
        if (c.reads) {
            EXPECT_EQ(decode(text).at(0).target, *c.reads);
        } else {
            EXPECT_NE(decodeFailure(text).find(c.failure), std::string::npos)
                << decodeFailure(text);
        }
    }
}

}  // namespace
}  // namespace lumetra
