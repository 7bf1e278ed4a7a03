#pragma once

#include "Platform/Image/Color.h"
#include "UI/Library/PipelineCategoryClassifier.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace lumetra {

// The identifiers of the looks that are on.
using ActiveLookIDs = std::set<std::string, std::less<>>;

class BrowserTunableRow;
class SearchField;
class TemplateBrowserRow;
class TemplatePill;
struct PipelineTemplate;
class UUID;
class Tunable;
class TunablePill;
class TunablePopover;

// A vertical list that grows with its content (at the list's width) up to maxHeight, then
// scrolls. Main thread.
class CappedScrollArea final : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int maxListHeight = 360;
    explicit CappedScrollArea(QWidget* content, int maxHeight = maxListHeight,
                              QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // After the content changed: the list takes its new height (a hidden layout posts nothing).
    void fitContent();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int maxHeight_;
};

// "RECENT" over a sideways strip (fade 24) of pills that the owner fills. Main thread.
class RecentsStrip final : public QWidget {
    Q_OBJECT
public:
    explicit RecentsStrip(QWidget* parent = nullptr);
    // Removes every pill; the strip hides until one is added.
    void clear();
    void add(QWidget* pill);
    QWidget* row() const { return row_; }

private:
    QWidget* row_;
    QHBoxLayout* layout_;
};

// A group's header: chevron, the title upper-cased, the active badge while above 0, the count.
class CompactGroupHeader final : public QAbstractButton {
    Q_OBJECT
public:
    CompactGroupHeader(const std::string& title, Color accent, QWidget* parent = nullptr);
    void setState(bool open, long long activeCount, long long count);
    bool isOpen() const { return open_; }
    long long activeCount() const { return activeCount_; }
    long long count() const { return count_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Color accent_;
    bool open_ = false;
    long long activeCount_ = 0;
    long long count_ = 0;
};

// One category group of a compact look library: starts closed; a forced opening shows the rows
// and leaves its own state alone. Rows are built only while shown. Main thread.
class CompactTunableGroup final : public QWidget {
    Q_OBJECT
public:
    using Select = std::function<void(const std::shared_ptr<Tunable>&, Qt::KeyboardModifiers)>;
    CompactTunableGroup(Color accent, TunablePopover& popover, Select onSelect, bool expanded,
                        QWidget* parent = nullptr);

    // Updates the header and, when shown and changed, the rows.
    void present(const TunableBrowserGroup& group, const ActiveLookIDs& activeIDs,
                 bool forceExpanded);
    const std::string& title() const { return group_.title; }
    bool isExpanded() const { return expanded_; }
    bool showsRows() const { return expanded_ || forced_; }
    CompactGroupHeader* header() const { return header_; }
    std::vector<BrowserTunableRow*> rows() const;
    // Changes the group's own open state, as a click on the header does.
    std::function<void(bool)> onExpandedChanged;

private:
    void rebuildRows();

    Color accent_;
    TunablePopover& popover_;
    Select onSelect_;
    bool expanded_;
    bool forced_ = false;
    TunableBrowserGroup group_;
    ActiveLookIDs activeIDs_;
    std::vector<std::string> rowSignature_;
    CompactGroupHeader* header_;
    QWidget* rows_;
    QVBoxLayout* rowLayout_;
};

// A look section of the library card: search, the recents strip, the groups (or "NO MATCHES")
// in a list up to 360 high. The owner calls refresh() after the live stack changed; widgets
// that exist are updated, and a list is rebuilt only when its groups change. Main thread.
class CompactTunableLibrary final : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        std::string searchPlaceholder;
        Color accent;
        std::function<std::vector<TunableBrowserGroup>()> groups;
        std::function<ActiveLookIDs()> activeIDs;
        std::function<std::vector<std::shared_ptr<Tunable>>()> recentItems;
        // The look and the click's modifiers.
        CompactTunableGroup::Select onSelect;
        // A Ctrl-click on a recent pill; none: such a click is a plain one.
        std::function<void(const std::shared_ptr<Tunable>&)> onRecentCommandSelect;
    };

    CompactTunableLibrary(Inputs inputs, TunablePopover& popover, QWidget* parent = nullptr);

    void refresh();
    SearchField* search() const { return search_; }
    RecentsStrip* recents() const { return recents_; }
    std::vector<TunablePill*> recentPills() const;
    std::vector<CompactTunableGroup*> groups() const { return groups_; }
    CompactTunableGroup* group(const std::string& title) const;
    // "NO MATCHES" while shown, else null.
    QLabel* noMatches() const { return noMatches_; }
    CappedScrollArea* list() const { return list_; }

private:
    void rebuildGroups(const std::vector<TunableBrowserGroup>& groups);

    Inputs inputs_;
    TunablePopover& popover_;
    SearchField* search_;
    RecentsStrip* recents_;
    CappedScrollArea* list_;
    QWidget* listContent_;
    QVBoxLayout* listLayout_;
    QLabel* noMatches_ = nullptr;
    std::vector<CompactTunableGroup*> groups_;
    std::vector<std::string> groupTitles_;
    std::vector<std::string> recentSignature_;
    // Each group's own open state, kept while a search rebuilds the groups.
    std::map<std::string, bool> expanded_;
};

// One group of the compact preset library: its rows, or "NO PRESETS" while open and empty.
class CompactTemplateGroup final : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const PipelineTemplate&)> onApply;
        std::function<void(const PipelineTemplate&)> onRename;
        std::function<void(const PipelineTemplate&)> onDelete;
    };
    CompactTemplateGroup(const std::string& title, const Actions& actions,
                         QWidget* parent = nullptr);
    ~CompactTemplateGroup() override;

    void present(const std::vector<PipelineTemplate>& templates,
                 const std::optional<UUID>& currentTemplateID);
    bool isExpanded() const { return expanded_; }
    CompactGroupHeader* header() const { return header_; }
    std::vector<TemplateBrowserRow*> rows() const;
    // The "NO PRESETS" pill while shown, else null.
    QWidget* emptyPill() const { return empty_; }

private:
    void rebuild();

    // The presets shown and the current one.
    struct Shown;

    const Actions& actions_;
    bool expanded_ = true;
    std::unique_ptr<Shown> shown_;
    std::vector<std::string> signature_;
    bool built_ = false;
    CompactGroupHeader* header_;
    QWidget* rows_;
    QVBoxLayout* rowLayout_;
    QWidget* empty_ = nullptr;
};

// The presets section: search over names, recents, "Current" while a filtered preset matches
// the stack and "All Presets" always, both open at first. Main thread.
class CompactTemplateLibrary final : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        std::function<std::vector<PipelineTemplate>()> templates;
        std::function<std::optional<UUID>()> currentTemplateID;
        std::function<std::vector<PipelineTemplate>(const std::optional<UUID>&)> recentTemplates;
        CompactTemplateGroup::Actions actions;
        std::function<bool(const PipelineTemplate&)> matchesCurrent;
    };

    explicit CompactTemplateLibrary(Inputs inputs, QWidget* parent = nullptr);

    void refresh();
    SearchField* search() const { return search_; }
    RecentsStrip* recents() const { return recents_; }
    std::vector<TemplatePill*> recentPills() const;
    // Null while no filtered preset matches the stack.
    CompactTemplateGroup* currentGroup() const { return current_; }
    CompactTemplateGroup* allGroup() const { return all_; }
    CappedScrollArea* list() const { return list_; }
    // Shown while no preset is saved: how to save one.
    QLabel* emptyHint() const { return emptyHint_; }

private:
    Inputs inputs_;
    SearchField* search_;
    RecentsStrip* recents_;
    CappedScrollArea* list_;
    QVBoxLayout* listLayout_;
    QLabel* emptyHint_;
    CompactTemplateGroup* current_ = nullptr;
    CompactTemplateGroup* all_;
    std::vector<std::string> recentSignature_;
};

}  // namespace lumetra
