/*
 * Tests how the reduce-motion setting turns desktop portal values into one answer, over a private
 * D-Bus daemon and a fake portal. The fake holds at most one GNOME and one KDE value and answers a
 * request from whichever is set, so a test picks its desktop by constructor arguments. One test
 * calls the static read and decision functions directly. The others go through the object, where
 * read starts the work, drain waits for it, and the main queue must run before the answer shows. A
 * missing portal or bus counts as no wish to reduce motion.
 */
#include "Platform/Desktop/ReduceMotionSetting.h"

#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/FakeBusService.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

namespace lumetra {
namespace {

// Speaks for the desktop portal's settings: the first version's Read, which wraps each value in
// two variants (GNOME's key), or one (KDE's key), as portals differ; an unknown key is an error.
class FakePortal {
public:
    // The values are set before the service starts, since a request may be answered from them as
    // soon as it is up. The service keeps a pointer to this object, so the portal must not move
    // while it runs.
    FakePortal(const testing::PrivateBus& bus, std::optional<bool> gnome, std::optional<double> kde)
        : gnome_(gnome), kde_(kde) {
        service_.emplace(bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                         "org.freedesktop.portal.Settings", vtable, this);
    }
    bool ready() const { return service_->ready(); }

private:
    // A negative return makes sd-bus send the caller an error reply, so a malformed request still
    // gets an answer.
    static int read(sd_bus_message* message, void* self, sd_bus_error* error) {
        const char* nameSpace;
        const char* key;
        if (sd_bus_message_read(message, "ss", &nameSpace, &key) < 0)
            return -EINVAL;
        const auto& portal = *static_cast<FakePortal*>(self);
        if (std::strcmp(nameSpace, "org.gnome.desktop.interface") == 0 &&
            std::strcmp(key, "enable-animations") == 0 && portal.gnome_) {
            // The first "v" is the reply's signature; the second "v" and the "b" open the outer
            // and the inner variant. A "b" is passed as an int in sd-bus varargs, hence the cast.
            return sd_bus_reply_method_return(message, "v", "v", "b", int(*portal.gnome_));
        }
        if (std::strcmp(nameSpace, "org.kde.kdeglobals.KDE") == 0 &&
            std::strcmp(key, "AnimationDurationFactor") == 0 && portal.kde_) {
            return sd_bus_reply_method_return(message, "v", "d", *portal.kde_);
        }
        return sd_bus_error_set(error, "org.freedesktop.portal.Error.NotFound",
                                "Requested setting not found");
    }
    static constexpr sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Read", "ss", "v", read, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };

    std::optional<bool> gnome_;
    std::optional<double> kde_;
    // Declared last, so it is destroyed first and the handler cannot run on values that are
    // already gone.
    std::optional<testing::FakeBusService> service_;
};

TEST(ReduceMotionSetting, GnomeAnimationsOffOrKdeFactorZeroMeanReduce) {
    testing::PrivateBus bus;
    if (!bus.ready()) {
        GTEST_SKIP() << "dbus-daemon could not start a private bus";
    }
    struct Case {
        const char* name;
        std::optional<bool> gnome;
        std::optional<double> kde;
        bool reduce;
    };
    // Either source alone is enough to reduce: with GNOME on and KDE at 0.0 the answer is true, so
    // an enabled GNOME value does not outvote KDE.
    const Case cases[] = {
        {"GNOME animations off", false, std::nullopt, true},
        {"GNOME animations on", true, std::nullopt, false},
        {"KDE factor 0", std::nullopt, 0.0, true},
        {"KDE factor 0.5", std::nullopt, 0.5, false},
        {"GNOME on, KDE 0", true, 0.0, true},
        {"neither value", std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        FakePortal portal(bus, c.gnome, c.kde);
        ASSERT_TRUE(portal.ready()) << c.name;
        const auto values = ReduceMotionSetting::readPortal(bus.address());
        // Comparing optionals also checks absence: a key the portal refused must come back as
        // nullopt, not as false or 0.
        EXPECT_EQ(values.gnomeEnableAnimations, c.gnome) << c.name;
        EXPECT_EQ(values.kdeAnimationDurationFactor, c.kde) << c.name;
        EXPECT_EQ(ReduceMotionSetting::reduces(values), c.reduce) << c.name;
    }
}

TEST(ReduceMotionSetting, ReadsOnceAndAnswersOnTheMainQueue) {
    testing::PrivateBus bus;
    if (!bus.ready()) {
        GTEST_SKIP() << "dbus-daemon could not start a private bus";
    }
    ManualMainQueue queue;
    FakePortal portal(bus, false, std::nullopt);
    ReduceMotionSetting setting(bus.address());
    setting.read(queue);
    setting.read(queue);
    setting.drain();
    EXPECT_FALSE(setting.isOn()) << "the answer waits for the main queue";
    queue.runUntilIdle();
    EXPECT_TRUE(setting.hasRead());
    EXPECT_TRUE(setting.isOn());
}

TEST(ReduceMotionSetting, WithoutAPortalOrABusMotionStays) {
    testing::PrivateBus bus;
    if (bus.ready()) {
        EXPECT_FALSE(ReduceMotionSetting::reduces(ReduceMotionSetting::readPortal(bus.address())))
            << "a bus without the portal";
    }
    testing::TempDir folder;
    ManualMainQueue queue;
    // Nothing was created at this path, so connecting fails. The setting must still report that it
    // has read, with motion left on.
    ReduceMotionSetting setting("unix:path=" + (folder / "missing").string());
    setting.read(queue);
    setting.drain();
    queue.runUntilIdle();
    EXPECT_TRUE(setting.hasRead());
    EXPECT_FALSE(setting.isOn());
}

}  // namespace
}  // namespace lumetra
