#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace lumetra {

// Power-management assertions as the system grants them. The system answers over a message
// bus, so a request returns at once and its answer comes later on the main queue.
class PowerAssertionProvider {
public:
    enum class Kind {
        // The machine does not go to sleep on its own while the assertion is held.
        preventUserIdleSystemSleep,
        // The displays do not blank or lock while the assertion is held.
        preventDisplaySleep,
    };
    using AssertionID = std::uint32_t;
    // Main queue: the assertion's identifier, or nothing when the system refused it.
    using Granted = std::function<void(std::optional<AssertionID>)>;

    virtual ~PowerAssertionProvider() = default;

    // name: what the system shows as the reason ("LUMETRA live output").
    virtual void create(Kind kind, const std::string& name, Granted granted) = 0;
    // Releases an assertion that create granted; an unknown identifier is ignored.
    virtual void release(AssertionID assertion) = 0;
};

}  // namespace lumetra
