// "persisted-json-loop <file> <ready-marker>": saves a payload through PersistedJSONFile over
// and over until killed, after creating the marker file once the start-up load is done. Each
// save holds one counter in every element, one more than the last saved one.
#include "TestChild.h"

#include "../Persistence/SamplePayload.h"
#include "Persistence/FilePersistedBlobStorage.h"
#include "Persistence/PersistedJSONFile.h"
#include "Platform/Files/FileSystem.h"

namespace {

int persistedJSONLoop(int argc, char** argv) {
    if (argc < 4) {
        return 2;
    }
    using lumetra::testing::SamplePayload;
    lumetra::PersistedJSONFile<SamplePayload> file(
        lumetra::PersistedPayloads::compositions(),
        std::make_shared<lumetra::FilePersistedBlobStorage>(argv[2]));
    auto loaded = file.load();
    std::int64_t counter = loaded.value() ? loaded.value()->values.front() : 0;
    if (!lumetra::writeFileAtomically(argv[3], std::string_view("ready"))) {
        return 1;
    }
    for (;;) {
        ++counter;
        SamplePayload payload{1, "counter " + std::to_string(counter), lumetra::systemNow(),
                              std::vector<std::int64_t>(8192, counter)};
        if (!file.save(payload)) {
            return 1;
        }
    }
}

const int registered = registerTestChildMode("persisted-json-loop", persistedJSONLoop);

}  // namespace
