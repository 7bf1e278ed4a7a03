#pragma once

#include "Diagnostics/EventLog.h"
#include "Pairing/PairedDevicesStore.h"
#include "Persistence/PersistenceHealth.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Receiver/RoomReceiver.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TestReceiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace lumetra::testing {

// A receiver on a manual queue's virtual clock, with its own event log, for the program
// camera's switching, failover and mix.
class ProgramReceiverFixture : public ::testing::Test {
protected:
    ProgramReceiverFixture() {
        store = testing::makeTestDevicesStore(folder.path(), queue);
        receiver = RoomReceiver::make(store, queue, queue->clock(), &events);
        testing::keepWebCameraIdentityOffDisk(*receiver, queue);
    }

    // A remote camera whose track is subscribed.
    void joinRemote(const std::string& identity) {
        receiver->subscribedVideoTrackIdentities.insert(identity);
        auto connected = receiver->connectedIdentities();
        connected.insert(identity);
        receiver->setConnectedIdentities(connected);
    }

    static Image picture(double width = 4, double height = 2) {
        return Image::constantColor(Color::white()).cropped({0, 0, width, height});
    }

    void feed(const std::string& identity) { receiver->receiveFrame(picture(), identity); }

    // Runs the clock for seconds in 0.1 s steps, a frame from each feeding camera before each.
    void run(double seconds, const std::vector<std::string>& feeding) {
        for (double t = 0; t < seconds - 1e-9; t += 0.1) {
            for (const auto& identity : feeding) {
                feed(identity);
            }
            queue->advance(0.1);
        }
    }

    std::vector<std::string> logged(const std::string& category = "receiver") const {
        std::vector<std::string> texts;
        for (const auto& entry : events.snapshot()) {
            if (entry.category == category) {
                texts.push_back(entry.text);
            }
        }
        return texts;
    }

    bool wasLogged(const std::string& text) const {
        const auto texts = logged();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    TempDir folder;
    EventLog events;
    std::shared_ptr<PairedDevicesStore> store;
    std::shared_ptr<RoomReceiver> receiver;
};

}  // namespace lumetra::testing
