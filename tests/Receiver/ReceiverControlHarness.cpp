/*
 * Puts a real style pipeline, template store and control hub around one PosterizeStyle and
 * connects the hub to a receiver, so a test can send control messages through the receiver and
 * read the effect as the look's levels. The constructor builds the parts, installs the bridge and
 * then wraps the receiver's controlBridge callback with a counter. The destructor clears that
 * callback while the parts still exist. Construction order matters throughout, because later parts
 * hold addresses of earlier ones.
 */
#include "Receiver/ReceiverControlHarness.h"

#include "Audio/ClockBus.h"
#include "Control/ControlHub.h"
#include "Control/ControlPersistence.h"
#include "Library/TemplateStore.h"
#include "LiveStack/LookCatalogue.h"
#include "LiveStack/StylePipeline.h"
#include "Persistence/PersistenceHealth.h"
#include "Platform/Files/UserDefaults.h"
#include "Receiver/RoomReceiver.h"
#include "Receiver/RoomReceiverControl.h"
#include "Render/FrameClock.h"
#include "Styles/PosterizeStyle.h"
#include "Styles/TriggerBus.h"
#include "TestSupport/ManualPersistenceScheduler.h"

namespace lumetra::testing {

// Members are built in the order they are declared and destroyed in reverse. The pipeline holds
// raw pointers to the catalogue, defaults, health, triggers and tempo clock, so it is declared
// after them and is gone before they are. Keep that order when adding a part.
struct ReceiverControlHarness::Parts {
    Parts(const std::shared_ptr<RoomReceiver>& receiver, std::shared_ptr<MainQueue> queue,
          const std::filesystem::path& folder)
        : receiver(receiver),
          defaults(folder / "defaults.json"),
          health(PersistenceHealth::create(queue)),
          tempoClock([queue] { return queue->now(); }),
          templates(defaults, health),
          receiverControl(receiver),
          scheduler(std::make_shared<ManualPersistenceScheduler>(*queue)) {
        // The factory hands out the same shared look on each call, so the levels read by
        // lookValue() belong to the instance the pipeline is given.
        catalogue.styles.push_back(
            {look->id(), "PosterizeStyle", look->name(), {}, [look = look] { return look; }});
        // The tempo clock and uptime both read the queue's time, so moving the queue moves them
        // together. Prewarming is an empty function.
        pipeline = std::make_unique<StylePipeline>(
            HardwareProfile::Tier::standard, std::make_shared<MonotonicFrameClock>(),
            systemWallClock(), false,
            StylePipelineServices{.catalogue = &catalogue,
                                  .defaults = &defaults,
                                  .health = health.get(),
                                  .mainQueue = queue.get(),
                                  .triggers = &triggers,
                                  .tempoClock = &tempoClock,
                                  .uptime = [queue] { return queue->now(); },
                                  .prewarm = [](std::vector<ShaderPrewarmer::Step>) {}});
        hub = ControlHub::make(
            {.pipeline = *pipeline,
             .templates = templates,
             .receiver = receiverControl,
             .tempoClock = tempoClock,
             .triggers = triggers,
             .persistence = ControlPersistence::make(
                 {.defaults = &defaults, .scheduler = scheduler, .health = health}),
             .mainQueue = queue});
    }

    // Weak, so the harness does not prolong the receiver's life; the destructor has to lock it
    // first.
    std::weak_ptr<RoomReceiver> receiver;
    std::shared_ptr<PosterizeStyle> look = std::make_shared<PosterizeStyle>();
    LookCatalogue catalogue;
    UserDefaults defaults;
    std::shared_ptr<PersistenceHealth> health;
    TriggerBus triggers;
    ClockBus tempoClock;
    std::unique_ptr<StylePipeline> pipeline;
    TemplateStore templates;
    RoomReceiverControl receiverControl;
    // Saves on the queue, so that none runs on a thread of its own after the harness is gone.
    std::shared_ptr<ManualPersistenceScheduler> scheduler;
    std::shared_ptr<ControlHub> hub;
    // Shared with the callback that counts, which holds its own reference and so does not depend
    // on this struct.
    std::shared_ptr<std::uint64_t> taken = std::make_shared<std::uint64_t>(0);
};

ReceiverControlHarness::ReceiverControlHarness(const std::shared_ptr<RoomReceiver>& receiver,
                                               std::shared_ptr<MainQueue> queue,
                                               MonotonicClock bridgeClock,
                                               const std::filesystem::path& folder)
    : parts_(std::make_unique<Parts>(receiver, std::move(queue), folder)),
      initialLookValue_(parts_->look->levels) {
    // The bridge has to be installed first: the next statement moves it out of the receiver and
    // into the counting wrapper.
    receiver->installControlBridge(parts_->hub, std::move(bridgeClock));
    // Counts what reaches the intake, and changes nothing of it.
    receiver->controlBridge = [intake = std::move(receiver->controlBridge), taken = parts_->taken](
                                  const auto& bytes, const auto& sender) {
        // Counted before the intake runs, so a message the intake turns down counts too.
        ++*taken;
        return intake(bytes, sender);
    };
}

ReceiverControlHarness::~ReceiverControlHarness() {
    if (auto receiver = parts_->receiver.lock()) {
        receiver->controlBridge = nullptr;
    }
}

double ReceiverControlHarness::lookValue() const {
    return parts_->look->levels;
}

std::uint64_t ReceiverControlHarness::messagesTaken() const {
    return *parts_->taken;
}

}  // namespace lumetra::testing
