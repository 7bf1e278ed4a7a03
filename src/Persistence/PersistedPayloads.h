#pragma once

#include "Persistence/PersistedBlobStorage.h"
#include "Persistence/PersistedJSONCoding.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace lumetra {

class UserDefaults;

// Where the stored schema version is found: an integer under a top-level key of the payload
// (the payload type writes it itself), or the storage's sidecar (written after each save).
struct PersistedVersionLocation {
    static PersistedVersionLocation inlineKey(std::string key) {
        return PersistedVersionLocation{std::move(key)};
    }
    static PersistedVersionLocation sidecar() { return PersistedVersionLocation{}; }

    bool isSidecar() const { return !key.has_value(); }

    std::optional<std::string> key;

    bool operator==(const PersistedVersionLocation&) const = default;
};

// The settings one store's payload is built with: where it lives, where its schema version is
// kept and how it is encoded. Each store builds its PersistedJSONFile from its entry below.
struct PersistedPayloadConfiguration {
    enum class Place { userDefaults, file };

    Place place = Place::file;
    // The user-defaults key or the file name; also the storage's name.
    std::string name;
    PersistedVersionLocation versionLocation = PersistedVersionLocation::sidecar();
    PersistedJSONEncoder encoder;
    PersistedJSONDecoder decoder;
    std::int64_t schemaVersion = 1;
    std::int64_t keepQuarantined = 5;
    // Holds a secret: the file, its temporary files and its copies get mode 0600.
    bool ownerOnly = false;

    // A file named `name` in directory; only for Place::file.
    std::shared_ptr<PersistedBlobStorage> fileStorage(const std::filesystem::path& directory) const;
    // The key `name` in defaults, which must outlive the storage; only for Place::userDefaults.
    std::shared_ptr<PersistedBlobStorage> defaultsStorage(UserDefaults& defaults) const;
};

namespace PersistedPayloads {

// Sorted keys and compact, as the control protocol's coder writes them.
PersistedJSONEncoder controlEncoder();
PersistedJSONDecoder controlDecoder();

const PersistedPayloadConfiguration& controlState();
const PersistedPayloadConfiguration& midiBindings();
const PersistedPayloadConfiguration& templates();
const PersistedPayloadConfiguration& compositions();
const PersistedPayloadConfiguration& pairedDevices();
const PersistedPayloadConfiguration& recordingsIndex();
const PersistedPayloadConfiguration& usbCameraControls();
const PersistedPayloadConfiguration& serverCredentials();
const PersistedPayloadConfiguration& controlAccessToken();

}  // namespace PersistedPayloads

}  // namespace lumetra
