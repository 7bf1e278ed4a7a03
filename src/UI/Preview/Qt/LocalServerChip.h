#pragma once

#include "Platform/Runtime/Cancellable.h"
#include "UI/Preview/LocalServerBanner.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QHBoxLayout;

namespace lumetra {

class ChipButton;

// Draws one banner: the tinted dot and text in a translucent capsule with a 1 px outline, the
// help as tooltip, and Retry after it when the banner offers it. Empty (no space) without one.
class LocalServerChipContent final : public QWidget {
    Q_OBJECT
public:
    LocalServerChipContent(std::function<void()> onRetry, std::function<void()> onOpenHelp,
                           QWidget* parent = nullptr);

    void setBanner(const std::optional<LocalServerBanner>& banner);
    const std::optional<LocalServerBanner>& banner() const { return banner_; }
    QWidget* chipArea() const { return chip_; }
    ChipButton* retryButton() const { return retry_; }

private:
    std::optional<LocalServerBanner> banner_;
    QWidget* chip_;
    ChipButton* retry_;
};

// The server status chip over the live preview: follows the manager's state, keeps when the
// current start began (as this chip saw it), and refreshes every second while starting so the
// slow-start warning shows after 10 s.
class LocalServerChip final : public QWidget {
    Q_OBJECT
public:
    using Clock = std::function<double()>;

    LocalServerChip(std::shared_ptr<ServerProcessManager> serverProcess,
                    std::function<void(const std::string&)> openGuide, Clock now,
                    QWidget* parent = nullptr);

    LocalServerChipContent& content() const { return *content_; }
    std::optional<double> startingSince() const { return startingSince_; }
    // Reads the state again (the manager's change notice calls it).
    void refresh();

private:
    std::weak_ptr<ServerProcessManager> serverProcess_;
    Clock now_;
    std::optional<double> startingSince_;
    LocalServerChipContent* content_;
    QTimer tick_;
    Subscription subscription_;
};

}  // namespace lumetra
