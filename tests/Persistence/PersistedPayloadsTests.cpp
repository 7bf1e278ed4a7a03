/*
 * Pins down where and how each kind of payload is stored, first as settings in a table and then as
 * the exact bytes and file modes those settings produce. The second part saves a value through a
 * configuration, loads it back to prove it is readable, and compares the raw stored text. These
 * expectations guard data already on disk: a changed name, key or date style could leave earlier
 * payloads unfound or undecodable.
 */
#include "Persistence/PersistedJSONFile.h"

#include "Persistence/FilePersistedBlobStorage.h"
#include "Persistence/SamplePayload.h"
#include "Platform/Files/FileSystem.h"
#include "Platform/Files/UserDefaults.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

namespace lumetra {
namespace {

using Place = PersistedPayloadConfiguration::Place;

TEST(PersistedPayloads, EachStoreHasItsConfiguration) {
    struct Row {
        // Held by reference, so the configuration must outlive the table.
        const PersistedPayloadConfiguration& configuration;
        Place place;
        std::string name;
        // Without a key the version is kept beside the payload: in a neighbouring file, or in a
        // second defaults key.
        std::optional<std::string> inlineKey;
        PersistedJSONEncoder encoder;
        PersistedJSONDecoder decoder;
        bool ownerOnly;
    };
    // Sorted keys give the same text for the same value, so two saves can be compared byte by
    // byte. The default encoder below does not promise that order.
    const PersistedJSONEncoder compactSorted{.sortedKeys = true};
    const PersistedJSONEncoder plain{};
    const PersistedJSONEncoder dated{true, true, PersistedDateStyle::iso8601};
    // Differs from the encoder above only in its date style, which is why the rows that use it
    // pair it with the default decoder and not with isoDates.
    const PersistedJSONEncoder pretty{true, true, PersistedDateStyle::standard};
    const PersistedJSONDecoder isoDates{PersistedDateStyle::iso8601};
    // The expected values are written out instead of derived, so an accidental edit to a
    // configuration fails here. Among the file rows only the recordings index keeps its version in
    // a sidecar and is not limited to the owner.
    const std::vector<Row> rows{
        {PersistedPayloads::controlState(),
         Place::userDefaults,
         "lumetra.control.lastKnownGood",
         "version",
         compactSorted,
         {},
         false},
        {PersistedPayloads::midiBindings(),
         Place::userDefaults,
         "lumetra.midi.learnmap",
         std::nullopt,
         compactSorted,
         {},
         false},
        {PersistedPayloads::templates(),
         Place::userDefaults,
         "lumetra.templates",
         std::nullopt,
         plain,
         {},
         false},
        {PersistedPayloads::compositions(), Place::file, "compositions.json", "schemaVersion",
         dated, isoDates, true},
        {PersistedPayloads::pairedDevices(), Place::file, "paired-devices.json", "schemaVersion",
         dated, isoDates, true},
        {PersistedPayloads::recordingsIndex(), Place::file, "index.json", std::nullopt, dated,
         isoDates, false},
        {PersistedPayloads::usbCameraControls(),
         Place::file,
         "usb-camera-controls.json",
         "schemaVersion",
         pretty,
         {},
         true},
        {PersistedPayloads::serverCredentials(),
         Place::file,
         "livekit-credentials.json",
         "schemaVersion",
         plain,
         {},
         true},
        {PersistedPayloads::controlAccessToken(),
         Place::file,
         "control-access-token.json",
         "schemaVersion",
         pretty,
         {},
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.configuration.place, row.place);
        EXPECT_EQ(row.configuration.name, row.name);
        EXPECT_EQ(row.configuration.versionLocation.key, row.inlineKey);
        EXPECT_EQ(row.configuration.encoder, row.encoder);
        EXPECT_EQ(row.configuration.decoder, row.decoder);
        EXPECT_EQ(row.configuration.ownerOnly, row.ownerOnly);
        // The version and the number of kept copies are the same for all rows, so they have no
        // column. A store that moves to version 2 needs one.
        EXPECT_EQ(row.configuration.schemaVersion, 1);
        EXPECT_EQ(row.configuration.keepQuarantined, 5);
    }
}

// Encodes to both JSON flavours, so an unsorted encoder keeps its order.
struct OrderedPayload {
    // Declared and written in reverse alphabetical order, so sorted and unsorted output cannot
    // look alike.
    std::string zebra = "z";
    std::string apple = "a";
};
// A template because the sorted and the order-keeping JSON types are different classes. The order
// of the two assignments is what the unsorted output shows.
template <typename Json>
void to_json(Json& json, const OrderedPayload& payload) {
    json = Json::object();
    json["zebra"] = payload.zebra;
    json["apple"] = payload.apple;
}
template <typename Json>
void from_json(const Json& json, OrderedPayload& payload) {
    decodeMember(json, "zebra", payload.zebra);
    decodeMember(json, "apple", payload.apple);
}

// Uses the real clock in its stores, which does no harm because the dates in the compared text
// come from the payload.
struct PersistedPayloadsFormat : ::testing::Test {
    testing::TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    std::shared_ptr<PersistenceHealth> health =
        PersistenceHealth::create(std::make_shared<ManualMainQueue>());

    // Saves a value the way its configuration demands, checks that it loads again, and returns the
    // stored bytes as text for an exact comparison.
    template <typename Value>
    std::string saved(const PersistedPayloadConfiguration& configuration, const Value& value) {
        auto storage = configuration.place == Place::file ? configuration.fileStorage(dir.path())
                                                          : configuration.defaultsStorage(defaults);
        PersistedJSONFile<Value> file(configuration, storage, systemWallClock(), health);
        // The fatal checks of the test library return without a value, which a function returning
        // a string cannot do, so these two only record a failure.
        EXPECT_TRUE(file.save(value));
        auto result = file.load();
        EXPECT_EQ(result.kind(), PersistedLoadResult<Value>::Kind::loaded);
        auto stored = storage->read();
        // Two layers are opened here: the outcome of the read, and the bytes, which are absent
        // when nothing is stored. The save above is what makes both present.
        return std::string((*stored)->begin(), (*stored)->end());
    }
};

TEST_F(PersistedPayloadsFormat, FilesArePrettySortedWithISODatesAndDefaultsAreCompact) {
    using namespace std::chrono;
    const testing::SamplePayload sample{1, "stage", sys_days{2025y / 3 / 1} + 10h + 15min, {7}};
    EXPECT_EQ(saved(PersistedPayloads::compositions(), sample),
              "{\n"
              "  \"name\": \"stage\",\n"
              "  \"savedAt\": \"2025-03-01T10:15:00Z\",\n"
              "  \"schemaVersion\": 1,\n"
              "  \"values\": [\n"
              "    7\n"
              "  ]\n"
              "}");
    // This payload has no version member and the output shows that saving adds none. It still has
    // to load inside saved(), so an absent version key is accepted as a supported version.
    EXPECT_EQ(saved(PersistedPayloads::controlState(), OrderedPayload{}),
              R"({"apple":"a","zebra":"z"})");
    EXPECT_EQ(saved(PersistedPayloads::templates(), OrderedPayload{}),
              R"({"zebra":"z","apple":"a"})");
    // The sidecar is written beside a sidecar payload.
    saved(PersistedPayloads::midiBindings(), OrderedPayload{});
    // In defaults the sidecar is a key named after the payload with ".schemaVersion" added, and it
    // holds a number. For files it is text ending in a newline.
    EXPECT_EQ(defaults.integer("lumetra.midi.learnmap.schemaVersion"), 1);
    saved(PersistedPayloads::recordingsIndex(), sample);
    EXPECT_EQ(*readFile(dir / "index.json.schema"), PersistedBytes({'1', '\n'}));
}

// A copy of a bad secrets file can hold the same secrets, so it needs the same restricted mode as
// the file itself.
TEST_F(PersistedPayloadsFormat, SecretFilesAndTheirCopiesAreOwnerOnly) {
    const auto& credentials = PersistedPayloads::serverCredentials();
    auto storage = credentials.fileStorage(dir.path());
    // The payload type is plain JSON, which accepts any document that parses, so only broken
    // syntax makes this load corrupt.
    ASSERT_TRUE(writeFileAtomically(dir / "livekit-credentials.json", std::string_view("{bad")));
    PersistedJSONFile<nlohmann::json> file(credentials, storage, systemWallClock(), health);
    auto result = file.load();
    ASSERT_EQ(result.kind(), PersistedLoadResult<nlohmann::json>::Kind::corrupt);
    ASSERT_TRUE(result.failure()->quarantinedAs);
    ASSERT_TRUE(file.save(nlohmann::json{{"apiKey", "k"}, {"apiSecret", "s"}}));
    auto modeOf = [](const std::filesystem::path& path) {
        // Starts zeroed, so if the file is not there the mode stays 0 and the comparison fails
        // instead of reading garbage. The mask drops the file type bits and leaves the
        // permissions, where 0600 means read and write for the owner alone.
        struct stat info {};
        ::stat(path.c_str(), &info);
        return info.st_mode & 0777;
    };
    EXPECT_EQ(modeOf(dir / "livekit-credentials.json"), 0600u);
    EXPECT_EQ(modeOf(dir / *result.failure()->quarantinedAs), 0600u);
}

}  // namespace
}  // namespace lumetra
