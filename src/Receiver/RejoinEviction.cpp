/*
 * Asks the room to remove a participant and reports the outcome through a single completion. A
 * failed removal or the watchdog gives false; after an accepted removal, polling gives true both
 * when the identity has left the list and when the poll itself runs out of time. The callbacks
 * share one race object, whose finished flag lets only the first outcome through.
 */
#include "Receiver/RejoinEviction.h"

#include "Diagnostics/EventLog.h"
#include "RoomFront/RoomServiceClient.h"

#include <algorithm>

namespace lumetra::RejoinEviction {

namespace {
// One eviction attempt. After perform returns, only the callbacks still waiting on it keep it
// alive.
struct Race : std::enable_shared_from_this<Race> {
    Parameters parameters;
    std::shared_ptr<RoomParticipantRemoving> admin;
    Sleep sleep;
    Now now;
    // Borrowed: the log must live at least until the attempt completes.
    EventLog* eventLog = nullptr;
    std::function<void(bool)> completion;
    double start = 0;
    // Tells a watchdog that cut off the polling from one that cut off the removal call; only the
    // first is logged.
    bool removed = false;
    // Set by the first child to finish; the other then counts as cancelled.
    bool finished = false;

    long elapsedMs() const { return static_cast<long>((now() - start) * 1000); }
    void log(const std::string& how) {
        eventLog->record("receiver", "evicted stale session: " + parameters.identity +
                                         " (re-join, " + how + " " + std::to_string(elapsedMs()) +
                                         " ms)");
    }
    void finish(bool flag) {
        if (finished)
            return;
        finished = true;
        if (!flag && removed)
            log("still listed after");
        // Moved to a local so that the completion and its captures go when this returns, not when
        // the last pending child does. It is called last, with the race already emptied.
        auto done = std::move(completion);
        // A child still pending (the watchdog's sleep, a poll) keeps this race alive until it
        // runs; what the race holds (the admin client, the sleep and the clock, which hold the
        // main queue) must not keep that queue, and so the pending child, alive in turn.
        admin.reset();
        sleep = nullptr;
        now = nullptr;
        done(flag);
    }
    void poll() {
        auto self = shared_from_this();
        admin->listParticipants(parameters.room, [self](auto listed) {
            if (self->finished)
                return;
            // A failed listing counts as not gone, so polling goes on.
            const bool gone =
                listed && std::ranges::find(*listed, self->parameters.identity) == listed->end();
            if (gone) {
                self->log("gone in");
                self->finish(true);
                return;
            }
            // Still listed at the timeout counts as true, since the removal was accepted. Time is
            // checked only after a reply: with 2.0 s and 0.2 s pauses, a reply at 1.9 s sleeps on
            // to 2.1 s, and a punctual watchdog answers false before that.
            if (self->now() - self->start >= self->parameters.timeout) {
                self->log("still listed after");
                self->finish(true);
                return;
            }
            self->sleep(self->parameters.pollInterval, [self] {
                if (!self->finished)
                    self->poll();
            });
        });
    }
};
}  // namespace

void perform(Parameters parameters, std::shared_ptr<RoomParticipantRemoving> admin, Sleep sleep,
             Sleep watchdogSleep, Now now, EventLog& eventLog,
             std::function<void(bool)> completion) {
    if (!parameters.rejoin || !parameters.registeredSid || parameters.registeredSid->empty()) {
        completion(false);
        return;
    }
    auto race = std::make_shared<Race>();
    race->parameters = std::move(parameters);
    race->admin = std::move(admin);
    race->sleep = std::move(sleep);
    race->now = std::move(now);
    race->eventLog = &eventLog;
    race->completion = std::move(completion);
    // Read before the request goes out, so the logged times cover the removal call as well as the
    // polling.
    race->start = race->now();
    // Armed before the removal call, so a request that never answers still ends in false.
    watchdogSleep(race->parameters.timeout, [race] { race->finish(false); });
    race->admin->removeParticipant(race->parameters.room, race->parameters.identity,
                                   [race](auto result) {
                                       // A reply after the watchdog must stop here: finish has
                                       // reset the admin client that poll would use.
                                       if (race->finished)
                                           return;
                                       if (!result) {
                                           race->finish(false);
                                           return;
                                       }
                                       race->removed = true;
                                       race->poll();
                                   });
}

}  // namespace lumetra::RejoinEviction
