/*
 * Checks how systemd's unit states, asked for over D-Bus, are folded into active, inactive and
 * unknown. One client connection lives through the whole test while a fake systemd appears on the
 * bus and leaves again, so the answers must follow what is on the bus at each call.
 */
#include "Platform/Desktop/SystemdUnits.h"

#include "Platform/Desktop/SystemBus.h"
#include "TestSupport/FakeSystemd.h"

#include <gtest/gtest.h>

#include <systemd/sd-bus.h>

namespace lumetra {
namespace {

TEST(SystemdUnits, TheUnitsStateComesFromSystemdOnTheBus) {
    testing::PrivateBus bus;
    ASSERT_TRUE(bus.ready()) << "dbus-daemon could not start a private bus";
    sd_bus* client = nullptr;
    ASSERT_GE(openSystemBus(bus.address(), &client), 0);
    EXPECT_EQ(systemdUnitState(client, "ufw.service"), SystemdUnitState::unknown)
        << "no systemd on the bus";
    {
        // The inner scope ends the fake's life before the last checks. Reloading counts as active,
        // while activating, failed and not loaded all count as inactive; unknown is kept for when
        // systemd itself cannot be asked.
        testing::FakeSystemd systemd(bus, {{"ufw.service", "active"},
                                           {"nftables.service", "inactive"},
                                           {"firewalld.service", "failed"},
                                           {"reloading.service", "reloading"},
                                           {"starting.service", "activating"}});
        ASSERT_TRUE(systemd.ready());
        const std::pair<const char*, SystemdUnitState> cases[] = {
            {"ufw.service", SystemdUnitState::active},
            {"nftables.service", SystemdUnitState::inactive},
            {"firewalld.service", SystemdUnitState::inactive},
            {"reloading.service", SystemdUnitState::active},
            {"starting.service", SystemdUnitState::inactive},
            {"not-loaded.service", SystemdUnitState::inactive},
        };
        for (const auto& [unit, expected] : cases) {
            EXPECT_EQ(systemdUnitState(client, unit), expected) << unit;
        }
    }
    EXPECT_EQ(systemdUnitState(client, "ufw.service"), SystemdUnitState::unknown)
        << "systemd gone from the bus";
    sd_bus_flush_close_unref(client);
    // A null connection is a valid argument and gives unknown.
    EXPECT_EQ(systemdUnitState(nullptr, "ufw.service"), SystemdUnitState::unknown) << "no bus";
}

}  // namespace
}  // namespace lumetra
