/*
 * Builds two browsers on one shared frame: a header with a count badge, a search field, and a
 * column of groups beside a column of rows. Each refresh pulls current data through the input
 * callbacks, filters it by the search text, resolves the selected group, empties both columns and
 * fills them again. Typing in the search field refreshes directly, while choosing a group stores
 * its title and refreshes on a later event loop turn. Row clicks go out through the callbacks, and
 * nothing here watches the data, so outside changes show only after another refresh.
 */
#include "UI/Controls/Qt/PipelineBrowsers.h"

#include "Platform/Text/UUID.h"
#include "Styles/PipelineTemplate.h"
#include "Styles/Tunable.h"
#include "UI/Controls/PipelineControlRules.h"
#include "UI/Controls/Qt/BrowserParts.h"
#include "UI/Controls/Qt/ControlsPaint.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Theme.h"
#include "UI/Library/PipelineCategoryClassifier.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace lumetra {

using namespace ControlsPaint;
namespace Rules = PipelineControlRules;

namespace {

// The widths depend on each other: the 14 margins on both sides leave 552 of the 580, and the two
// columns with the 1 pixel divider take 190 + 1 + 360 = 551. The trailing stretch in buildFrame
// takes the last pixel.
constexpr int browserWidth = 580;
constexpr int listHeight = 300;
constexpr int groupWidth = 190;
constexpr int rowWidth = 360;

// The capsule badge of the header.
class HeaderBadge final : public QLabel {
public:
    HeaderBadge(Color accent, QWidget* parent) : QLabel(parent), accent_(accent) {
        setObjectName("headerBadge");
        setTextFormat(Qt::PlainText);
        setFont(face(8, QFont::Black, 1));
        setContentsMargins(7, 3, 7, 3);
        setLabelColour(*this, Theme::onAccent);
    }

protected:
    // The capsule goes down first so that the text lands on top of it. The painter must end before
    // the base call, because QLabel opens its own painter on the same widget.
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        capsule(painter, rect(), accent_, std::nullopt);
        painter.end();
        QLabel::paintEvent(event);
    }

private:
    Color accent_;
};

// The lists' frame: rounded, outlined, the group column tinted.
class ListsFrame final : public QWidget {
public:
    explicit ListsFrame(QWidget* parent) : QWidget(parent) { setFixedHeight(listHeight); }

protected:
    // Child widgets paint over this, so the tint is visible only because the scroll areas are
    // transparent. The divider at x = 190 falls in the gap that buildFrame leaves between the
    // columns. The outline comes last, over the tint's edge.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        capsule(painter, QRectF(0, 0, groupWidth, height()), withOpacity(Theme::surface, 0.35f),
                std::nullopt, 8);
        painter.fillRect(QRectF(groupWidth, 0, 1, height()), toQColor(Theme::border));
        capsule(painter, rect(), std::nullopt, Theme::border, 8);
    }
};

// Plain pointers into the widget tree that buildFrame sets up. The browser owns the objects, so a
// Frame may be dropped once the pointers are copied.
struct Frame {
    QVBoxLayout* column;
    QHBoxLayout* header;
    QWidget* groups;
    QWidget* rows;
};

// Returns the scroll area, which goes into the outer layout, and hands back through column the
// inner widget that refresh fills. The column's layout is a QVBoxLayout, and the casts in both
// refresh methods rely on that.
QWidget* scrolledColumn(QWidget* parent, int width, int inset, int spacing, QWidget*& column) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFixedWidth(width);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Opaque backgrounds here would cover the tint that ListsFrame paints behind the columns.
    scroll->setStyleSheet(
        "QScrollArea, QScrollArea > QWidget > QWidget { background: "
        "transparent; }");
    // Made without a parent; setWidget below hands it to the scroll area, which then owns it.
    column = new QWidget();
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->setSpacing(spacing);
    scroll->setWidget(column);
    return scroll;
}

// Stacks the header, the search field and the lists from top to bottom. A caller can append below
// the lists through the returned column, as the tunable browser does with its footer.
Frame buildFrame(QWidget* browser, const QString& title, HeaderBadge* badge, SearchField* search) {
    browser->setFixedWidth(browserWidth);
    browser->setAutoFillBackground(true);
    QPalette palette = browser->palette();
    palette.setColor(QPalette::Window, toQColor(Theme::bg));
    browser->setPalette(palette);
    auto* column = new QVBoxLayout(browser);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);
    auto* header = new QHBoxLayout();
    header->setSpacing(10);
    header->addWidget(plainLabel(title, face(12, QFont::Black, 1.4), Theme::text));
    header->addStretch(1);
    header->addWidget(badge);
    column->addLayout(header);
    column->addWidget(search);
    auto* lists = new ListsFrame(browser);
    auto* row = new QHBoxLayout(lists);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The two null members are filled by the scrolledColumn calls below, through their reference
    // parameter.
    Frame frame{column, header, nullptr, nullptr};
    row->addWidget(scrolledColumn(lists, groupWidth, 8, 4, frame.groups));
    row->addSpacing(1);
    row->addWidget(scrolledColumn(lists, rowWidth, 10, 5, frame.rows));
    row->addStretch(1);
    column->addWidget(lists);
    return frame;
}

// Shown at once, not on the layout's next turn, so the column is whole when refresh returns.
template <typename Widget>
Widget* added(QVBoxLayout* layout, Widget* widget) {
    layout->addWidget(widget);
    widget->show();
    return widget;
}

// Removes every layout item, the trailing stretch included, so each refill has to add its own
// stretch again.
void clear(QWidget* column) {
    auto* layout = column->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Clicks of these very rows rebuild the columns.
            widget->hide();
            // Deletion waits for the event loop because the widget's own click handler may still
            // be running further up the stack.
            widget->deleteLater();
        }
        // Frees only the layout's item. A spacer has no widget, and a widget's item does not own
        // its widget.
        delete item;
    }
}

QLabel* emptyText(std::string_view text) {
    auto* label = plainLabel(qstring(text), face(10, QFont::Bold, 1), Theme::textFaint);
    label->setObjectName("emptyText");
    label->setContentsMargins(16, 16, 16, 16);
    return label;
}

}  // namespace

// The first refresh has to come last, since it reads the badge, the search text and both columns.
// The pop-over is kept by reference and handed to each row, so it must still be alive at every
// refresh.
TunableTreeBrowser::TunableTreeBrowser(Inputs inputs, TunablePopover& popover, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), popover_(popover) {
    setObjectName("tunableTreeBrowser");
    badge_ = new HeaderBadge(inputs_.accent, this);
    search_ = new SearchField(qstring(inputs_.searchPlaceholder), inputs_.accent, this);
    const Frame frame =
        buildFrame(this, upper(inputs_.title), static_cast<HeaderBadge*>(badge_), search_);
    groupColumn_ = frame.groups;
    rowColumn_ = frame.rows;
    frame.column->addWidget(
        plainLabel(upper(inputs_.footer), face(8, QFont::DemiBold, 0.9), Theme::textFaint));
    search_->onChanged = [this](const QString&) { refresh(); };
    refresh();
}

TunableTreeBrowser::~TunableTreeBrowser() = default;

QString TunableTreeBrowser::activeBadgeText() const {
    return badge_->text();
}

void TunableTreeBrowser::chooseGroup(const std::string& title) {
    selectedGroupID_ = title;
    // The button that was clicked goes with the rebuild.
    QTimer::singleShot(0, this, [this] { refresh(); });
}

// Takes one snapshot of the active ids, so the badge, the group counts and the rows agree. The
// chosen title is only read here, so a search never overwrites it.
void TunableTreeBrowser::refresh() {
    const auto active = inputs_.activeIDs();
    // Counts all active ids, whatever the search hides: with three active and one matching, the
    // badge still reads 3 ACTIVE.
    badge_->setText(QString("%1 ACTIVE").arg(active.size()));
    const auto filtered = Rules::filteredGroups(inputs_.groups(), search_->text().toStdString());
    const auto selected = Rules::selectedGroup(filtered, selectedGroupID_);
    clear(groupColumn_);
    clear(rowColumn_);
    auto* groups = static_cast<QVBoxLayout*>(groupColumn_->layout());
    for (std::size_t i = 0; i < filtered.size(); ++i) {
        const auto& group = filtered[i];
        // Counts only looks left by the search. A group with five matching looks, two of them
        // active, passes 5 and 2 to its button.
        const auto activeCount =
            std::count_if(group.items.begin(), group.items.end(),
                          [&](const auto& look) { return active.contains(look->id()); });
        // An empty selection equals no index, so no button is then marked. The title is captured
        // by value because the filtered groups end with this call.
        added(groups, new BrowserGroupButton(group.title, (long long)group.items.size(),
                                             activeCount, selected == i, inputs_.accent,
                                             [this, title = group.title] { chooseGroup(title); }));
    }
    groups->addStretch(1);
    auto* rows = static_cast<QVBoxLayout*>(rowColumn_->layout());
    if (!selected) {
        added(rows, emptyText("NO MATCHES"));
    } else {
        const std::size_t stackable = Rules::stackableActiveCount(active);
        for (const auto& look : filtered[*selected].items) {
            const bool on = active.contains(look->id());
            added(rows,
                  new BrowserTunableRow(
                      look, on, inputs_.accent, popover_,
                      Rules::showsStackHint(on, look->id(), inputs_.supportsStacking, stackable),
                      [this, look](Qt::KeyboardModifiers modifiers) {
                          inputs_.onSelect(look, modifiers);
                      }));
        }
    }
    // Takes up the spare height so that a short list stays at the top.
    rows->addStretch(1);
}

TemplateTreeBrowser::TemplateTreeBrowser(Inputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
    setObjectName("templateTreeBrowser");
    badge_ = new HeaderBadge(Theme::brandBlue, this);
    search_ = new SearchField("Search presets", Theme::brandBlue, this);
    const Frame frame = buildFrame(this, "PRESETS", static_cast<HeaderBadge*>(badge_), search_);
    groupColumn_ = frame.groups;
    rowColumn_ = frame.rows;
    search_->onChanged = [this](const QString&) { refresh(); };
    refresh();
}

TemplateTreeBrowser::~TemplateTreeBrowser() = default;

QString TemplateTreeBrowser::savedBadgeText() const {
    return badge_->text();
}

// The badge counts all templates, not just matches: with twelve saved and two found it reads 12
// SAVED.
void TemplateTreeBrowser::refresh() {
    const auto templates = inputs_.templates();
    const auto currentID = inputs_.currentTemplateID();
    badge_->setText(QString("%1 SAVED").arg(templates.size()));
    // matchesCurrent feeds the grouping, whereas the highlight and the active counts below compare
    // ids.
    const auto groups =
        Rules::templateGroups(templates, search_->text().toStdString(), inputs_.matchesCurrent);
    const auto selected = Rules::selectedGroup(groups, selectedGroupID_);
    clear(groupColumn_);
    clear(rowColumn_);
    // Without a current id no preset counts as current.
    auto isCurrent = [&](const PipelineTemplate& preset) {
        return currentID && preset.id == *currentID;
    };
    auto* groupLayout = static_cast<QVBoxLayout*>(groupColumn_->layout());
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const auto& group = groups[i];
        const auto activeCount =
            std::count_if(group.templates.begin(), group.templates.end(), isCurrent);
        added(groupLayout,
              new BrowserGroupButton(group.title, (long long)group.templates.size(), activeCount,
                                     selected == i, Theme::brandBlue, [this, title = group.title] {
                                         selectedGroupID_ = title;
                                         // Deferred as in chooseGroup, because the rebuild removes
                                         // the button whose click is being handled.
                                         QTimer::singleShot(0, this, [this] { refresh(); });
                                     }));
    }
    groupLayout->addStretch(1);
    auto* rows = static_cast<QVBoxLayout*>(rowColumn_->layout());
    if (!selected) {
        added(rows, emptyText("NO PRESETS"));
    } else {
        for (const auto& preset : groups[*selected].templates) {
            // Each handler holds its own copy of the preset, as it was at this refresh, because
            // the local list is gone by the time of a click.
            added(rows, new TemplateBrowserRow(
                            preset, isCurrent(preset), [this, preset] { inputs_.onApply(preset); },
                            [this, preset] { inputs_.onRename(preset); },
                            [this, preset] { inputs_.onDelete(preset); }));
        }
    }
    rows->addStretch(1);
}

}  // namespace lumetra
