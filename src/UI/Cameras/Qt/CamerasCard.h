#pragma once

#include "Platform/Image/Bitmap.h"
#include "UI/Cameras/CamerasCardModel.h"

#include <QWidget>

#include <map>
#include <memory>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace lumetra {

class CameraRowWidget;
class CameraReceiver;
class CoalescedRefresh;
class DemoSource;
class MainQueue;

// The control panel's "Cameras" card: the header with counts and tool buttons, one row per
// camera slot (refreshed only when its facts differ), the empty state, the blocked cameras and
// the metadata sheet. Reads and calls only the panel source. While shown it makes the thumbnail
// store work and filters the keys Escape and Ctrl+A over its list. Main thread.
class CamerasCard final : public QWidget {
    Q_OBJECT
public:
    CamerasCard(CameraPanelSource& source, DemoSource& demo,
                std::shared_ptr<CameraReceiver> demoReceiver, MainQueue& queue,
                QWidget* parent = nullptr);
    ~CamerasCard() override;

    CamerasCardModel& model() { return model_; }
    // Reads the source again now (the card does so on the next turn after each change).
    void refresh();
    CameraRowWidget* row(const std::string& identity) const;
    bool isFilteringKeys() const { return filtering_; }

    // The confirmations, replaceable by tests: true confirms.
    std::function<bool(const QString& title, const QString& message)> confirm;
    // Opens the metadata sheet for the identity; replaceable by tests.
    std::function<void(const std::string& identity)> openSheet;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void toggleDemo();
    void refreshRows();
    void refreshBlocked();
    void updateThumbnails();
    void presentSheet(const std::string& identity);

    CamerasCardModel model_;
    DemoSource& demo_;
    std::shared_ptr<CameraReceiver> demoReceiver_;
    MainQueue& queue_;
    std::unique_ptr<CoalescedRefresh> refresh_;
    Subscription thumbnailChanges_;
    bool filtering_ = false;

    QLabel* count_ = nullptr;
    QLabel* scanNotice_ = nullptr;
    QPushButton* selectionButton_ = nullptr;
    QPushButton* demoButton_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    std::map<std::string, CameraRowWidget*> rows_;
    // The bitmap each row shows, so that a batch converts only the new ones.
    std::map<std::string, std::shared_ptr<const Bitmap>> shownThumbnails_;
    QWidget* empty_ = nullptr;
    QPushButton* pairButton_ = nullptr;
    QPushButton* tryDemoButton_ = nullptr;
    QWidget* blocked_ = nullptr;
    QPushButton* blockedToggle_ = nullptr;
    QPushButton* readmitAll_ = nullptr;
    QWidget* blockedScroll_ = nullptr;
    QVBoxLayout* blockedList_ = nullptr;
};

}  // namespace lumetra
