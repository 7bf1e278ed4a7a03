/*
 * Checks which state chips a pipeline and an optional receiver produce, and what releasing a chip
 * does to them. chips() derives its list from the current state on each call, so the tests change
 * the pipeline, receiver or flash guard and ask again. release() acts on those same objects, which
 * the tests then inspect directly.
 */
#include "UI/Header/ShowStateChip.h"

#include "Render/FlashGuardController.h"
#include "Styles/PipelineTestLooks.h"
#include "TestSupport/FakeShowReceiver.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

class ShowStateChipTest : public testing::PipelineFixture {
protected:
    // The pipelines are built from this catalogue inside the tests, so as a fixture member it
    // outlives them.
    testing::TestCatalogue looks;
    testing::FakeShowReceiver receiver;

    static std::vector<std::string_view> labels(const std::vector<ShowStateChip>& chips) {
        std::vector<std::string_view> out;
        for (const auto& chip : chips)
            out.push_back(chip.label);
        return out;
    }

    // Forces the guard into limiting by placing the last hold at the present moment of the guard's
    // own clock and re-evaluating. A failed assertion here leaves only this helper, not the test
    // that called it.
    static void limit(FlashGuard::Controller& guard) {
        guard.gate.lastHoldAt = guard.now();
        guard.refreshMode(guard.now());
        ASSERT_EQ(guard.mode(), FlashGuard::Mode::limiting);
    }
};

TEST_F(ShowStateChipTest, ChipsComeInTheirFixedOrder) {
    auto pipeline = build(looks.catalogue, true);
    EXPECT_TRUE(ShowStateChip::chips(*pipeline, &receiver).empty());

    // Frozen is set before blackout, yet BLACK comes first: the order is fixed and does not follow
    // the order of the changes.
    pipeline->setFrozen(true);
    pipeline->setBlackout(true);
    EXPECT_EQ(labels(ShowStateChip::chips(*pipeline, &receiver)),
              (std::vector<std::string_view>{"BLACK", "FROZEN"}));

    receiver.currentMode = ShowReceiver::Mode::paused;
    limit(pipeline->flashGuard());
    const auto all = ShowStateChip::chips(*pipeline, &receiver);
    EXPECT_EQ(labels(all),
              (std::vector<std::string_view>{"BLACK", "FROZEN", "PAUSED", "FLASH LIMIT"}));
    EXPECT_EQ(all[0].tone, ShowStateChip::Tone::danger);
    EXPECT_EQ(all[1].tone, ShowStateChip::Tone::brandBlue);
    EXPECT_EQ(all[2].tone, ShowStateChip::Tone::warn);
    EXPECT_EQ(all[3].id(), "flashGuard");
    EXPECT_EQ(labels(ShowStateChip::chips(*pipeline, nullptr)),
              (std::vector<std::string_view>{"BLACK", "FROZEN", "FLASH LIMIT"}))
        << "no receiver, no paused chip";
}

// The second argument of build() turns the guard on. Both overridden and active leave the list
// empty, so a chip means that output is being limited now.
TEST_F(ShowStateChipTest, OnlyLimitingShowsTheFlashChip) {
    auto disabled = build(looks.catalogue, false);
    EXPECT_EQ(disabled->flashGuard().mode(), FlashGuard::Mode::overridden);
    EXPECT_TRUE(ShowStateChip::chips(*disabled, &receiver).empty());
    auto enabled = build(looks.catalogue, true);
    EXPECT_EQ(enabled->flashGuard().mode(), FlashGuard::Mode::active);
    EXPECT_TRUE(ShowStateChip::chips(*enabled, &receiver).empty());
}

TEST_F(ShowStateChipTest, ReleaseUndoesEachState) {
    auto pipeline = build(looks.catalogue, true);
    pipeline->setBlackout(true);
    pipeline->setFrozen(true);
    ShowStateChip::release(ShowStateChip::Kind::blackout, *pipeline, &receiver);
    EXPECT_FALSE(pipeline->isBlackout());
    EXPECT_TRUE(pipeline->isFrozen());
    ShowStateChip::release(ShowStateChip::Kind::frozen, *pipeline, &receiver);
    EXPECT_FALSE(pipeline->isFrozen());
    // Ending the freeze must also drop the held picture, not just clear the flag.
    EXPECT_FALSE(pipeline->frozenImage().has_value());

    receiver.currentMode = ShowReceiver::Mode::paused;
    ShowStateChip::release(ShowStateChip::Kind::paused, *pipeline, &receiver);
    EXPECT_EQ(receiver.resumes, 1);
    EXPECT_EQ(receiver.currentMode, ShowReceiver::Mode::running);
    // Releasing the paused chip is a toggle: the first call counted one resume, and this one, on a
    // running receiver, counts one pause. A caller should therefore not repeat it for one press.
    ShowStateChip::release(ShowStateChip::Kind::paused, *pipeline, &receiver);
    EXPECT_EQ(receiver.pauses, 1) << "a running receiver is paused";
    // Without a receiver there is nothing to resume, and the call must simply return.
    ShowStateChip::release(ShowStateChip::Kind::paused, *pipeline, nullptr);

    FlashGuard::Controller& guard = pipeline->flashGuard();
    limit(guard);
    // Ageing the hold by 100 does not change the mode by itself; release() has to re-evaluate the
    // guard before it returns to active.
    guard.gate.lastHoldAt = guard.now() - 100;
    ShowStateChip::release(ShowStateChip::Kind::flashGuard, *pipeline, &receiver);
    EXPECT_EQ(guard.mode(), FlashGuard::Mode::active) << "re-evaluated at the guard's own clock";
}

// Re-evaluation must not switch a disabled guard on, so overridden survives the release.
TEST_F(ShowStateChipTest, ReleasingTheFlashChipOfADisabledGuardDoesNothing) {
    auto pipeline = build(looks.catalogue, false);
    ShowStateChip::release(ShowStateChip::Kind::flashGuard, *pipeline, &receiver);
    EXPECT_EQ(pipeline->flashGuard().mode(), FlashGuard::Mode::overridden);
}

// Going through allKinds covers each kind listed there. A string that is no raw value, such as
// "Blackout", gives nullopt rather than some default kind.
TEST(ShowStateChipKindTests, RawValuesRoundTrip) {
    for (auto kind : ShowStateChip::allKinds) {
        EXPECT_EQ(ShowStateChip::kindFromRawValue(ShowStateChip::rawValue(kind)), kind);
    }
    EXPECT_EQ(ShowStateChip::kindFromRawValue("Blackout"), std::nullopt);
    EXPECT_EQ(ShowStateChip::kindFromRawValue(""), std::nullopt);
}

}  // namespace
}  // namespace lumetra
