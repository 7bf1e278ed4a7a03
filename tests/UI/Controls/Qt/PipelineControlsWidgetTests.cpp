/*
 * Drives the Qt side of the pipeline controls: the styles bar with its pills, browsers, preset
 * menu and dialogs, and the panel that edits one look. Clicks and slider moves pass through
 * PipelineControlActions, built here without a hub, into a real pipeline and template store, and
 * the tests read both the model and the widgets afterwards. Changes to the model show up in the
 * widgets after settle has run the queue and Qt's events, which may also replace pills and rows. A
 * test therefore fetches its widgets again after settle instead of keeping old pointers.
 */
#include "Library/TemplateStore.h"
#include "Styles/PipelineTestLooks.h"
#include "Styles/TunableDefaults.h"
#include "TestSupport/Qt/TestApplication.h"
#include "UI/Controls/PipelineControlActions.h"
#include "UI/Controls/Qt/BrowserParts.h"
#include "UI/Controls/Qt/PipelineActiveRow.h"
#include "UI/Controls/Qt/PipelineBrowsers.h"
#include "UI/Controls/Qt/PipelinePills.h"
#include "UI/Controls/Qt/PresetButtons.h"
#include "UI/Controls/Qt/StylesBar.h"
#include "UI/Controls/Qt/TunablePanel.h"
#include "UI/Controls/Qt/TunablePopover.h"
#include "UI/Kit/Theme.h"
#include "UI/Library/RecentPipelineTracker.h"
#include "UI/Recordings/Qt/RecordPopover.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lumetra::testing {
namespace {

// A style with the given number of visible parameters and one hidden one.
class ManyParameterStyle final : public TestStyle {
public:
    // Holds one value more than the visible count: with 10, p0 to p9 are visible and p10 is the
    // hidden one.
    ManyParameterStyle(std::string id, int visible, std::shared_ptr<LookLog> log)
        : TestStyle(std::move(id), std::move(log)),
          values(std::size_t(visible + 1), 0.5),
          visible_(visible) {}
    std::vector<TunableParameter> parameters() override {
        std::vector<TunableParameter> list;
        for (std::size_t i = 0; i < values.size(); ++i) {
            list.push_back({.id = "p" + std::to_string(i),
                            .title = "P" + std::to_string(i),
                            .range = {0, 1},
                            .format = "%.2f",
                            .originalDefault = 0.5,
                            .get = [this, i] { return values[i]; },
                            .set = [this, i](double v) { values[i] = v; },
                            .isVisibleInLibrary = int(i) < visible_});
        }
        return list;
    }
    std::vector<double> values;

private:
    int visible_;
};

// An effect with nothing of its own to adjust, so its panel shows the amount alone.
class BareEffect final : public TestEffect {
public:
    using TestEffect::TestEffect;
    std::vector<TunableParameter> parameters() override { return {}; }
};

// The second parameter is a copy of the first with a new id, so it carries the same get and set
// and both ids reach the same value. The base list must not be empty, since front is read without
// a check.
class TwoParameterEffect final : public TestEffect {
public:
    using TestEffect::TestEffect;
    std::vector<TunableParameter> parameters() override {
        auto list = TestEffect::parameters();
        auto second = list.front();
        second.id = "gain2";
        list.push_back(second);
        return list;
    }
};

// A style without parameters has no amount either, which makes it the look with nothing to adjust.
class BareStyle final : public TestStyle {
public:
    using TestStyle::TestStyle;
    std::vector<TunableParameter> parameters() override { return {}; }
};

// The looks are kept as members so that tests can read their fields directly and compare them with
// what the widgets show. The actions are declared last, so they are destroyed before the pipeline,
// store and recents they were built from.
class PipelineControlsWidgetTest : public PipelineFixture {
protected:
    std::shared_ptr<TestStyle> edges = makeStyle("edges");
    std::shared_ptr<TestStyle> glow = makeStyle("glow");
    std::shared_ptr<BareStyle> bare = std::make_shared<BareStyle>("bare", log);
    std::shared_ptr<ManyParameterStyle> ten = std::make_shared<ManyParameterStyle>("ten", 10, log);
    std::shared_ptr<BareEffect> bareEffect = std::make_shared<BareEffect>("bare-fx", log);
    std::shared_ptr<TwoParameterEffect> twoEffect =
        std::make_shared<TwoParameterEffect>("two-fx", log);
    TestCatalogue looks;
    std::unique_ptr<StylePipeline> pipeline;
    std::unique_ptr<TemplateStore> store;
    std::unique_ptr<RecentPipelineTracker> recents;
    std::unique_ptr<PipelineControlActions> actions;

    void SetUp() override {
        // Qt needs an application object before the first widget is created, so this comes first.
        testApplication();
        PipelineFixture::SetUp();
        // Pills and suggested names follow this order, so "edges + glow" depends on edges being
        // added before glow.
        looks.style(makeStyle("passthrough")).style(edges).style(glow).style(bare).style(ten);
        for (const auto* id : {"a", "b", "c", "d"}) {
            looks.effect(makeEffect(id));
        }
        looks.effect(bareEffect).effect(twoEffect);
        looks.visualizer(makeVisualizer("viz-a"));
        pipeline = build(looks.catalogue);
        store = std::make_unique<TemplateStore>(defaults, health);
        recents = std::make_unique<RecentPipelineTracker>(defaults);
        // The last entry is an empty hub, so the actions write straight to the pipeline and the
        // looks.
        actions = std::make_unique<PipelineControlActions>(
            PipelineControlActions::Objects{*pipeline, *store, *recents, defaults, {}});
        queue->runUntilIdle();
    }

    template <typename T>
    static std::vector<T*> children(QWidget* parent) {
        std::vector<T*> found;
        for (auto* child : parent->findChildren<T*>()) {
            if (child->isVisibleTo(parent) || !parent->isVisible()) {
                found.push_back(child);
            }
        }
        return found;
    }

    // Pills of a strip that are not on their way out.
    static std::vector<TunablePill*> pills(QWidget* strip) {
        // Uses isHidden instead of isVisible, because a child of a window that was never shown is
        // not visible and yet not hidden. That lets tests count pills on a bar without showing it.
        std::vector<TunablePill*> found;
        for (auto* pill : strip->findChildren<TunablePill*>()) {
            if (!pill->isHidden()) {
                found.push_back(pill);
            }
        }
        return found;
    }

    // The order counts: the queue first delivers the pipeline's changes, then Qt handles the
    // events these caused. Widgets given to deleteLater need the explicit last call, since
    // processEvents does not deliver deferred deletes. Pointers to pills or rows taken before this
    // call may dangle after it.
    void settle() {
        queue->runUntilIdle();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

TEST_F(PipelineControlsWidgetTest, AnEmptyStackShowsZeroCountsNoPillsUntitledAndNoReset) {
    StylesBar bar(*actions, *queue);
    for (auto section :
         {PipelineSection::styles, PipelineSection::effects, PipelineSection::visuals}) {
        // Passthrough is on in an empty stack but does not count as an active filter, so the label
        // reads 0.
        EXPECT_EQ(bar.row(section)->label()->count(), 0);
        EXPECT_EQ(bar.row(section)->label()->markerColour(), Theme::textFaint);
        EXPECT_TRUE(bar.row(section)->label()->toolTip().isEmpty());
        EXPECT_TRUE(pills(bar.strip(section)).empty());
        EXPECT_EQ(bar.row(section)->label()->width(), ActiveRowLabel::columnWidth);
    }
    EXPECT_FALSE(bar.resetButton()->isEnabled());
    EXPECT_EQ(bar.resetButton()->foreground(), Theme::textDisabled);
    EXPECT_FALSE(bar.presetsButton()->isEnabled());
    // An empty preset menu is not left blank: it holds one entry that says so, and the button is
    // disabled.
    ASSERT_EQ(bar.presetsButton()->presetMenu()->actions().size(), 1);
    EXPECT_EQ(bar.presetsButton()->presetMenu()->actions()[0]->text(), "No presets");
    // With no active filter to build a name from, the dialog offers Untitled. Rejecting it closes
    // it without saving.
    bar.startSave();
    EXPECT_EQ(bar.saveDialog()->nameField()->text(), "Untitled");
    bar.saveDialog()->reject();
}

TEST_F(PipelineControlsWidgetTest, PillsFollowTheStackAndClicksNarrowUnstackAndSwitchOff) {
    StylesBar bar(*actions, *queue);
    pipeline->replaceLiveStack({"edges", "glow"}, {"a", "b", "c"}, {"viz-a"});
    // The preset is saved from the live stack, so it equals the stack and gives the one template
    // pill and the count of 1 expected below.
    store->saveCurrent("Both", *pipeline);
    settle();
    auto filters = pills(bar.strip(PipelineSection::styles));
    ASSERT_EQ(filters.size(), 2u);
    // The pill shows the name in capitals, while the row's tooltip keeps it as the look gives it.
    EXPECT_EQ(filters[0]->shownText(), "EDGES");
    EXPECT_EQ(pills(bar.strip(PipelineSection::effects)).size(), 3u);
    EXPECT_EQ(bar.row(PipelineSection::styles)->label()->count(), 2);
    EXPECT_EQ(bar.row(PipelineSection::styles)->label()->toolTip(), "edges + glow");
    EXPECT_EQ(bar.row(PipelineSection::templates)->label()->count(), 1);
    EXPECT_EQ(bar.strip(PipelineSection::templates)->findChildren<TemplatePill*>().size(), 1u);
    EXPECT_TRUE(bar.resetButton()->isEnabled());
    bar.startSave();
    EXPECT_EQ(bar.saveDialog()->nameField()->text(), "edges + glow");
    bar.saveDialog()->reject();

    // Ctrl-click takes one filter off; a plain click narrows; again brings back passthrough.
    filters[1]->click(Qt::ControlModifier);
    EXPECT_EQ(pipeline->enabledStyleIDs(), StylePipeline::IDSet{"edges"});
    settle();
    filters = pills(bar.strip(PipelineSection::styles));
    ASSERT_EQ(filters.size(), 1u);
    filters[0]->click(Qt::NoModifier);
    EXPECT_EQ(pipeline->enabledStyleIDs(), StylePipeline::IDSet{"passthrough"});

    // Camera and effect pills switch off with or without Ctrl.
    auto camera = pills(bar.strip(PipelineSection::effects));
    camera[0]->click(Qt::ControlModifier);
    camera[1]->click(Qt::NoModifier);
    EXPECT_EQ(pipeline->enabledEffectIDs(), StylePipeline::IDSet{"c"});
    pills(bar.strip(PipelineSection::visuals))[0]->click(Qt::ControlModifier);
    EXPECT_TRUE(pipeline->enabledVisualizerIDs().empty());

    bar.resetButton()->click();
    EXPECT_EQ(pipeline->enabledEffectIDs(), StylePipeline::IDSet{});
    // The button's state follows the pipeline's notification, so it is read after the queue has
    // run.
    settle();
    EXPECT_FALSE(bar.resetButton()->isEnabled());
}

TEST_F(PipelineControlsWidgetTest, CameraPillsReorderByDropAndRefuseEmptyOrSelfDrops) {
    StylesBar bar(*actions, *queue);
    // Sets a known order first, so the indexes used below stand for a, b, c and d.
    pipeline->setEffectOrder({"a", "b", "c", "d"});
    pipeline->replaceLiveStack({"passthrough"}, {"a", "b", "c", "d"}, {});
    settle();
    auto camera = pills(bar.strip(PipelineSection::effects));
    ASSERT_EQ(camera.size(), 4u);
    EXPECT_EQ(camera[3]->toolTip(), "Drag onto another effect to change the order");
    // Index 3 is d, so b lands after it: a, c, d, b. The two refused drops that follow must leave
    // that order alone.
    EXPECT_TRUE(camera[3]->dropTexts({"b"}));
    EXPECT_FALSE(camera[0]->dropTexts({}));
    EXPECT_FALSE(camera[0]->dropTexts({"a"}));
    // Compares the first four ids, because bare-fx and two-fx are in the pipeline as well and are
    // not part of this check.
    std::vector<std::string> order(pipeline->effectOrder().begin(),
                                   pipeline->effectOrder().begin() + 4);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "c", "d", "b"}));
    settle();
    // The strip is read again after settle, and the pill in last place must now be the one for b.
    camera = pills(bar.strip(PipelineSection::effects));
    EXPECT_EQ(camera[3]->look()->id(), "b");
}

TEST_F(PipelineControlsWidgetTest, OnePanelPerHostAndAClosedPopoverClearsTheConfiguredLook) {
    QWidget window;
    // The window owns the bar and deletes it. Both go at the end of the test, before the fixture
    // destroys the actions and the queue they refer to.
    auto* bar = new StylesBar(*actions, *queue, &window);
    window.resize(900, 200);
    window.show();
    pipeline->replaceLiveStack({"edges", "glow"}, {}, {});
    settle();
    auto filters = pills(bar->strip(PipelineSection::styles));
    ASSERT_EQ(filters.size(), 2u);
    ASSERT_NE(filters[0]->adjustButton(), nullptr);
    EXPECT_EQ(filters[0]->adjustButton()->toolTip(), "Configure edges");
    filters[0]->adjustButton()->click();
    ASSERT_NE(bar->tunablePopover().popover(), nullptr);
    EXPECT_EQ(bar->configured().id(), "edges");
    // Opening the panel of another look needs no close in between: the configured look changes
    // from edges to glow.
    filters[1]->adjustButton()->click();
    EXPECT_EQ(bar->configured().id(), "glow");
    // Fetched after the second click, so that the panel checked below is the one for glow and not
    // the one opened for edges.
    auto* popover = bar->tunablePopover().popover();
    ASSERT_NE(popover, nullptr);
    auto* panel = qobject_cast<TunablePanel*>(popover->content());
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->sliders().size(), 1u);
    // The move reaches the look at once, as there is no hub, and the panel prints the new value
    // with two decimals.
    panel->sliders()[0]->moveTo(1.5);
    EXPECT_DOUBLE_EQ(glow->gain, 1.5);
    EXPECT_EQ(panel->sliders()[0]->valueText(), "1.50");
    // Closing clears the configured look and the popover pointer immediately; no settle is needed
    // before the checks.
    popover->close();
    EXPECT_EQ(bar->configured().id(), std::nullopt);
    EXPECT_EQ(bar->tunablePopover().popover(), nullptr);
}

TEST_F(PipelineControlsWidgetTest, PanelHeightsCustomTagResetAndAmount) {
    pipeline->setEffectEnabled("two-fx", true);
    struct Case {
        std::shared_ptr<Tunable> look;
        int height;
    };
    // The heights are 110 plus 48 for each row: bare has none, bareEffect has its amount, and
    // twoEffect has two parameters and the amount, so 110 + 3 * 48 = 254. The ten visible rows
    // would give 590 and stop at the cap of 540.
    for (const auto& c :
         std::vector<Case>{{bare, 110}, {bareEffect, 158}, {twoEffect, 254}, {ten, 540}}) {
        TunablePanel panel(c.look, *actions);
        EXPECT_EQ(panel.height(), c.height) << c.look->id();
        EXPECT_EQ(panel.width(), 320);
        // The label for no parameters appears for bare alone, because bareEffect still has its
        // amount to show. The button to save defaults needs real parameters, so neither of the two
        // has it.
        EXPECT_EQ(panel.findChild<QLabel*>("noParameters") != nullptr, c.look == bare);
        EXPECT_EQ(panel.findChild<QPushButton*>("saveAsDefault") != nullptr,
                  c.look == twoEffect || c.look == ten);
    }

    TunablePanel panel(twoEffect, *actions);
    ASSERT_NE(panel.amountSlider(), nullptr);
    EXPECT_EQ(panel.amountSlider()->toolTip(),
              "How much of this effect is mixed in. 0 is the same as off.");
    panel.amountSlider()->moveTo(0.5);
    EXPECT_EQ(panel.amountSlider()->valueText(), "0.50");
    EXPECT_DOUBLE_EQ(pipeline->effectAmount("two-fx"), 0.5);
    // Moving the amount does not make the look custom. The mark appears once defaults are saved.
    EXPECT_FALSE(panel.showsCustom());
    // The amount slider is kept apart from this list, so index 0 is the look's first parameter.
    panel.sliders()[0]->moveTo(1.75);
    panel.saveAsDefault();
    EXPECT_TRUE(panel.showsCustom());
    EXPECT_EQ(panel.refreshTick(), 1);
    const auto stored = defaults.json(TunableDefaults::key("two-fx"));
    ASSERT_TRUE(stored.has_value());
    EXPECT_DOUBLE_EQ((*stored)["gain"].get<double>(), 1.75);
    // The second id is stored too, although it shares its value with gain.
    EXPECT_TRUE(stored->contains("gain2"));

    panel.resetToBuiltIn();
    EXPECT_FALSE(panel.showsCustom());
    EXPECT_FALSE(TunableDefaults::hasSavedDefaults(*twoEffect, defaults));
    EXPECT_DOUBLE_EQ(twoEffect->gain, 1);
    EXPECT_EQ(panel.sliders()[0]->valueText(), "1.00");
    // The reset covers the look's parameters. The amount belongs to the pipeline, so it stays at
    // 0.5 and its slider keeps showing that.
    EXPECT_DOUBLE_EQ(pipeline->effectAmount("two-fx"), 0.5);
    EXPECT_EQ(panel.amountSlider()->valueText(), "0.50");
    EXPECT_EQ(panel.amountSlider()->slider()->maximum(), 10000);
}

TEST_F(PipelineControlsWidgetTest, BrowsersSelectStackAndMarkOnlyTheSingleActiveFilter) {
    QWidget window;
    auto* bar = new StylesBar(*actions, *queue, &window);
    window.show();
    bar->row(PipelineSection::styles)->label()->click();
    ASSERT_EQ(bar->browserSection(), PipelineSection::styles);
    auto* browser = qobject_cast<TunableTreeBrowser*>(bar->browser());
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->width(), 580);
    // No look has been picked yet, and still the badge counts one: unlike the row's label, it
    // includes passthrough.
    EXPECT_EQ(browser->activeBadgeText(), "1 ACTIVE");
    EXPECT_FALSE(browser->search()->edit()->hasFocus());

    // The look's row, choosing its group first.
    auto rowFor = [&](std::string_view id) -> BrowserTunableRow* {
        auto shown = [&]() -> BrowserTunableRow* {
            for (auto* row : browser->rowColumn()->findChildren<BrowserTunableRow*>()) {
                // Skips hidden rows, which may belong to a group that was just left.
                if (!row->isHidden() && row->look()->id() == id) {
                    return row;
                }
            }
            return nullptr;
        };
        if (auto* row = shown()) {
            return row;
        }
        // Each click rebuilds the buttons: look them up afresh.
        auto groupButtons = [&] {
            std::vector<BrowserGroupButton*> buttons;
            for (auto* group : browser->groupColumn()->findChildren<BrowserGroupButton*>()) {
                if (!group->isHidden()) {
                    buttons.push_back(group);
                }
            }
            return buttons;
        };
        // The buttons are fetched again for the count and for the click in each round, because the
        // click before may have replaced them.
        for (std::size_t i = 0; i < groupButtons().size(); ++i) {
            groupButtons()[i]->click();
            settle();

            if (auto* row = shown()) {
                return row;
            }
        }
        return nullptr;
    };
    ASSERT_NE(rowFor("edges"), nullptr);
    // An ASSERT in a lambda ends the lambda and not the test, so a missing row is reported with
    // its id and the test goes on.
    auto pick = [&](std::string_view id, Qt::KeyboardModifiers modifiers) {
        auto* row = rowFor(id);
        ASSERT_NE(row, nullptr) << id;
        row->select(modifiers);
        settle();
    };
    pick("edges", Qt::NoModifier);
    EXPECT_EQ(pipeline->enabledStyleIDs(), StylePipeline::IDSet{"edges"});
    ASSERT_NE(rowFor("edges"), nullptr);
    EXPECT_TRUE(rowFor("edges")->showsStackHint());
    pick("edges", Qt::NoModifier);
    EXPECT_EQ(pipeline->enabledStyleIDs(), StylePipeline::IDSet{"passthrough"});
    // Starting from passthrough, the first Ctrl pick replaces it with edges and the second adds
    // glow.
    pick("edges", Qt::ControlModifier);
    pick("glow", Qt::ControlModifier);
    EXPECT_EQ(pipeline->enabledStyleIDs(), (StylePipeline::IDSet{"edges", "glow"}));
    ASSERT_NE(rowFor("edges"), nullptr);
    // With two filters active the hint goes away, even though the edges row is still on.
    EXPECT_FALSE(rowFor("edges")->showsStackHint());
    ASSERT_NE(rowFor("bare"), nullptr);
    // A look without parameters gets no configure button in its row.
    EXPECT_EQ(rowFor("bare")->configureButton(), nullptr);

    browser->search()->setText("no such look");
    EXPECT_NE(browser->rowColumn()->findChild<QLabel*>("emptyText"), nullptr);
    // Measured against the browser, so the check does not depend on the browser itself being on
    // screen.
    EXPECT_TRUE(browser->search()->clearButton()->isVisibleTo(browser));
    browser->search()->clearButton()->click();
    EXPECT_TRUE(browser->search()->text().isEmpty());

    // Camera tools toggle and never show the hint.
    bar->row(PipelineSection::effects)->label()->click();
    // The effects label opened another browser, so the old pointer is replaced before pick and
    // rowFor use it again.
    browser = qobject_cast<TunableTreeBrowser*>(bar->browser());
    ASSERT_NE(browser, nullptr);
    pick("a", Qt::ControlModifier);
    EXPECT_EQ(pipeline->enabledEffectIDs(), StylePipeline::IDSet{"a"});
    ASSERT_NE(rowFor("a"), nullptr);
    EXPECT_FALSE(rowFor("a")->showsStackHint());
}

TEST_F(PipelineControlsWidgetTest, PresetsSaveRenameApplyDeleteAndMarkOnlyTheFirstMatch) {
    QWidget window;
    auto* bar = new StylesBar(*actions, *queue, &window);
    window.show();
    pipeline->replaceLiveStack({"edges"}, {}, {});
    settle();
    bar->startSave();
    // A blank name is turned down in the dialog, so the store stays empty. The dialog is then
    // opened afresh.
    bar->saveDialog()->nameField()->setText("   ");
    bar->saveDialog()->saveButton()->click();
    EXPECT_TRUE(store->templates().empty());
    bar->startSave();
    // Saved with the name the dialog offers, which is edges for the current stack.
    bar->saveDialog()->saveButton()->click();
    bar->startSave();
    // A name that looks like markup, used below to show that it is displayed as typed.
    bar->saveDialog()->nameField()->setText("<b>Second</b>");
    bar->saveDialog()->saveButton()->click();
    ASSERT_EQ(store->templates().size(), 2u);
    EXPECT_EQ(store->templates()[0].name, "edges");
    settle();

    // Both equal the stack: both under "Current", only the first marked.
    auto menu = bar->presetsButton()->presetMenu()->actions();
    ASSERT_EQ(menu.size(), 2);
    EXPECT_TRUE(menu[0]->isChecked());
    EXPECT_FALSE(menu[1]->isChecked());
    bar->row(PipelineSection::templates)->label()->click();
    auto* browser = qobject_cast<TemplateTreeBrowser*>(bar->browser());
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->savedBadgeText(), "2 SAVED");
    // The rows come in the store's order, so index 0 is edges and index 1 the name with the tags.
    std::vector<TemplateBrowserRow*> rows;
    for (auto* row : browser->rowColumn()->findChildren<TemplateBrowserRow*>()) {
        rows.push_back(row);
    }
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0]->isCurrent());
    EXPECT_FALSE(rows[1]->isCurrent());
    auto* name = rows[1]->findChild<QLabel*>("rowName");
    EXPECT_EQ(name->text(), "<b>Second</b>");
    // Qt labels guess the format by default and would render the tags as bold; plain text shows
    // them as they are.
    EXPECT_EQ(name->textFormat(), Qt::PlainText);

    // Deleting keeps the browser open; applying closes it.
    rows[1]->remove();
    EXPECT_EQ(store->templates().size(), 1u);
    EXPECT_EQ(bar->browserSection(), PipelineSection::templates);
    // Leaves the saved stack, so that applying the remaining preset visibly brings edges back.
    pipeline->replaceLiveStack({"passthrough"}, {}, {});
    settle();
    std::vector<TemplateBrowserRow*> left;
    for (auto* row : browser->rowColumn()->findChildren<TemplateBrowserRow*>()) {
        // Rows that were taken out may still exist as hidden children, so they are not counted.
        if (!row->isHidden()) {
            left.push_back(row);
        }
    }
    ASSERT_EQ(left.size(), 1u);
    // Applying also closes the browser, so neither it nor its rows are used after this.
    left[0]->apply();
    EXPECT_EQ(pipeline->enabledStyleIDs(), StylePipeline::IDSet{"edges"});
    EXPECT_EQ(bar->browserSection(), std::nullopt);

    // Rename through the current preset's dialog; a blank name renames nothing.
    bar->startRename(store->templates()[0].id, store->templates()[0].name);
    EXPECT_EQ(bar->renameDialog()->nameField()->text(), "edges");
    bar->renameDialog()->nameField()->setText(" ");
    bar->renameDialog()->saveButton()->click();
    EXPECT_EQ(store->templates()[0].name, "edges");
    // The blank attempt is over, so a new dialog is opened for the name that is meant to stick.
    bar->startRename(store->templates()[0].id, store->templates()[0].name);
    bar->renameDialog()->nameField()->setText("Renamed");
    bar->renameDialog()->saveButton()->click();
    EXPECT_EQ(store->templates()[0].name, "Renamed");
}

TEST_F(PipelineControlsWidgetTest, PillLooksBadgeAndTemplatePillMenu) {
    QWidget host;
    ConfiguredLook configured;
    TunablePopover popover(configured, *actions, &host);
    // Set before the pill is built, because the badge is looked for right after construction.
    edges->usesMask = true;
    TunablePill on(edges, true, Theme::brandBlue, popover, [] {});
    // Built from bare, so the pill has no parameters to offer and no adjust button.
    TunablePill off(bare, false, Theme::brandBlue, popover, [] {});
    EXPECT_EQ(on.accessibleName(), "edges, on");
    EXPECT_EQ(off.adjustButton(), nullptr);
    auto* badge = on.findChild<PersonMaskBadge*>();
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->width(), 9);
    EXPECT_EQ(badge->accessibleName(), "Uses person detection");

    int applied = 0;
    int deleted = 0;
    PipelineTemplate preset{.id = UUID::random(), .name = "<i>x</i>"};
    // The first callback runs on a click and the last one from the menu's delete entry; the
    // counters show that each runs once. The empty one between them is not exercised.
    TemplatePill pill(
        preset, false, [&] { ++applied; }, [] {}, [&] { ++deleted; });
    // The capitals are applied to the raw name, tags included, so the text is not treated as
    // markup here either.
    EXPECT_EQ(pill.text(), "<I>X</I>");
    EXPECT_EQ(pill.toolTip(), "Click to apply \u00b7 right-click for options");
    QTest::mouseClick(&pill, Qt::LeftButton);
    EXPECT_EQ(applied, 1);
    // The event is built by hand and sent directly, so the menu exists as soon as sendEvent
    // returns.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), pill.mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(&pill, &event);
    auto* menu = pill.findChild<QMenu*>("templatePillMenu");
    ASSERT_NE(menu, nullptr);
    const auto entries = menu->actions();
    // The separator counts as an action, so three commands make four entries and the last one sits
    // at index 3.
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries[0]->text(), "Apply");
    EXPECT_EQ(entries[1]->text(), "Rename\u2026");
    EXPECT_TRUE(entries[2]->isSeparator());
    // The mark is a dynamic property on the action, which is false when nobody has set it.
    EXPECT_TRUE(entries[3]->property("destructive").toBool());
    entries[3]->trigger();
    EXPECT_EQ(deleted, 1);
    menu->close();
}

}  // namespace
}  // namespace lumetra::testing
