/*
 * Decodes composition documents from JSON, and encodes them back, to pin which deviations are
 * tolerated and which make the whole document unreadable. Nested builders produce one well-formed
 * document; each table row edits a fresh copy, decodes it, and either inspects the record or
 * expects nothing. Dates are converted under a date style scope, which has to be alive during the
 * conversion in either direction. The second test goes full circle, from document to record to
 * JSON and back.
 */
#include "Compositions/CompositionJSON.h"
#include "Compositions/CompositionStore.h"

#include "Persistence/PersistedJSONCoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace lumetra {
namespace {

using Persisted = CompositionStore::Persisted;

// Written in lower case so that the tests can see identifiers come back in upper case.
const char* const compositionID = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";
const char* const slotID = "0B1D2C3E-4F5A-4B6C-8D7E-9F0A1B2C3D4E";

nlohmann::json slotJSON() {
    return {
        {"id", slotID},
        {"name", "Left"},
        {"frame", {{"x", 0.1}, {"y", 0.2}, {"width", 0.3}, {"height", 0.4}}},
        {"opacity", 0.5},
        {"zIndex", 3},
        {"rotationDegrees", 12.5},
        {"source", {{"kind", "tag"}, {"value", "left"}}},
        {"mode", "personMask"},
        {"fit", "fit"},
        {"blend", "screen"},
    };
}

nlohmann::json compositionJSON(nlohmann::json slot = slotJSON()) {
    return {
        {"id", compositionID},
        {"name", "Duo"},
        {"slots", nlohmann::json::array({slot})},
        {"createdAt", "2025-03-01T18:04:05Z"},
        {"updatedAt", "2025-03-01T18:05:05Z"},
    };
}

// Both compositions carry the same identifier, and decoding keeps both. Slot edits touch only the
// first, so a rejected document shows that one bad slot is not simply skipped while its intact
// neighbour survives.
nlohmann::json documentJSON(nlohmann::json composition = compositionJSON()) {
    return {
        {"compositions", nlohmann::json::array({composition, compositionJSON()})},
        {"activeCompositionID", compositionID},
        {"isEnabled", true},
        {"schemaVersion", 1},
    };
}

// Folds a missing key, a wrong type and an unparsable value into one empty result, since the tests
// ask only whether the document is readable.
std::optional<Persisted> decode(const nlohmann::json& document) {
    try {
        // Has to exist before the conversion on the next line, which reads the date strings in the
        // style set here.
        PersistedDateStyleScope dates(PersistedDateStyle::iso8601);
        return document.get<Persisted>();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

struct DecodingCase {
    const char* name;
    std::function<void(nlohmann::json&)> edit;
    // Null when the document must be unreadable.
    std::function<void(const Persisted&)> check;
};

TEST(CompositionJSON, DecodesByTheTablesAndRejectsTheWholeDocumentOnOneBadSlot) {
    // The explicit return type matters: without it the lambda would return a copy, and the edits
    // would never reach the document.
    const auto slot0 = [](nlohmann::json& document) -> nlohmann::json& {
        return document["compositions"][0]["slots"][0];
    };
    const std::vector<DecodingCase> cases = {
        {"well formed", [](nlohmann::json&) {},
         [](const Persisted& record) {
             // An assertion inside this lambda leaves only the lambda, which is enough to prevent
             // indexing into a list that is too short.
             ASSERT_EQ(record.compositions.size(), 2u);
             const auto& composition = record.compositions[0];
             EXPECT_EQ(composition.id.string(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
             EXPECT_EQ(formatISO8601(composition.createdAt), "2025-03-01T18:04:05Z");
             const auto& slot = composition.slots.at(0);
             EXPECT_EQ(slot.frame, (NormalizedRect{0.1, 0.2, 0.3, 0.4}));
             EXPECT_EQ(slot.zIndex, 3);
             EXPECT_EQ(slot.source,
                       (CompositionSlotSource{CompositionSlotSourceKind::tag, "left"}));
             EXPECT_EQ(slot.mode, CompositionSlotMode::personMask);
             EXPECT_EQ(slot.fit, CompositionFitMode::fit);
             EXPECT_EQ(slot.blend, CompositionBlendMode::screen);
             EXPECT_TRUE(record.isEnabled);
             EXPECT_FALSE(composition.builtInKey);
         }},
        {"no schemaVersion", [](nlohmann::json& d) { d.erase("schemaVersion"); },
         [](const Persisted& r) { EXPECT_EQ(r.schemaVersion, 1); }},
        {"schemaVersion as text", [](nlohmann::json& d) { d["schemaVersion"] = "1"; }, nullptr},
        {"null active id", [](nlohmann::json& d) { d["activeCompositionID"] = nullptr; },
         [](const Persisted& r) { EXPECT_FALSE(r.activeCompositionID); }},
        {"missing active id", [](nlohmann::json& d) { d.erase("activeCompositionID"); },
         [](const Persisted& r) { EXPECT_FALSE(r.activeCompositionID); }},
        {"bad active id", [](nlohmann::json& d) { d["activeCompositionID"] = "nope"; }, nullptr},
        {"missing isEnabled", [](nlohmann::json& d) { d.erase("isEnabled"); }, nullptr},
        {"missing compositions", [](nlohmann::json& d) { d.erase("compositions"); }, nullptr},
        {"camera without value",
         [&](nlohmann::json& d) {
             // Replaces the whole source object, so the value from the well-formed slot does not
             // linger.
             slot0(d)["source"] = {{"kind", "camera"}};
         },
         [](const Persisted& r) {
             EXPECT_EQ(r.compositions[0].slots[0].source,
                       (CompositionSlotSource{CompositionSlotSourceKind::camera, std::nullopt}));
         }},
        {"tag with null value",
         [&](nlohmann::json& d) {
             slot0(d)["source"] = {{"kind", "tag"}, {"value", nullptr}};
         },
         [](const Persisted& r) {
             EXPECT_EQ(r.compositions[0].slots[0].source,
                       (CompositionSlotSource{CompositionSlotSourceKind::tag, std::nullopt}));
         }},
        {"tag with numeric value",
         [&](nlohmann::json& d) {
             // A null or missing value is accepted for a tag, but one of the wrong type is not.
             slot0(d)["source"] = {{"kind", "tag"}, {"value", 3}};
         },
         nullptr},
        {"unknown kind",
         [&](nlohmann::json& d) {
             slot0(d)["source"] = {{"kind", "spotlight"}, {"value", "x"}};
         },
         [](const Persisted& r) {
             // An unknown kind falls back to the default source instead of failing, unlike an
             // unknown blend or mode. The original kind and value are lost: encoding writes only
             // the kind "any".
             EXPECT_EQ(r.compositions[0].slots[0].source, CompositionSlotSource{});
             EXPECT_EQ(nlohmann::json(r.compositions[0].slots[0].source),
                       (nlohmann::json{{"kind", "any"}}));
         }},
        {"any with value",
         [&](nlohmann::json& d) {
             // The value has a type that a tag would reject, which shows that it is not even
             // looked at for this kind.
             slot0(d)["source"] = {{"kind", "any"}, {"value", 7}};
         },
         [](const Persisted& r) {
             EXPECT_EQ(r.compositions[0].slots[0].source, CompositionSlotSource{});
         }},
        {"missing kind",
         [&](nlohmann::json& d) {
             slot0(d)["source"] = {{"value", "x"}};
         },
         nullptr},
        {"blend darken", [&](nlohmann::json& d) { slot0(d)["blend"] = "darken"; }, nullptr},
        {"mode in other case", [&](nlohmann::json& d) { slot0(d)["mode"] = "PersonMask"; },
         nullptr},
        {"missing zIndex", [&](nlohmann::json& d) { slot0(d).erase("zIndex"); }, nullptr},
        {"fractional zIndex", [&](nlohmann::json& d) { slot0(d)["zIndex"] = 1.5; }, nullptr},
        {"opacity as text", [&](nlohmann::json& d) { slot0(d)["opacity"] = "1"; }, nullptr},
        {"bad slot id", [&](nlohmann::json& d) { slot0(d)["id"] = "slot-1"; }, nullptr},
        {"bad date", [](nlohmann::json& d) { d["compositions"][1]["createdAt"] = "yesterday"; },
         nullptr},
        {"out of range frame",
         [&](nlohmann::json& d) {
             slot0(d)["frame"] = {{"x", 2}, {"y", -3}, {"width", 0}, {"height", 9}};
         },
         [](const Persisted& r) {
             // Decoding neither clamps nor rejects these numbers, so code that uses a frame cannot
             // assume that it lies between 0 and 1.
             EXPECT_EQ(r.compositions[0].slots[0].frame, (NormalizedRect{2, -3, 0, 9}));
         }},
        {"frame without height", [&](nlohmann::json& d) { slot0(d)["frame"].erase("height"); },
         nullptr},
        {"empty slots",
         [](nlohmann::json& d) { d["compositions"][0]["slots"] = nlohmann::json::array(); },
         [](const Persisted& r) { EXPECT_TRUE(r.compositions[0].slots.empty()); }},
        {"unknown built-in key",
         [](nlohmann::json& d) { d["compositions"][0]["builtInKey"] = "spotlights"; },
         [](const Persisted& r) { EXPECT_EQ(r.compositions[0].builtInKey, "spotlights"); }},
        {"unknown keys ignored",
         [](nlohmann::json& d) {
             d["extra"] = {1, 2};
         },
         [](const Persisted& r) { EXPECT_EQ(r.compositions.size(), 2u); }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Built anew for each case, so that one edit cannot leak into the next.
        auto document = documentJSON();
        testCase.edit(document);
        const auto decoded = decode(document);
        // An empty check function marks a document that must be refused.
        if (!testCase.check) {
            EXPECT_FALSE(decoded.has_value());
            continue;
        }
        // A failure here ends the whole test, so later rows do not run; the trace above names the
        // row concerned.
        ASSERT_TRUE(decoded.has_value());
        testCase.check(*decoded);
    }
}

TEST(CompositionJSON, ReencodesWithSortedKeysUpperCaseIDsAndWholeSecondDates) {
    auto document = documentJSON();
    // Leaves the active identifier unset in the record, to show that encoding omits the key
    // instead of writing null.
    document.erase("activeCompositionID");
    auto decoded = decode(document);
    ASSERT_TRUE(decoded);
    // Makes the time 18:05:05.750. The expected text still ends in 05, so fractions are cut off;
    // rounding would give 06.
    decoded->compositions[0].updatedAt += std::chrono::milliseconds(750);
    // Stays in force to the end of the test and so covers the encoding on the next line.
    PersistedDateStyleScope dates(PersistedDateStyle::iso8601);
    const nlohmann::json encoded = *decoded;
    EXPECT_FALSE(encoded.contains("activeCompositionID"));
    EXPECT_EQ(encoded["compositions"][0]["id"], "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(encoded["compositions"][0]["updatedAt"], "2025-03-01T18:05:05Z");
    EXPECT_FALSE(encoded["compositions"][0].contains("builtInKey"));
    // nlohmann::json keeps object keys in sorted order by default, and the comparisons below check
    // this by the first position of each key in the text.
    const std::string text = encoded.dump(2);
    // Sorted at every level.
    EXPECT_LT(text.find("\"compositions\""), text.find("\"isEnabled\""));
    EXPECT_LT(text.find("\"isEnabled\""), text.find("\"schemaVersion\""));
    EXPECT_LT(text.find("\"blend\""), text.find("\"fit\""));
    EXPECT_LT(text.find("\"fit\""), text.find("\"frame\""));
    EXPECT_LT(text.find("\"rotationDegrees\""), text.find("\"source\""));
    EXPECT_LT(text.find("\"source\""), text.find("\"zIndex\""));
    // And back to the same record, all ten slot keys present.
    EXPECT_EQ(encoded["compositions"][0]["slots"][0].size(), 10u);
    auto again = decode(encoded);
    ASSERT_TRUE(again);
    // The 750 ms did not survive encoding, so they are removed from the record too; otherwise the
    // two could not compare equal.
    decoded->compositions[0].updatedAt =
        std::chrono::floor<std::chrono::seconds>(decoded->compositions[0].updatedAt);
    EXPECT_EQ(*again, *decoded);
}

}  // namespace
}  // namespace lumetra
