/*
 * Holds the settings by camera identity, saves them and brings them to the devices. update()
 * changes the map, saves, and starts a debounce timer that leads to applyNow(); its task opens the
 * camera on the I/O queue, writes, and posts the result to finishApply() on the main queue. Device
 * work shares one serial queue, so the store's own tasks do not open cameras side by side. Those
 * tasks hold the store weakly and change its state only through posts.
 */
#include "USBCameras/USBCameraControlsStore.h"

#include "Diagnostics/EventLog.h"
#include "Persistence/PersistedPayloads.h"
#include "Platform/Runtime/Log.h"
#include "USBCameras/USBCameraControlsApplier.h"
#include "UVC/UVCDeviceEnumerator.h"

namespace lumetra {

void to_json(nlohmann::json& json, const USBCameraControlsStore::Persisted& payload) {
    json = nlohmann::json::object();
    json["schemaVersion"] = payload.schemaVersion;
    json["cameras"] = payload.cameras;
}

void from_json(const nlohmann::json& json, USBCameraControlsStore::Persisted& payload) {
    payload.schemaVersion = json.at("schemaVersion").get<std::int64_t>();
    // emplace() keeps an entry that already exists, so old ones have to go first. One malformed
    // camera record throws and fails the whole payload.
    payload.cameras.clear();
    for (const auto& [identity, settings] : json.at("cameras").items()) {
        payload.cameras.emplace(identity, settings.get<USBCameraControlSettings>());
    }
}

// The returned function keeps the enumerator alive and lists the devices afresh on each call, so
// it finds a camera plugged in since the last one. An absent camera and a failed open both give
// null; the open's error is dropped.
USBCameraControlsStore::OpenCamera USBCameraControlsStore::openCameraWith(
    std::shared_ptr<const UVCDeviceEnumerator> enumerator) {
    return [enumerator](const std::string& identity) -> std::unique_ptr<UVCCamera> {
        for (const auto& device : enumerator->devices()) {
            if (device.stableIdentity() == identity) {
                auto camera = enumerator->openCamera(device);
                return camera ? std::move(*camera) : nullptr;
            }
        }
        return nullptr;
    };
}

// The deleter does nothing because this pointer does not own the enumerator.
USBCameraControlsStore::OpenCamera USBCameraControlsStore::defaultOpenCamera() {
    // The system enumerator lives for the whole run.
    return openCameraWith(std::shared_ptr<const UVCDeviceEnumerator>(
        &UVCDeviceEnumerator::system(), [](const UVCDeviceEnumerator*) {}));
}

// weak_from_this() gives an empty pointer unless a shared_ptr owns the store, and the queued work
// relies on it. Loading happens before the caller has the store, so it needs no publishChange().
std::shared_ptr<USBCameraControlsStore> USBCameraControlsStore::make(Configuration configuration) {
    std::shared_ptr<USBCameraControlsStore> store(
        new USBCameraControlsStore(std::move(configuration)));
    store->load();
    return store;
}

// Unset collaborators fall back to the shared ones. The opener, the writer slot and the file are
// shared pointers so that queued tasks can hold them without holding the store.
USBCameraControlsStore::USBCameraControlsStore(Configuration configuration)
    : configuration_(std::move(configuration)),
      mainQueue_(configuration_.mainQueue ? configuration_.mainQueue : MainQueue::sharedPointer()),
      eventLog_(configuration_.eventLog ? configuration_.eventLog : &EventLog::shared()),
      openCamera_(std::make_shared<OpenCamera>(configuration_.openCamera)),
      writer_(std::make_shared<Writer>()),
      ioQueue_(std::make_unique<SerialQueue>(queueLabel)) {
    const auto& payload = PersistedPayloads::usbCameraControls();
    file_ = std::make_shared<File>(
        payload,
        configuration_.storage ? configuration_.storage
                               : payload.fileStorage(configuration_.directory),
        configuration_.now,
        configuration_.health ? configuration_.health : PersistenceHealth::sharedPointer());
    // Without this queue, save() writes on the calling thread before it returns.
    if (configuration_.backgroundSaves) {
        saveQueue_ = std::make_unique<SerialQueue>("dev.korrin.lumetra.usb-controls.save");
    }
}

USBCameraControlsStore::~USBCameraControlsStore() = default;

// A load without a value leaves the settings empty.
void USBCameraControlsStore::load() {
    auto result = file_->load();
    if (result.value()) {
        settings_ = result.value()->cameras;
    }
}

// An equal value causes no notification. The notification goes out before the assignment, so
// observers are told while the old value is still in place.
template <typename Field, typename Value>
void USBCameraControlsStore::publish(Field& field, Value value) {
    if (field == value) {
        return;
    }
    publishChange();
    field = std::move(value);
}

// Saves are merged through a single waiting slot that always holds a full copy of the settings.
// Three quick calls may end as one write of the third payload.
void USBCameraControlsStore::save() {
    Persisted payload{1, settings_};
    if (!saveQueue_) {
        file_->save(payload);
        return;
    }
    bool schedule;
    {
        std::lock_guard guard(writer_->lock);
        // A filled slot means a task is already queued and will take whatever is there, so only
        // the call that finds it empty schedules one.
        schedule = !writer_->waiting.has_value();
        writer_->waiting = std::move(payload);
    }
    if (schedule) {
        saveQueue_->async([writer = writer_, file = file_] {
            std::optional<Persisted> next;
            {
                // The payload is taken under the lock but written outside it, so save() does not
                // wait for the disk. A save made during the write finds the slot empty and queues
                // another task.
                std::lock_guard guard(writer->lock);
                next = std::exchange(writer->waiting, std::nullopt);
            }
            if (next) {
                file->save(*next);
            }
        });
    }
}

// Without a save queue there is nothing to wait for, as each save was written in place.
void USBCameraControlsStore::flush() {
    if (saveQueue_) {
        saveQueue_->drain();
    }
}

void USBCameraControlsStore::drainIO() {
    ioQueue_->drain();
}

// The change edits a copy, taken from the stored record or from the default one, so observers hear
// only of a new or different record. Saving and applying follow even when nothing changed, so an
// empty change sends the current settings to the camera again.
void USBCameraControlsStore::update(const std::string& identity,
                                    const std::function<void(USBCameraControlSettings&)>& change) {
    auto it = settings_.find(identity);
    USBCameraControlSettings record =
        it == settings_.end() ? USBCameraControlSettings{} : it->second;
    change(record);
    if (it == settings_.end() || it->second != record) {
        publishChange();
        settings_[identity] = record;
    }
    save();
    // pending_ has one handle per identity, so a newer change replaces the handle of the one
    // before. The timer carries its own copy of the record and holds the store weakly, so waiting
    // does not prolong the store's life.
    pending_[identity] = mainQueue_->scheduleOnce(configuration_.debounce,
                                                  [weak = weak_from_this(), identity, record] {
                                                      if (auto store = weak.lock()) {
                                                          // Both queues let a timer's handle go
                                                          // while its task runs.
                                                          store->pending_.erase(identity);
                                                          store->applyNow(identity, record);
                                                      }
                                                  });
}

// The task captures the opener and copies of its arguments instead of this, so it reads no member
// of the store off the main queue.
void USBCameraControlsStore::applyNow(const std::string& identity,
                                      const USBCameraControlSettings& settings) {
    ioQueue_->async([open = openCamera_, weak = weak_from_this(), queue = mainQueue_, identity,
                     settings] {
        auto camera = (*open)(identity);
        // A camera that did not open is marked unavailable, and no event line is recorded because
        // no write was tried.
        if (!camera) {
            queue->post(weak, [identity](USBCameraControlsStore& store) {
                store.markUnavailable(identity, "could not open the camera");
            });
            return;
        }
        auto outcome = USBCameraControlsApplier::apply(settings, *camera);
        auto line = USBCameraControlsApplier::eventLine(identity, outcome);
        // The report carries copies and needs nothing from the camera, so it can be posted before
        // the close.
        queue->post(weak, [identity, error = outcome.error, line](USBCameraControlsStore& store) {
            store.finishApply(identity, error, line);
        });
        camera->close();
    });
}

// One failed control marks the camera unavailable even if the others were written; an apply
// without errors lifts an earlier mark. The event line is recorded either way.
void USBCameraControlsStore::finishApply(const std::string& identity,
                                         const std::optional<std::string>& error,
                                         const std::string& eventLine) {
    if (error) {
        markUnavailable(identity, *error);
    } else if (controlsUnavailable_.contains(identity)) {
        publishChange();
        controlsUnavailable_.erase(identity);
    }
    eventLog_->record("usb", eventLine);
}

// The same failure twice is logged twice but notifies observers once, since the text is compared
// first.
void USBCameraControlsStore::markUnavailable(const std::string& identity,
                                             const std::string& detail) {
    Log::media.error("usb-camera {}: exposure control failed: {}", identity, detail);
    auto text = "Camera does not allow exposure control (" + detail + ")";
    auto it = controlsUnavailable_.find(identity);
    if (it == controlsUnavailable_.end() || it->second != text) {
        publishChange();
        controlsUnavailable_[identity] = std::move(text);
    }
}

// A range that cannot be read ends the whole read with its error, while a failed current value
// only leaves that entry out. The mode control's res is its bitmap, so it goes to aeModeBitmap and
// gets no entry in ranges or current.
UVCResult<USBCameraControlCapabilities> USBCameraControlsStore::readCapabilities(
    UVCCamera& camera) {
    USBCameraControlCapabilities capabilities;
    for (auto kind : camera.supported()) {
        auto range = camera.range(kind);
        if (!range) {
            return std::unexpected(range.error());
        }
        if (kind == UVCControlKind::aeMode) {
            capabilities.aeModeBitmap = range->res;
            continue;
        }
        capabilities.ranges[kind] = *range;
        if (auto current = camera.get(kind)) {
            capabilities.current[kind] = *current;
        }
    }
    return capabilities;
}

void USBCameraControlsStore::probe(const std::string& identity) {
    // A probe begun while another is running notifies no one unless an error mark has to go, but
    // it still queues its own read.
    if (controlsUnavailable_.contains(identity) || !probing_.contains(identity)) {
        publishChange();
        controlsUnavailable_.erase(identity);
        probing_.insert(identity);
    }
    ioQueue_->async([open = openCamera_, weak = weak_from_this(), queue = mainQueue_, identity] {
        // Starting from the open error spares a separate branch: it stands unless the camera opens
        // and the read replaces it.
        UVCResult<USBCameraControlCapabilities> result =
            std::unexpected(UVCError::transport("could not open the camera"));
        if (auto camera = (*open)(identity)) {
            result = readCapabilities(*camera);
            camera->close();
        }
        queue->post(weak, [identity, result = std::move(result)](USBCameraControlsStore& store) {
            // One notification covers the changes below; markUnavailable() may add its own.
            store.publishChange();
            store.probing_.erase(identity);
            if (!result) {
                // Earlier capabilities are dropped too, so ranges from a previous probe do not
                // stay beside the error.
                store.capabilities_.erase(identity);
                store.markUnavailable(identity, result.error().description());
                return;
            }
            store.capabilities_[identity] = *result;
            // A camera that answered but has neither a mode bitmap nor any range is marked
            // unavailable as well, with no detail in the text and no error logged.
            if (result->aeModeBitmap != 0 || !result->ranges.empty()) {
                store.controlsUnavailable_.erase(identity);
            } else {
                store.controlsUnavailable_[identity] = "Camera does not allow exposure control";
            }
        });
    });
}

void USBCameraControlsStore::resetToDefaults(const std::string& identity) {
    pending_.erase(identity);
    if (settings_.contains(identity)) {
        publishChange();
        // The record is removed, not overwritten with defaults, so the next update() starts from a
        // fresh USBCameraControlSettings.
        settings_.erase(identity);
    }
    save();
    ioQueue_->async([open = openCamera_, weak = weak_from_this(), queue = mainQueue_, identity] {
        auto camera = (*open)(identity);
        if (!camera) {
            queue->post(weak, [identity](USBCameraControlsStore& store) {
                store.markUnavailable(identity, "could not open the camera");
            });
            return;
        }
        // autoExposure keeps its initial true, so apply() asks for an automatic mode where the
        // camera has a mode control.
        USBCameraControlSettings defaults;
        // An unsupported control or an unreadable range gives no value, and apply() leaves that
        // control alone.
        auto def = [&camera](UVCControlKind kind) -> std::optional<std::int64_t> {
            if (!camera->supports(kind)) {
                return std::nullopt;
            }
            auto range = camera->range(kind);
            return range ? std::optional(range->def) : std::nullopt;
        };
        defaults.exposureTime = def(UVCControlKind::exposureTimeAbsolute);
        defaults.gain = def(UVCControlKind::gain);
        defaults.brightness = def(UVCControlKind::brightness);
        defaults.backlightCompensation = def(UVCControlKind::backlightCompensation);
        auto outcome = USBCameraControlsApplier::apply(defaults, *camera);
        // Read after the writes, so that the current values are those the reset left in the
        // camera.
        auto capabilities = readCapabilities(*camera);
        auto line = USBCameraControlsApplier::eventLine(identity, outcome);
        queue->post(weak,
                    [identity, error = outcome.error, line,
                     capabilities = capabilities ? std::optional(*capabilities)
                                                 : std::nullopt](USBCameraControlsStore& store) {
                        // A failed read keeps the earlier capabilities, whereas probe() drops
                        // them.
                        if (capabilities) {
                            store.publish(store.capabilities_[identity], *capabilities);
                        }
                        store.finishApply(identity, error, line);
                    });
        camera->close();
    });
}

}  // namespace lumetra
