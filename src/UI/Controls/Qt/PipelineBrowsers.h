#pragma once

#include "Platform/Image/Color.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace lumetra {

struct PipelineTemplate;
class SearchField;
class Tunable;
struct TunableBrowserGroup;
class TunablePopover;
class UUID;

// The look browser of one kind: header with "%lld ACTIVE", search, a column of category
// groups and a column of look rows, and the footer. 580 wide with 300-high lists. Its only
// state is the search text and the chosen group; the owner calls refresh() after the live
// stack changed. Main thread.
class TunableTreeBrowser final : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        std::string title;
        std::string searchPlaceholder;
        Color accent;
        std::function<std::vector<TunableBrowserGroup>()> groups;
        std::function<std::set<std::string, std::less<>>()> activeIDs;
        std::string footer;
        bool supportsStacking = false;
        // The look and the click's modifiers.
        std::function<void(const std::shared_ptr<Tunable>&, Qt::KeyboardModifiers)> onSelect;
    };

    TunableTreeBrowser(Inputs inputs, TunablePopover& popover, QWidget* parent = nullptr);
    ~TunableTreeBrowser() override;

    void refresh();
    SearchField* search() const { return search_; }
    QWidget* groupColumn() const { return groupColumn_; }
    QWidget* rowColumn() const { return rowColumn_; }
    QString activeBadgeText() const;

private:
    void chooseGroup(const std::string& title);

    Inputs inputs_;
    TunablePopover& popover_;
    std::optional<std::string> selectedGroupID_;
    SearchField* search_ = nullptr;
    QLabel* badge_ = nullptr;
    QWidget* groupColumn_ = nullptr;
    QWidget* rowColumn_ = nullptr;
};

// The preset browser: "%lld SAVED", search over names, "Current" and "All Presets", the
// preset rows or "NO PRESETS". Main thread.
class TemplateTreeBrowser final : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        std::function<std::vector<PipelineTemplate>()> templates;
        std::function<std::optional<UUID>()> currentTemplateID;
        std::function<void(const PipelineTemplate&)> onApply;
        std::function<void(const PipelineTemplate&)> onRename;
        std::function<void(const PipelineTemplate&)> onDelete;
        std::function<bool(const PipelineTemplate&)> matchesCurrent;
    };

    explicit TemplateTreeBrowser(Inputs inputs, QWidget* parent = nullptr);
    ~TemplateTreeBrowser() override;

    void refresh();
    SearchField* search() const { return search_; }
    QWidget* groupColumn() const { return groupColumn_; }
    QWidget* rowColumn() const { return rowColumn_; }
    QString savedBadgeText() const;

private:
    Inputs inputs_;
    std::optional<std::string> selectedGroupID_;
    SearchField* search_ = nullptr;
    QLabel* badge_ = nullptr;
    QWidget* groupColumn_ = nullptr;
    QWidget* rowColumn_ = nullptr;
};

}  // namespace lumetra
