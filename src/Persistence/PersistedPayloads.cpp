/*
 * Holds the storage settings of each persisted payload and turns them into storages. Every payload
 * accessor builds its configuration through one helper on first call, keeps it in a function-local
 * static and returns a reference to that same object, which stays valid until the program shuts
 * down. The names and version keys describe data already stored, so changing one cuts the program
 * off from what was saved under the old one.
 */
#include "Persistence/PersistedPayloads.h"

#include "Persistence/DefaultsPersistedBlobStorage.h"
#include "Persistence/FilePersistedBlobStorage.h"

namespace lumetra {

// Joins the payload's name to the caller's directory: "data" and "compositions.json" give
// data/compositions.json. Neither storage function checks place, so the caller must pick the one
// that matches. ownerOnly takes effect only here.
std::shared_ptr<PersistedBlobStorage> PersistedPayloadConfiguration::fileStorage(
    const std::filesystem::path& directory) const {
    return std::make_shared<FilePersistedBlobStorage>(directory / name, ownerOnly);
}

std::shared_ptr<PersistedBlobStorage> PersistedPayloadConfiguration::defaultsStorage(
    UserDefaults& defaults) const {
    return std::make_shared<DefaultsPersistedBlobStorage>(defaults, name);
}

namespace PersistedPayloads {

namespace {

using Place = PersistedPayloadConfiguration::Place;

// All defaults: one line, unsorted keys, dates as numbers.
constexpr PersistedJSONEncoder kPlainEncoder{};
constexpr PersistedJSONDecoder kPlainDecoder{};
constexpr PersistedJSONEncoder kFileEncoder{.sortedKeys = true, .prettyPrinted = true};
// Pair this with kDatedDecoder. One minute past the start of 2001 is "2001-01-01T00:01:00Z" here
// but the number 60 in the standard style, so both sides must agree.
constexpr PersistedJSONEncoder kDatedFileEncoder{
    .sortedKeys = true, .prettyPrinted = true, .dates = PersistedDateStyle::iso8601};
constexpr PersistedJSONDecoder kDatedDecoder{.dates = PersistedDateStyle::iso8601};

// An inline key puts the version inside the payload, and std::nullopt puts it in a sidecar. The
// schema version and the quarantine limit are not set here and keep the configuration type's own
// defaults.
PersistedPayloadConfiguration payload(Place place, std::string name,
                                      std::optional<std::string> inlineVersionKey,
                                      PersistedJSONEncoder encoder, PersistedJSONDecoder decoder,
                                      bool ownerOnly = false) {
    PersistedPayloadConfiguration configuration;
    configuration.place = place;
    configuration.name = std::move(name);
    configuration.versionLocation = inlineVersionKey
                                        ? PersistedVersionLocation::inlineKey(*inlineVersionKey)
                                        : PersistedVersionLocation::sidecar();
    configuration.encoder = encoder;
    configuration.decoder = decoder;
    configuration.ownerOnly = ownerOnly;
    return configuration;
}

}  // namespace

PersistedJSONEncoder controlEncoder() {
    // Sorted keys on a single line, with dates left in the standard style that controlDecoder
    // expects.
    return PersistedJSONEncoder{.sortedKeys = true};
}
PersistedJSONDecoder controlDecoder() {
    return kPlainDecoder;
}

const PersistedPayloadConfiguration& controlState() {
    // The inline key is "version" here, not "schemaVersion" as in the files below. Under another
    // key, a stored {"version": 2} would be read as version 1.
    static const auto value = payload(Place::userDefaults, "lumetra.control.lastKnownGood",
                                      "version", controlEncoder(), controlDecoder());
    return value;
}

const PersistedPayloadConfiguration& midiBindings() {
    static const auto value = payload(Place::userDefaults, "lumetra.midi.learnmap", std::nullopt,
                                      controlEncoder(), controlDecoder());
    return value;
}

const PersistedPayloadConfiguration& templates() {
    // Unsorted, so a payload type that converts to ordered_json keeps its own key order.
    static const auto value = payload(Place::userDefaults, "lumetra.templates", std::nullopt,
                                      kPlainEncoder, kPlainDecoder);
    return value;
}

const PersistedPayloadConfiguration& compositions() {
    static const auto value = payload(Place::file, "compositions.json", "schemaVersion",
                                      kDatedFileEncoder, kDatedDecoder, /*ownerOnly=*/true);
    return value;
}

const PersistedPayloadConfiguration& pairedDevices() {
    static const auto value = payload(Place::file, "paired-devices.json", "schemaVersion",
                                      kDatedFileEncoder, kDatedDecoder, /*ownerOnly=*/true);
    return value;
}

const PersistedPayloadConfiguration& recordingsIndex() {
    // The one file payload here with a sidecar version and without ownerOnly.
    static const auto value =
        payload(Place::file, "index.json", std::nullopt, kDatedFileEncoder, kDatedDecoder);
    return value;
}

const PersistedPayloadConfiguration& usbCameraControls() {
    // kFileEncoder leaves dates in the standard style, hence the plain decoder.
    static const auto value = payload(Place::file, "usb-camera-controls.json", "schemaVersion",
                                      kFileEncoder, kPlainDecoder, /*ownerOnly=*/true);
    return value;
}

// The store writes this file with its own owner-only writer and loads it through here; the
// payload has no version field, so it always reads as version 1.
const PersistedPayloadConfiguration& serverCredentials() {
    static const auto value = payload(Place::file, "livekit-credentials.json", "schemaVersion",
                                      kPlainEncoder, kPlainDecoder, /*ownerOnly=*/true);
    return value;
}

// The control server's bearer token: a secret, so a file of its own with mode 0600 rather than
// a key of the defaults file.
const PersistedPayloadConfiguration& controlAccessToken() {
    // The owner-only mode comes from the last argument and reaches the file through fileStorage;
    // defaultsStorage does not pass it on.
    static const auto value = payload(Place::file, "control-access-token.json", "schemaVersion",
                                      kFileEncoder, kPlainDecoder, /*ownerOnly=*/true);
    return value;
}

}  // namespace PersistedPayloads

}  // namespace lumetra
