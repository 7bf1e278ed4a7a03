#include "UI/Output/Qt/OutputWindow.h"

#include "Styles/StylePipeline.h"
#include "TestSupport/Qt/LiveStackTest.h"
#include "UI/Output/OutputAspectBox.h"
#include "UI/Output/OutputConfig.h"
#include "UI/Program/Qt/TestPatternView.h"

#include <QTest>

#include <gtest/gtest.h>

namespace lumetra {
namespace {

TEST(OutputAspectBoxTest, LargestCentredRectangleOfTheRatio) {
    EXPECT_EQ(outputAspectBox({1600, 900}, 9.0 / 16.0), (Rect{546.875, 0, 506.25, 900}));
    EXPECT_EQ(outputAspectBox({1600, 900}, 16.0 / 9.0), (Rect{0, 0, 1600, 900}));
    EXPECT_EQ(outputAspectBox({900, 900}, 2.0), (Rect{0, 225, 900, 450}));
    EXPECT_EQ(outputAspectBox({1600, 900}, std::nullopt), (Rect{0, 0, 1600, 900}));
}

class OutputWindowTest : public testing::LiveStackTest {};

TEST_F(OutputWindowTest, AspectTestPatternBlackoutAndMinimumSize) {
    buildPipeline();
    auto config = std::make_shared<OutputConfig>(defaults);
    std::shared_ptr<StylePipeline> styles(pipeline.get(), [](StylePipeline*) {});
    auto* program = new QWidget;
    OutputWindow window(config, styles, program);
    window.resize(1600, 900);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(program->geometry(), QRect(0, 0, 1600, 900));

    config->setAspect(OutputConfig::Aspect::portrait);
    window.relayout();
    EXPECT_EQ(program->geometry().width(), 506);
    EXPECT_GT(program->geometry().x(), 500) << "bars left and right";
    config->setAspect(OutputConfig::Aspect::source);
    window.relayout();
    EXPECT_EQ(program->geometry(), QRect(0, 0, 1600, 900));

    config->setAspect(OutputConfig::Aspect::portrait);
    config->setTestPattern(true);
    window.relayout();
    EXPECT_TRUE(window.testPatternView()->isVisible());
    EXPECT_FALSE(program->isVisible());
    EXPECT_EQ(window.testPatternView()->geometry(), QRect(0, 0, 1600, 900));
    pipeline->setBlackout(true);
    window.relayout();
    EXPECT_FALSE(window.testPatternView()->isVisible()) << "blackout wins";
    EXPECT_TRUE(program->isVisible());
    pipeline->setBlackout(false);
    window.relayout();
    EXPECT_TRUE(window.testPatternView()->isVisible());

    window.resize(100, 100);
    EXPECT_EQ(window.size(), QSize(640, 360));
}

TEST_F(OutputWindowTest, F11TogglesFullScreen) {
    auto config = std::make_shared<OutputConfig>(defaults);
    OutputWindow window(config, {}, new QWidget);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QTest::keyClick(&window, Qt::Key_F11);
    EXPECT_TRUE(window.isFullScreen());
    QTest::keyClick(&window, Qt::Key_F11);
    EXPECT_FALSE(window.isFullScreen());
}

}  // namespace
}  // namespace lumetra
