/*
 * Builds the compact look and preset libraries: a search field and a strip of recent pills above a
 * height-capped list of collapsible groups. Each library's refresh() pulls the current data
 * through the callbacks in its Inputs, updates the strip, and pushes filtered items into the
 * groups with present(). Strips and groups remember a signature of what they were built from, so
 * an unchanged refresh keeps the existing widgets. The list's height is fitted last, since it
 * depends on the rows just built. Clicks travel the other way, from pill or row to the Inputs
 * callbacks.
 */
#include "UI/Library/Qt/CompactLibraries.h"

#include "LiveStack/StylePipeline.h"
#include "Platform/Text/UUID.h"
#include "Styles/PipelineTemplate.h"
#include "Styles/Tunable.h"
#include "UI/Controls/PipelineControlRules.h"
#include "UI/Controls/Qt/BrowserParts.h"
#include "UI/Controls/Qt/ControlsPaint.h"
#include "UI/Controls/Qt/PipelineActiveRow.h"
#include "UI/Controls/Qt/PipelinePills.h"
#include "UI/Header/Qt/ShowIcons.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Qt/EdgeFadeScrollView.h"
#include "UI/Kit/Theme.h"
#include "UI/Library/LibraryCardModel.h"
#include "UI/Library/Qt/MediaFolderChips.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

namespace lumetra {

using namespace ControlsPaint;
namespace Rules = PipelineControlRules;

namespace {

constexpr double fadeWidth = 24;

// Searches all descendants. isHidden() is true only for a widget's own hidden state, so children
// under a hidden parent still count: a group closed after being open still reports the rows it
// built.
template <typename T>
std::vector<T*> shownChildren(QWidget* parent) {
    std::vector<T*> found;
    for (auto* child : parent->findChildren<T*>()) {
        if (!child->isHidden()) {
            found.push_back(child);
        }
    }
    return found;
}

QVBoxLayout* column(QWidget* widget, int spacing) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

}  // namespace

// The scroll area takes ownership of the content. Being resizable, it gives the content the
// viewport's width, which is the width sizeHint() measures wrapped rows at.
CappedScrollArea::CappedScrollArea(QWidget* content, int maxHeight, QWidget* parent)
    : QScrollArea(parent), maxHeight_(maxHeight) {
    setWidget(content);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    // Has to follow setWidget(), which turns this property on for the widget it receives.
    content->setAutoFillBackground(false);
    content->installEventFilter(this);
    fitContent();
}

// With a cap of 360, content 120 high gives 120 and content 500 high gives 360 with a scroll bar.
// While the viewport has no width yet, the content's plain hint is used.
QSize CappedScrollArea::sizeHint() const {
    const QWidget* content = widget();
    int height = 0;
    if (content != nullptr) {
        // Rows that wrap (a flow of chips, a wrapping hint) are as tall as the list's width
        // makes them, not as their one-line hint.
        const int width = viewport()->width();
        height = content->hasHeightForWidth() && width > 0 ? content->heightForWidth(width)
                                                           : content->sizeHint().height();
    }
    return {QScrollArea::sizeHint().width(), std::min(height, maxHeight_)};
}

QSize CappedScrollArea::minimumSizeHint() const {
    // The minimum height equals the wanted one, so a layout above does not squeeze the list, while
    // the width may shrink freely.
    return {0, sizeHint().height()};
}

void CappedScrollArea::fitContent() {
    // A fixed height reaches every layout above, shown or not.
    const int wanted = sizeHint().height();
    // Fixing the height can resize the widget, which calls this method again through
    // resizeEvent(). Doing nothing once the height is right ends that recursion.
    if (minimumHeight() != wanted || maximumHeight() != wanted) {
        setFixedHeight(wanted);
    }
}

void CappedScrollArea::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // A new width can wrap the content differently and so change the height it needs.
    fitContent();
}

bool CappedScrollArea::eventFilter(QObject* watched, QEvent* event) {
    // A layout request on the content means that its rows changed size, were added or were
    // removed. The event is not consumed: QScrollArea's own filter still gets it.
    if (watched == widget() && event->type() == QEvent::LayoutRequest) {
        fitContent();
    }
    return QScrollArea::eventFilter(watched, event);
}

RecentsStrip::RecentsStrip(QWidget* parent) : QWidget(parent) {
    setObjectName("recentsStrip");
    auto* layout = column(this, 6);
    layout->addWidget(new RecentInlineLabel(this));
    row_ = new QWidget();
    row_->setObjectName("recentsRow");
    layout_ = new QHBoxLayout(row_);
    layout_->setContentsMargins(1, 0, 1, 0);
    layout_->setSpacing(7);
    layout_->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    layout->addWidget(new EdgeFadeScrollView(fadeWidth, row_, this));
    // An empty strip stays hidden, so its label takes no room in the library's layout.
    setVisible(false);
}

void RecentsStrip::clear() {
    clearLayout(*layout_);
    setVisible(false);
}

void RecentsStrip::add(QWidget* pill) {
    layout_->addWidget(pill);
    // Shown before the row is measured, because a layout leaves hidden widgets out of its size
    // hint and adjustSize() would then make the row too short for the pill.
    pill->show();
    row_->adjustSize();
    setVisible(true);
}

CompactGroupHeader::CompactGroupHeader(const std::string& title, Color accent, QWidget* parent)
    : QAbstractButton(parent), accent_(accent) {
    setObjectName("compactGroupHeader");
    setText(upper(title));
    setFont(face(9, QFont::Black, 1.1));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CompactGroupHeader::setState(bool open, long long activeCount, long long count) {
    // Skips the repaint when nothing differs. The title is not part of the state: setText()
    // repaints by itself.
    if (open == open_ && activeCount == activeCount_ && count == count_) {
        return;
    }
    open_ = open;
    activeCount_ = activeCount;
    count_ = count;
    update();
}

QSize CompactGroupHeader::sizeHint() const {
    return {200, int(std::ceil(QFontMetricsF(font()).height())) + 14};
}

// The right side is laid out from the edge inwards: the count first, then the badge if there is
// one, and the title gets what remains.
void CompactGroupHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    capsule(painter, rect(), withOpacity(Theme::surface, 0.45f), Theme::border, 7);
    const double middle = height() / 2.0;
    ShowIcons::draw(painter, open_ ? "chevron.down" : "chevron.right", QRectF(9, middle - 4, 8, 8),
                    toQColor(accent_));
    double right = width() - 9;
    const QFont countFont = face(8, QFont::Bold);
    const QString total = QString::number(count_);
    const QFontMetricsF countMetrics(countFont);
    const double totalWidth = countMetrics.horizontalAdvance(total);
    painter.setFont(countFont);
    painter.setPen(toQColor(Theme::textFaint));
    painter.drawText(QRectF(right - totalWidth - 1, 0, totalWidth + 1, height()),
                     Qt::AlignVCenter | Qt::AlignRight, total);
    // In a header 200 wide, right starts at 191; a count 10 wide moves it to 173. Without a badge
    // the title then gets 173 - 27 = 146.
    right -= totalWidth + 8;
    if (activeCount_ >= 1) {
        right = activeBadge(painter, right, middle, activeCount_, 8, accent_);
    }
    painter.setFont(font());
    painter.setPen(toQColor(Theme::text));
    // The lower bound of 0 keeps the width from going negative in a very narrow header; a title
    // that does not fit is elided.
    const QRectF titleRect(27, 0, std::max(0.0, right - 27), height());
    painter.drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, titleRect.width()));
}

CompactTunableGroup::CompactTunableGroup(Color accent, TunablePopover& popover, Select onSelect,
                                         bool expanded, QWidget* parent)
    : QWidget(parent),
      accent_(accent),
      popover_(popover),
      onSelect_(std::move(onSelect)),
      expanded_(expanded) {
    setObjectName("compactTunableGroup");
    auto* layout = column(this, 5);
    // The title stays empty until the first present() supplies the group, so present() must run
    // before the group is of use.
    header_ = new CompactGroupHeader("", accent_, this);
    layout->addWidget(header_);
    rows_ = new QWidget(this);
    rowLayout_ = column(rows_, 5);
    layout->addWidget(rows_);
    rows_->setVisible(false);
    // Reports the new state to the owner, then presents the stored data again. While a search
    // forces the group open, a click still flips expanded_ but the rows stay visible; the flipped
    // state takes effect once the forcing ends.
    connect(header_, &QAbstractButton::clicked, this, [this] {
        expanded_ = !expanded_;
        if (onExpandedChanged) {
            onExpandedChanged(expanded_);
        }
        present(group_, activeIDs_, forced_);
    });
}

void CompactTunableGroup::present(const TunableBrowserGroup& group, const ActiveLookIDs& activeIDs,
                                  bool forceExpanded) {
    // The header's click handler passes the group's own members back in, and the address checks
    // avoid copying them onto themselves.
    if (&group != &group_) {
        group_ = group;
    }
    if (&activeIDs != &activeIDs_) {
        activeIDs_ = activeIDs;
    }
    // Stored before the first showsRows() below, which reads it, and kept for the next header
    // click.
    forced_ = forceExpanded;
    header_->setText(upper(group_.title));
    // "passthrough" stands for no filter: it is never counted.
    long long active = 0;
    for (const auto& look : group_.items) {
        // Adds 0 or 1 per look. With "passthrough", "a" and "b" listed and the first two on, the
        // badge shows 1 while the total shows 3.
        active += look->id() != StylePipeline::passthroughID && activeIDs_.contains(look->id());
    }
    header_->setState(showsRows(), active, (long long)group_.items.size());
    // A closed group leaves its old rows as they are; the next present() that shows them brings
    // them up to date before they become visible.
    if (showsRows()) {
        rebuildRows();
    }
    rows_->setVisible(showsRows());
}

// The signature holds each look's identifier and on state in list order: "a" on and "b" off give
// {"a", "1", "b", "0"}. A toggle, a reorder, an addition or a removal replaces all rows; anything
// else keeps them.
void CompactTunableGroup::rebuildRows() {
    std::vector<std::string> signature;
    for (const auto& look : group_.items) {
        signature.emplace_back(look->id());
        signature.emplace_back(activeIDs_.contains(look->id()) ? "1" : "0");
    }
    if (signature == rowSignature_) {
        return;
    }
    rowSignature_ = std::move(signature);
    clearLayout(*rowLayout_);
    for (const auto& look : group_.items) {
        // The lambda holds its own shared pointer to the look, so the look outlives a later
        // replacement of group_ for as long as the row exists.
        auto* row = new BrowserTunableRow(
            look, activeIDs_.contains(look->id()), accent_, popover_, false,
            [this, look](Qt::KeyboardModifiers modifiers) { onSelect_(look, modifiers); });
        rowLayout_->addWidget(row);
        // Shown now, so that the list's height counts it at once.
        row->show();
    }
}

std::vector<BrowserTunableRow*> CompactTunableGroup::rows() const {
    return shownChildren<BrowserTunableRow>(rows_);
}

// The groups, activeIDs and recentItems callbacks must be set and ready to run, because the
// constructor ends with a refresh(). That call comes last since it uses all the widgets created
// before it.
CompactTunableLibrary::CompactTunableLibrary(Inputs inputs, TunablePopover& popover,
                                             QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), popover_(popover) {
    setObjectName("compactTunableLibrary");
    auto* layout = column(this, 10);
    search_ = new SearchField(qstring(inputs_.searchPlaceholder), inputs_.accent, this);
    search_->onChanged = [this](const QString&) { refresh(); };
    layout->addWidget(search_);
    recents_ = new RecentsStrip(this);
    layout->addWidget(recents_);
    // Created without a parent: the CappedScrollArea below takes it over.
    listContent_ = new QWidget();
    listContent_->setObjectName("libraryList");
    listLayout_ = column(listContent_, 8);
    list_ = new CappedScrollArea(listContent_);
    layout->addWidget(list_);
    refresh();
}

std::vector<TunablePill*> CompactTunableLibrary::recentPills() const {
    return shownChildren<TunablePill>(recents_->row());
}

// Finds only groups that pass the current search; a title that is filtered out gives null.
CompactTunableGroup* CompactTunableLibrary::group(const std::string& title) const {
    for (auto* group : groups_) {
        if (group->title() == title) {
            return group;
        }
    }
    return nullptr;
}

void CompactTunableLibrary::refresh() {
    // Read once, so the pills and the groups of one refresh agree on what is on.
    const ActiveLookIDs active = inputs_.activeIDs();
    // The recents strip is not filtered.
    const auto recent = inputs_.recentItems();
    std::vector<std::string> signature;
    for (const auto& look : recent) {
        signature.emplace_back(look->id());
        signature.emplace_back(active.contains(look->id()) ? "1" : "0");
    }
    // Both signatures are empty when there are no recents at first, so the strip is left untouched
    // and hidden. When the recents later run out, clear() hides it again.
    if (signature != recentSignature_) {
        recentSignature_ = std::move(signature);
        recents_->clear();
        for (const auto& look : recent) {
            std::function<void()> command;
            if (inputs_.onRecentCommandSelect) {
                command = [this, look] { inputs_.onRecentCommandSelect(look); };
            }
            recents_->add(new TunablePill(
                look, active.contains(look->id()), inputs_.accent, popover_,
                [this, look] { inputs_.onSelect(look, Qt::NoModifier); }, std::move(command)));
        }
    }
    const std::string query = search_->text().toStdString();
    const auto filtered = Rules::filteredGroups(inputs_.groups(), query);
    // A search text that yields a needle opens every remaining group, so that matches are not
    // concealed in closed ones.
    const bool forced = !Rules::searchNeedle(query).empty();
    std::vector<std::string> titles;
    for (const auto& group : filtered) {
        titles.push_back(group.title);
    }
    // Equal titles in the same order mean the group widgets can be reused. The second test covers
    // a first refresh without groups: both title lists are empty and equal, and without it the "NO
    // MATCHES" label would not be built.
    if (titles != groupTitles_ || (filtered.empty() && noMatches_ == nullptr)) {
        groupTitles_ = titles;
        rebuildGroups(filtered);
    }
    for (std::size_t i = 0; i < filtered.size(); ++i) {
        // The index is valid for both lists, because groups_ was either just rebuilt from filtered
        // or built earlier from the same titles in the same order.
        groups_[i]->present(filtered[i], active, forced);
    }
    list_->fitContent();
}

void CompactTunableLibrary::rebuildGroups(const std::vector<TunableBrowserGroup>& groups) {
    // groups_ and noMatches_ point to widgets of this layout, so they are reset together with it.
    clearLayout(*listLayout_);
    groups_.clear();
    noMatches_ = nullptr;
    if (groups.empty()) {
        noMatches_ = plainLabel("NO MATCHES", face(10, QFont::Bold, 1), Theme::textFaint);
        noMatches_->setObjectName("noMatches");
        noMatches_->setAlignment(Qt::AlignCenter);
        noMatches_->setMinimumHeight(80);
        listLayout_->addWidget(noMatches_);
        noMatches_->show();
        return;
    }
    for (const auto& group : groups) {
        // Looking up a title that is new to expanded_ inserts false, which is why a group starts
        // closed. A group that returns after a search gets its remembered state back.
        auto* widget = new CompactTunableGroup(inputs_.accent, popover_, inputs_.onSelect,
                                               expanded_[group.title]);
        // The title is captured by value, as the groups passed in are gone once refresh() returns.
        widget->onExpandedChanged = [this, title = group.title](bool open) {
            expanded_[title] = open;
        };
        listLayout_->addWidget(widget);
        widget->show();
        groups_.push_back(widget);
    }
}

// Kept behind a pointer because the header only declares PipelineTemplate and UUID; their full
// types are needed here alone.
struct CompactTemplateGroup::Shown {
    std::vector<PipelineTemplate> templates;
    std::optional<UUID> currentID;
};

// The actions are held by reference and must outlive the group; the library passes those in its
// own inputs_. The group starts open but has no rows until present() runs.
CompactTemplateGroup::CompactTemplateGroup(const std::string& title, const Actions& actions,
                                           QWidget* parent)
    : QWidget(parent), actions_(actions), shown_(std::make_unique<Shown>()) {
    setObjectName("compactTemplateGroup");
    auto* layout = column(this, 5);
    header_ = new CompactGroupHeader(title, Theme::brandBlue, this);
    layout->addWidget(header_);
    rows_ = new QWidget(this);
    rowLayout_ = column(rows_, 5);
    layout->addWidget(rows_);
    connect(header_, &QAbstractButton::clicked, this, [this] {
        expanded_ = !expanded_;
        rebuild();
    });
}

// Defined here, where Shown is complete, as the unique_ptr needs the full type to delete it.
CompactTemplateGroup::~CompactTemplateGroup() = default;

void CompactTemplateGroup::present(const std::vector<PipelineTemplate>& templates,
                                   const std::optional<UUID>& currentTemplateID) {
    // Copies are kept so that a click on the header can rebuild the rows without asking the owner.
    shown_->templates = templates;
    shown_->currentID = currentTemplateID;
    rebuild();
}

void CompactTemplateGroup::rebuild() {
    // The active count is always 0 here, so a preset group shows no badge. The total is updated
    // even while the group is closed.
    header_->setState(expanded_, 0, (long long)shown_->templates.size());
    rows_->setVisible(expanded_);
    if (!expanded_) {
        return;
    }
    std::vector<std::string> signature;
    // The name is included because a renamed preset keeps its identifier and its row must still be
    // rebuilt. Without a current preset, each flag is "0".
    for (const auto& preset : shown_->templates) {
        signature.push_back(preset.id.string());
        signature.push_back(preset.name);
        signature.emplace_back(shown_->currentID && *shown_->currentID == preset.id ? "1" : "0");
    }
    // An empty list has an empty signature, equal to the initial one. built_ tells the first pass
    // apart, so that "NO PRESETS" appears even then.
    if (built_ && signature == signature_) {
        return;
    }
    built_ = true;
    signature_ = std::move(signature);
    clearLayout(*rowLayout_);
    // The pill belonged to the layout just cleared, so the pointer is reset before the new content
    // is chosen.
    empty_ = nullptr;
    if (shown_->templates.empty()) {
        empty_ = new EmptyStatePill("NO PRESETS");
        rowLayout_->addWidget(empty_, 0, Qt::AlignLeft);
        empty_->show();
        return;
    }
    for (const auto& preset : shown_->templates) {
        auto* row = new TemplateBrowserRow(
            preset, shown_->currentID && *shown_->currentID == preset.id,
            [this, preset] { actions_.onApply(preset); },
            [this, preset] { actions_.onRename(preset); },
            [this, preset] { actions_.onDelete(preset); });
        rowLayout_->addWidget(row);
        row->show();
    }
}

std::vector<TemplateBrowserRow*> CompactTemplateGroup::rows() const {
    return shownChildren<TemplateBrowserRow>(rows_);
}

// Only the group of all presets is created here; the current one comes and goes in refresh(). The
// callbacks must be ready before construction, since the constructor ends by calling refresh().
CompactTemplateLibrary::CompactTemplateLibrary(Inputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
    setObjectName("compactTemplateLibrary");
    auto* layout = column(this, 10);
    search_ = new SearchField("Search presets", Theme::brandBlue, this);
    search_->onChanged = [this](const QString&) { refresh(); };
    layout->addWidget(search_);
    recents_ = new RecentsStrip(this);
    layout->addWidget(recents_);
    auto* content = new QWidget();
    content->setObjectName("libraryList");
    listLayout_ = column(content, 8);
    all_ = new CompactTemplateGroup(std::string(Rules::allGroupTitle), inputs_.actions);
    listLayout_->addWidget(all_);
    emptyHint_ = plainLabel(qstring(LibraryCardModel::presetsEmptyHint), face(10, QFont::Medium),
                            Theme::textDim);
    emptyHint_->setObjectName("presetsEmptyHint");
    emptyHint_->setWordWrap(true);
    listLayout_->addWidget(emptyHint_);
    list_ = new CappedScrollArea(content);
    layout->addWidget(list_);
    refresh();
}

std::vector<TemplatePill*> CompactTemplateLibrary::recentPills() const {
    return shownChildren<TemplatePill>(recents_->row());
}

void CompactTemplateLibrary::refresh() {
    // Fetched first because the recents callback takes it, and it also decides which pill and row
    // are marked as current.
    const auto currentID = inputs_.currentTemplateID();
    const auto recent = inputs_.recentTemplates(currentID);
    std::vector<std::string> signature;
    for (const auto& preset : recent) {
        signature.push_back(preset.id.string());
        signature.push_back(preset.name);
        signature.emplace_back(currentID && *currentID == preset.id ? "1" : "0");
    }
    if (signature != recentSignature_) {
        recentSignature_ = std::move(signature);
        recents_->clear();
        for (const auto& preset : recent) {
            recents_->add(new TemplatePill(
                preset, currentID && *currentID == preset.id,
                [this, preset] { inputs_.actions.onApply(preset); },
                [this, preset] { inputs_.actions.onRename(preset); },
                [this, preset] { inputs_.actions.onDelete(preset); }));
        }
    }
    const auto filtered =
        Rules::filteredTemplates(inputs_.templates(), search_->text().toStdString());
    // Several presets can match the stack at once, and all of them go into the current group,
    // while the mark follows currentID alone.
    std::vector<PipelineTemplate> matching;
    for (const auto& preset : filtered) {
        if (inputs_.matchesCurrent(preset)) {
            matching.push_back(preset);
        }
    }
    if (matching.empty() && current_ != nullptr) {
        listLayout_->removeWidget(current_);
        // deleteLater() keeps the widget alive until the event loop runs again. Hiding it now
        // takes it off the screen at once, and the null pointer lets a later refresh create a new
        // group.
        current_->hide();
        current_->deleteLater();
        current_ = nullptr;
    } else if (!matching.empty() && current_ == nullptr) {
        // Open again each time it comes back.
        current_ = new CompactTemplateGroup(std::string(Rules::currentGroupTitle), inputs_.actions);
        // Position 0 places it above the group of all presets.
        listLayout_->insertWidget(0, current_);
        current_->show();
    }
    if (current_ != nullptr) {
        current_->present(matching, currentID);
    }
    // Receives the whole filtered list, so a matching preset is listed in both groups.
    all_->present(filtered, currentID);
    // Tests the unfiltered presets: a search that finds nothing leaves "NO PRESETS" in the open
    // group but does not bring up the hint.
    emptyHint_->setVisible(inputs_.templates().empty());
    list_->fitContent();
}

}  // namespace lumetra
