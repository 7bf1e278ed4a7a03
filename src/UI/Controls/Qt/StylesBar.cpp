/*
 * Fills a four-row bar from the pipeline and the template store and sends clicks back to the
 * actions. Data flows one way: a handler calls actions_, the pipeline or the store announces the
 * change, refresher_ runs refresh(), and that reads the state anew, so no handler edits a pill
 * itself. Rows, strips and sections share one numbering, with the presets in slot 3 handled apart
 * from the three look sections. The browsers share one pop-over, and both name dialogs are built
 * on first use and kept.
 */
#include "UI/Controls/Qt/StylesBar.h"

#include "Library/TemplateStore.h"
#include "LiveStack/StylePipeline.h"
#include "Platform/Text/UUID.h"
#include "UI/Controls/PipelineControlActions.h"
#include "UI/Controls/PipelineControlRules.h"
#include "UI/Controls/Qt/ControlsPaint.h"
#include "UI/Controls/Qt/PipelineActiveRow.h"
#include "UI/Controls/Qt/PipelineBrowsers.h"
#include "UI/Controls/Qt/PipelinePills.h"
#include "UI/Controls/Qt/PresetButtons.h"
#include "UI/Controls/Qt/TunablePopover.h"
#include "UI/Kit/CoalescedRefresh.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Qt/EdgeFadeScrollView.h"
#include "UI/Kit/Theme.h"
#include "UI/Library/PipelineCategoryClassifier.h"
#include "UI/Library/PipelineMatching.h"
#include "UI/Recordings/Qt/RecordPopover.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace lumetra {

using namespace ControlsPaint;
namespace Rules = PipelineControlRules;

namespace {

constexpr double fadeWidth = 24;

// Slot of a section in strips_, rows_ and sections. It must stay the inverse of the array below:
// effects gives 1, and sections[1] is effects. Templates take the default case, slot 3.
int index(PipelineSection section) {
    switch (section) {
        case PipelineSection::styles:
            return 0;
        case PipelineSection::effects:
            return 1;
        case PipelineSection::visuals:
            return 2;
        default:
            return 3;
    }
}

// Templates must stay last, because the loops over the look sections stop at i < 3 and
// rebuildPresets() uses slot 3 directly.
constexpr PipelineSection sections[4] = {PipelineSection::styles, PipelineSection::effects,
                                         PipelineSection::visuals, PipelineSection::templates};

// Filters the candidates first but passes the enabled IDs on as they are, so an enabled entry can
// be missing from the candidates that summary() gets. The default case means visuals; refresh()
// does not call this for templates.
std::string summaryOf(PipelineSection section, const StylePipeline& pipeline) {
    switch (section) {
        case PipelineSection::styles: {
            std::vector<std::shared_ptr<Style>> styles;
            for (const auto& style : pipeline.styles()) {
                if (style->id() != StylePipeline::passthroughID) {
                    styles.push_back(style);
                }
            }
            return PipelineMatching::summary(styles, pipeline.enabledStyleIDs(), "");
        }
        case PipelineSection::effects: {
            std::vector<std::shared_ptr<Effect>> effects;
            for (const auto& effect : pipeline.effects()) {
                if (effect->isVisibleInLibrary()) {
                    effects.push_back(effect);
                }
            }
            return PipelineMatching::summary(effects, pipeline.enabledEffectIDs(), "");
        }
        default: {
            std::vector<std::shared_ptr<Visualizer>> visualizers;
            for (const auto& visualizer : pipeline.visualizers()) {
                if (visualizer->isVisibleInLibrary()) {
                    visualizers.push_back(visualizer);
                }
            }
            return PipelineMatching::summary(visualizers, pipeline.enabledVisualizerIDs(), "");
        }
    }
}

}  // namespace

// Leaves the message label out when the message is empty. The dialog does nothing with the name
// itself: whoever opens it connects to accepted and reads nameField() there.
PresetNameDialog::PresetNameDialog(const QString& title, const QString& message, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(title);
    setModal(true);
    auto* column = new QVBoxLayout(this);
    auto* heading = new QLabel(this);
    // By default a QLabel guesses whether its text is rich text; plain text shows any markup
    // literally.
    heading->setTextFormat(Qt::PlainText);
    heading->setText(title);
    heading->setFont(face(13, QFont::Bold));
    column->addWidget(heading);
    if (!message.isEmpty()) {
        auto* text = new QLabel(this);
        text->setTextFormat(Qt::PlainText);
        text->setText(message);
        text->setWordWrap(true);
        text->setObjectName("dialogMessage");
        column->addWidget(text);
    }
    field_ = new QLineEdit(this);
    field_->setPlaceholderText("Name");
    field_->setAccessibleName("Name");
    column->addWidget(field_);
    auto* buttons = new QDialogButtonBox(this);
    cancel_ = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    save_ = buttons->addButton("Save", QDialogButtonBox::AcceptRole);
    save_->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
}

// One row's pills and what they were built from.
struct StylesBar::Strip {
    // Null for the presets strip, which does not scroll.
    EdgeFadeScrollView* scroll = nullptr;
    QWidget* content = nullptr;
    QHBoxLayout* layout = nullptr;
    // Look IDs in display order, or the current preset's ID and name. While it matches the state,
    // a rebuild can be skipped.
    std::vector<std::string> signature;
};

// Order matters: tunablePopover_ must exist before refresh() hands it to the pills, and the rows,
// strips, reset_ and presets_ before refresh() uses them.
StylesBar::StylesBar(PipelineControlActions& actions, MainQueue& queue, QWidget* parent)
    : QWidget(parent), actions_(actions) {
    setObjectName("stylesBar");
    tunablePopover_ = std::make_unique<TunablePopover>(configured_, actions_, this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 10, 14, 10);
    column->setSpacing(6);
    for (int i = 0; i < 4; ++i) {
        strips_[i] = std::make_unique<Strip>();
        auto& strip = *strips_[i];
        strip.content = new QWidget();
        strip.content->setObjectName(QString("strip-") + qstring(sections[i].rawValue()));
        strip.layout = new QHBoxLayout(strip.content);
        strip.layout->setContentsMargins(4, 0, 4, 0);
        strip.layout->setSpacing(8);
        strip.layout->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
        QWidget* content = strip.content;
        if (i < 3) {
            strip.scroll = new EdgeFadeScrollView(fadeWidth, strip.content);
            content = strip.scroll;
        } else {
            // The current preset and PRESETS: two capsules, laid out in the row itself.
            content = new QWidget();
            auto* row = new QHBoxLayout(content);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(8);
            row->addWidget(strip.content);
            row->addStretch(1);
            save_ = new SaveTemplateButton([this] { startSave(); });
            reset_ = new ResetLiveStackButton([this] { actions_.resetLiveStack(); });
            row->addWidget(save_);
            row->addWidget(reset_);
            // Created once but not laid out here; rebuildPresets() puts it into the strip, first
            // through the refresh() that ends this constructor.
            presets_ = new TemplateMenuButton(
                [this](const PipelineTemplate& preset) { actions_.applyTemplate(preset); });
        }
        rows_[i] = new PipelineActiveRow(sections[i], Theme::brandBlue, content, this);
        connect(rows_[i]->label(), &QAbstractButton::clicked, this,
                [this, section = sections[i]] { openBrowser(section); });
        column->addWidget(rows_[i]);
    }
    refresher_ = std::make_unique<CoalescedRefresh>(
        queue, std::vector<ObservableObject*>{&actions_.pipeline(), &actions_.templates()},
        [this] { refresh(); });
    refresh();
}

// The refresher goes first so that no pending refresh reaches a bar being torn down. onClosed is
// cleared before the pop-over is deleted, because that closure writes to this bar's members.
StylesBar::~StylesBar() {
    refresher_.reset();
    if (browserPopover_ != nullptr) {
        browserPopover_->onClosed = nullptr;
        delete browserPopover_;
    }
}

PipelineActiveRow* StylesBar::row(PipelineSection section) const {
    return rows_[index(section)];
}

QWidget* StylesBar::strip(PipelineSection section) const {
    return strips_[index(section)]->content;
}

// openBrowser() drops the old browser before making a new one, so at most one pointer is set; null
// means none is open.
QWidget* StylesBar::browser() const {
    if (lookBrowser_ != nullptr) {
        return lookBrowser_;
    }
    return templateBrowser_;
}

void StylesBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), toQColor(Theme::bg));
    painter.fillRect(QRect(0, 0, width(), 1), toQColor(Theme::border));
}

void StylesBar::refresh() {
    const StylePipeline& pipeline = actions_.pipeline();
    const long long counts[3] = {(long long)PipelineMatching::activeStyleCount(pipeline),
                                 (long long)PipelineMatching::activeEffectCount(pipeline),
                                 (long long)PipelineMatching::activeVisualizerCount(pipeline)};
    for (int i = 0; i < 3; ++i) {
        rows_[i]->label()->setCount(counts[i], summaryOf(sections[i], pipeline));
        rebuildLooks(sections[i]);
    }
    rebuildPresets();
    reset_->setEnabled(Rules::hasActiveLiveStack(pipeline));
    reset_->update();
    // The browsers hold closures that read the pipeline and the store, so an open one just has to
    // be told to read again.
    if (lookBrowser_ != nullptr) {
        lookBrowser_->refresh();
    }
    if (templateBrowser_ != nullptr) {
        templateBrowser_->refresh();
    }
}

// Replaces all pills of a look section when its list of active IDs differs from the last build.
// Settings inside a look are not compared, so changing a parameter keeps the pills.
void StylesBar::rebuildLooks(PipelineSection section) {
    const StylePipeline& pipeline = actions_.pipeline();
    // Section and rule names cross over: effects lists the camera tools, and visuals lists what
    // the rules call effects.
    const auto looks = section == PipelineSection::styles    ? Rules::activeFilters(pipeline)
                       : section == PipelineSection::effects ? Rules::activeCameraTools(pipeline)
                                                             : Rules::activeEffects(pipeline);
    Strip& strip = *strips_[index(section)];
    std::vector<std::string> signature;
    for (const auto& look : looks) {
        signature.emplace_back(look->id());
    }
    // Order counts: going from a, b to b, a rebuilds. With nothing active, the empty signature and
    // a count of 0 match an untouched strip, so the first pass returns here.
    if (signature == strip.signature && strip.layout->count() == int(looks.size())) {
        return;
    }
    strip.signature = signature;
    // takeAt() returns null once the layout is empty. Deleting the item leaves its widget alive,
    // hence deleteLater(), which waits for the event loop so that a pill whose handler is still
    // running is not destroyed under it.
    while (QLayoutItem* item = strip.layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    for (const auto& look : looks) {
        const std::string id(look->id());
        TunablePill* pill = nullptr;
        // Styles take two handlers, which differ in the flag for pickStyle(); the filter browser
        // derives the same flag from the Control key.
        if (section == PipelineSection::styles) {
            pill = new TunablePill(
                look, true, Theme::brandBlue, *tunablePopover_,
                [this, id] { actions_.pickStyle(id, false); },
                [this, id] { actions_.pickStyle(id, true); });
        } else if (section == PipelineSection::effects) {
            pill = new TunablePill(look, true, Theme::brandBlue, *tunablePopover_,
                                   [this, id] { actions_.toggleEffect(id); });
            // Effects are the one kind of look set up for reordering here. The closure passes the
            // dropped texts on together with the ID of this pill.
            pill->enableReordering([this, id](const std::vector<std::string>& texts) {
                return actions_.dropEffect(texts, id);
            });
        } else {
            pill = new TunablePill(look, true, Theme::brandBlue, *tunablePopover_,
                                   [this, id] { actions_.toggleVisualizer(id); });
        }
        strip.layout->addWidget(pill);
        // Layouts reserve no room for hidden widgets, so the pill is shown before adjustSize()
        // measures the strip.
        pill->show();
    }
    strip.content->adjustSize();
}

// Updates the label and the PRESETS menu on every call, but rebuilds the strip only when its
// signature changes. The name is part of that signature so that a rename redraws the pill.
void StylesBar::rebuildPresets() {
    const auto& store = actions_.templates();
    const auto current = PipelineMatching::currentTemplate(actions_.pipeline(), store);
    rows_[3]->label()->setCount(current ? 1 : 0, current ? current->name : std::string());
    std::optional<UUID> currentID;
    if (current) {
        currentID = current->id;
    }
    presets_->setTemplates(store.templates(), currentID);
    Strip& strip = *strips_[3];
    std::vector<std::string> signature;
    if (current) {
        signature = {current->id.string(), current->name};
    }
    // Without a current preset the signature equals the initial empty one, so the count check is
    // what lets the first call through to place presets_. Later calls find that button in the
    // layout and return.
    if (signature == strip.signature && strip.layout->count() > 0) {
        return;
    }
    strip.signature = signature;
    while (QLayoutItem* item = strip.layout->takeAt(0)) {
        // presets_ is reused: its layout item goes, but the button must survive to be added again
        // below.
        if (QWidget* widget = item->widget(); widget != nullptr && widget != presets_) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    if (current) {
        // The pill's closures outlive this call, so they carry their own copy of the preset.
        const PipelineTemplate preset = *current;
        strip.layout->addWidget(new TemplatePill(
            preset, true, [this, preset] { actions_.applyTemplate(preset); },
            [this, preset] { startRename(preset.id, preset.name); },
            [this, id = preset.id] { actions_.deleteTemplate(id); }));
    }
    strip.layout->addWidget(presets_);
    presets_->show();
}

// The dialog and its connections are made once; connecting on every call would save several
// presets per click. open() returns at once, and the saving happens later in the accepted handler.
void StylesBar::startSave() {
    if (saveDialog_ == nullptr) {
        saveDialog_ = new PresetNameDialog("Save preset", qstring(Rules::saveDialogMessage), this);
        saveDialog_->setObjectName("savePresetDialog");
        connect(saveDialog_, &QDialog::accepted, this,
                [this] { actions_.saveTemplate(saveDialog_->nameField()->text().toStdString()); });
        // finished is emitted after Cancel too, so the field is emptied either way. The accepted
        // handler reads that text and so depends on running before this one.
        connect(saveDialog_, &QDialog::finished, this,
                [this] { saveDialog_->nameField()->clear(); });
    }
    saveDialog_->nameField()->setText(qstring(Rules::suggestTemplateName(actions_.pipeline())));
    saveDialog_->nameField()->selectAll();
    saveDialog_->open();
}

// All renames share one dialog, so the target travels in renamingID_, set before the dialog opens.
// The accepted handler does nothing if the ID is unset or does not parse; finished clears it,
// after Cancel too.
void StylesBar::startRename(const UUID& id, const std::string& name) {
    if (renameDialog_ == nullptr) {
        renameDialog_ = new PresetNameDialog("Rename preset", {}, this);
        renameDialog_->setObjectName("renamePresetDialog");
        connect(renameDialog_, &QDialog::accepted, this, [this] {
            if (renamingID_) {
                if (auto id = UUID::parse(*renamingID_)) {
                    actions_.renameTemplate(*id, renameDialog_->nameField()->text().toStdString());
                }
            }
        });
        connect(renameDialog_, &QDialog::finished, this, [this] { renamingID_.reset(); });
    }
    renamingID_ = id.string();
    renameDialog_->nameField()->setText(qstring(name));
    renameDialog_->open();
}

// Opens one browser in the shared pop-over, anchored at its row's label. State is passed in as
// closures, so the browser reads live values and not a snapshot taken here.
void StylesBar::openBrowser(PipelineSection section) {
    // Must come before browserSection_ is set, because closing resets it.
    closeBrowser();
    browserSection_ = section;
    StylePipeline& pipeline = actions_.pipeline();
    QWidget* content = nullptr;
    auto ids = [](const StylePipeline::IDSet& set) {
        return std::set<std::string, std::less<>>(set.begin(), set.end());
    };
    if (section == PipelineSection::templates) {
        TemplateTreeBrowser::Inputs inputs;
        inputs.templates = [this] { return actions_.templates().templates(); };
        inputs.currentTemplateID = [this]() -> std::optional<UUID> {
            auto current =
                PipelineMatching::currentTemplate(actions_.pipeline(), actions_.templates());
            return current ? std::optional(current->id) : std::nullopt;
        };
        // Applying a preset also closes the browser; the other handlers here do not call
        // closeBrowser().
        inputs.onApply = [this](const PipelineTemplate& preset) {
            actions_.applyTemplate(preset);
            closeBrowser();
        };
        inputs.onRename = [this](const PipelineTemplate& preset) {
            startRename(preset.id, preset.name);
        };
        inputs.onDelete = [this](const PipelineTemplate& preset) {
            actions_.deleteTemplate(preset.id);
        };
        inputs.matchesCurrent = [this](const PipelineTemplate& preset) {
            return PipelineMatching::templateMatches(preset, actions_.pipeline());
        };
        templateBrowser_ = new TemplateTreeBrowser(std::move(inputs));
        content = templateBrowser_;
    } else {
        TunableTreeBrowser::Inputs inputs;
        inputs.accent = Theme::brandBlue;
        if (section == PipelineSection::styles) {
            inputs.title = "Filters";
            inputs.searchPlaceholder = "Search filters";
            // pipeline is a reference, so the closure refers to the pipeline object itself and not
            // to a local that ends with this call.
            inputs.groups = [&pipeline] {
                return PipelineCategoryClassifier::styleGroups(pipeline);
            };
            inputs.activeIDs = [&pipeline, ids] { return ids(pipeline.enabledStyleIDs()); };
            inputs.footer = Rules::stylesFooter;
            inputs.supportsStacking = true;
            // On macOS, Qt reports the Command key as ControlModifier.
            inputs.onSelect = [this](const std::shared_ptr<Tunable>& look,
                                     Qt::KeyboardModifiers modifiers) {
                actions_.pickStyle(look->id(), modifiers.testFlag(Qt::ControlModifier));
            };
        } else if (section == PipelineSection::effects) {
            inputs.title = "Camera";
            inputs.searchPlaceholder = "Search camera";
            inputs.groups = [&pipeline] {
                return PipelineCategoryClassifier::effectGroups(pipeline);
            };
            inputs.activeIDs = [&pipeline, ids] { return ids(pipeline.enabledEffectIDs()); };
            inputs.footer = Rules::effectsFooter;
            inputs.onSelect = [this](const std::shared_ptr<Tunable>& look, Qt::KeyboardModifiers) {
                actions_.toggleEffect(look->id());
            };
        } else {
            inputs.title = "Effects";
            inputs.searchPlaceholder = "Search effects";
            inputs.groups = [&pipeline] {
                return PipelineCategoryClassifier::visualizerGroups(pipeline);
            };
            inputs.activeIDs = [&pipeline, ids] { return ids(pipeline.enabledVisualizerIDs()); };
            inputs.footer = Rules::visualsFooter;
            inputs.onSelect = [this](const std::shared_ptr<Tunable>& look, Qt::KeyboardModifiers) {
                actions_.toggleVisualizer(look->id());
            };
        }
        lookBrowser_ = new TunableTreeBrowser(std::move(inputs), *tunablePopover_);
        content = lookBrowser_;
    }
    // Made on the first open, because in the constructor the bar may not have been placed in its
    // top-level window yet.
    if (browserPopover_ == nullptr) {
        browserPopover_ = new RecordPopover(window());
        browserPopover_->setObjectName("browserPopover");
    }
    // Covers closes that did not start in closeBrowser(). Dropping the pointers keeps refresh()
    // from calling a browser that is no longer open.
    browserPopover_->onClosed = [this] {
        browserSection_.reset();
        lookBrowser_ = nullptr;
        templateBrowser_ = nullptr;
    };
    browserPopover_->open(content, rows_[index(section)]->label());
}

// Clears the fields itself as well as through onClosed, so they end up empty even when the
// pop-over is hidden or was never made.
void StylesBar::closeBrowser() {
    if (browserPopover_ != nullptr && browserPopover_->isVisible()) {
        browserPopover_->close();
    }
    browserSection_.reset();
    lookBrowser_ = nullptr;
    templateBrowser_ = nullptr;
}

}  // namespace lumetra
