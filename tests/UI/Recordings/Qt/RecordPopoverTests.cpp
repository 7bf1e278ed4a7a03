/*
 * Drives the REC button of the header grid over fake recordings and checks what the popover
 * offers, what it starts and when it closes. A click makes the grid ask its factory for content,
 * and the double keeps the bindings it is handed, so a test plays the user by calling them. Ticks
 * travel through the bindings to the controls, and a start ends up in the recordings fake, which
 * logs it. Each opening adds a new double and shown() reads the latest, so a test must open the
 * picker before using it.
 */
#include "TestSupport/FakeShowReceiver.h"
#include "TestSupport/FakeShowRecordings.h"
#include "UI/Header/Qt/HeaderActionButton.h"
#include "UI/Header/Qt/HeaderShowControlsGrid.h"
#include "TestSupport/Qt/LiveStackTest.h"
#include "UI/Kit/Qt/ProbeAnchor.h"
#include "UI/Recordings/Qt/RecordPopover.h"

#include <QTest>

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using Button = HeaderShowControls::Button;
using Entries = std::vector<RecordingCameraEntry>;
using Identities = std::set<std::string>;

// Stands in for the session picker: keeps what it was made with.
class PickerDouble final : public QWidget {
public:
    // The parameter hides the member of the same name, so the move takes from the parameter.
    PickerDouble(SessionPickerBindings bindings, QWidget* parent)
        : QWidget(parent), bindings(std::move(bindings)) {
        setFixedSize(260, 120);
    }
    SessionPickerBindings bindings;
};

class RecordPopoverTest : public testing::LiveStackTest {
protected:
    // The order matters: the controls take the pipeline by reference, and the grid takes the
    // controls.
    void SetUp() override {
        LiveStackTest::SetUp();
        buildPipeline();
        receiver.cameras = {"cam-a", "cam-b"};
        receiver.slotNames["cam-a"] = "Stage left";
        controls.emplace(*pipeline, &receiver, &recordings);
        grid.emplace(*controls, *queue, std::vector<ObservableObject*>{pipeline.get()});
        grid->setSessionPicker([this](SessionPickerBindings bindings, QWidget* parent) {
            // A Qt parent owns the double. The vector keeps plain pointers in order of opening and
            // deletes nothing.
            pickers.push_back(new PickerDouble(std::move(bindings), parent));
            return pickers.back();
        });
        grid->show();
    }

    HeaderActionButton* rec() const { return grid->button(Button::record); }
    SessionPickerBindings& shown() const { return pickers.back()->bindings; }

    testing::FakeShowReceiver receiver;
    testing::FakeShowRecordings recordings;
    // Optional, so that both can be built in SetUp once the pipeline exists. The grid is declared
    // after the controls and so is destroyed before them.
    std::optional<HeaderShowControls> controls;
    std::optional<HeaderShowControlsGrid> grid;
    std::vector<PickerDouble*> pickers;
};

TEST_F(RecordPopoverTest, RecOpensThePickerUnderTheButtonWithEverythingTickedEachTime) {
    rec()->click();
    RecordPopover* popover = grid->recordPopover();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->isVisible());
    EXPECT_TRUE(popover->windowFlags().testFlag(Qt::Popup));
    EXPECT_EQ(popover->content(), pickers.back());
    // cam-a has a slot name and is listed by it; cam-b has none and falls back to its identity.
    EXPECT_EQ(shown().cameras, (Entries{{"cam-a", "Stage left"}, {"cam-b", "cam-b"}}));
    EXPECT_EQ(shown().selection(), (Identities{"cam-a", "cam-b"}));
    EXPECT_TRUE(shown().includeOutput());

    // Under the button, the arrow's tip on the middle of its bottom edge.
    const QPoint buttonAt = rec()->mapToGlobal(QPoint());
    EXPECT_EQ(popover->geometry().top(), buttonAt.y() + rec()->size().height());
    // arrowX() counts from the popover's left edge. With a button 88 wide, the sum must be the
    // button's x plus 44.
    EXPECT_DOUBLE_EQ(popover->geometry().left() + popover->arrowX(),
                     buttonAt.x() + rec()->size().width() / 2.0);

    // Untick everything, cancel: closed, nothing started; the next opening ticks all again.
    shown().setSelection({});
    shown().setIncludeOutput(false);
    EXPECT_EQ(controls->cameraSelection(), Identities{});
    shown().onCancel();
    EXPECT_FALSE(popover->isVisible());
    EXPECT_FALSE(controls->isPickerOpen());
    rec()->click();
    ASSERT_EQ(pickers.size(), 2u);
    EXPECT_EQ(popover->content(), pickers.back()) << "the content is made afresh";
    EXPECT_EQ(shown().selection(), (Identities{"cam-a", "cam-b"}));
    EXPECT_TRUE(shown().includeOutput());
    EXPECT_TRUE(recordings.starts.empty());
}

TEST_F(RecordPopoverTest, StartRecordsTheTickedCamerasInListOrderAndClosesThePopover) {
    rec()->click();
    shown().setSelection({"cam-b"});
    shown().onStart();
    EXPECT_FALSE(grid->recordPopover()->isVisible());
    EXPECT_FALSE(controls->isPickerOpen());
    ASSERT_EQ(recordings.starts.size(), 1u);
    // The camera ticks were replaced but the output's was left alone, so it is still on.
    EXPECT_EQ(recordings.starts[0].cameras, (Entries{{"cam-b", "cam-b"}}));
    EXPECT_TRUE(recordings.starts[0].includeOutput);

    // Nothing ticked: closed, nothing started.
    rec()->click();
    shown().setSelection({});
    shown().setIncludeOutput(false);
    shown().onStart();
    EXPECT_FALSE(grid->recordPopover()->isVisible());
    // The count is still the one from the first start.
    EXPECT_EQ(recordings.starts.size(), 1u);
}

TEST_F(RecordPopoverTest, EscapeOrAClickOutsideClosesThePickerAndStopOpensNone) {
    rec()->click();
    // The key goes to the content, and the popover around it must still close.
    QTest::keyClick(pickers.back(), Qt::Key_Escape);
    EXPECT_FALSE(grid->recordPopover()->isVisible());
    EXPECT_FALSE(controls->isPickerOpen());

    rec()->click();
    ASSERT_TRUE(grid->recordPopover()->isVisible());
    // The position is relative to the popover, so negative coordinates lie above and to the left
    // of it.
    QTest::mouseClick(grid->recordPopover(), Qt::LeftButton, {}, QPoint(-40, -40));
    EXPECT_FALSE(grid->recordPopover()->isVisible()) << "a click outside it";
    EXPECT_FALSE(controls->isPickerOpen());

    // While anything records, the button stops it all and opens nothing.
    recordings.targets = {"output"};
    // The fake was changed directly, so the grid is told to read it again.
    grid->refresh();
    EXPECT_EQ(rec()->text(), "STOP");
    rec()->click();
    EXPECT_EQ(recordings.calls, (std::vector<std::string>{"stopAll"}));
    EXPECT_FALSE(grid->recordPopover()->isVisible());
    EXPECT_EQ(pickers.size(), 2u);
    // No refresh() is called here: the click itself brings REC back.
    EXPECT_EQ(rec()->text(), "REC");
}

TEST_F(RecordPopoverTest, WithoutAPickerRecOpensNothing) {
    // An empty function takes the place of the factory set in SetUp.
    grid->setSessionPicker({});
    rec()->click();
    EXPECT_EQ(grid->recordPopover(), nullptr);
    EXPECT_FALSE(controls->isPickerOpen());
}

TEST_F(RecordPopoverTest, TheShowButtonsPublishTheirBoundsUnderTheirProbeNames) {
    const auto anchors = ProbeAnchor::anchors(&*grid);
    for (const char* name : {"show.pause", "show.black", "show.rec", "show.freeze"}) {
        ASSERT_TRUE(anchors.contains(name)) << name;
        EXPECT_EQ(anchors.at(name).size(), QSize(88, 30)) << name;
    }
    // Anchors are in the grid's coordinates, which match the button's position in its parent.
    EXPECT_EQ(anchors.at("show.rec").topLeft(), rec()->pos());
}

}  // namespace
}  // namespace lumetra
