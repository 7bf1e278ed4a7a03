#pragma once

#include "Media/MediaItem.h"
#include "Platform/Image/Color.h"
#include "Platform/Runtime/Signal.h"

#include <QFileDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QHBoxLayout;
class QLabel;
class QMenu;
class QToolButton;
class QVBoxLayout;

namespace lumetra {

class CappedScrollArea;
class FlowLayout;
class FolderChip;
class MediaStore;
class SearchField;
class StylePipeline;
class SymbolView;
class TunablePopover;
class Visualizer;

// One file of the media section: its kind symbol (a check while on), name, kind and folder; a
// click switches its visualizer; a configure button while the pipeline holds the file's
// visualizer with parameters; a context menu. Main thread.
class MediaRow final : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onToggle;
        std::function<void()> onRename;
        std::function<void()> onReveal;
        std::function<void()> onRemove;
        std::function<void(const std::optional<std::string>&)> onMove;
    };
    MediaRow(MediaItem item, Color accent, TunablePopover& popover, Actions actions,
             QWidget* parent = nullptr);

    const MediaItem& item() const { return item_; }
    const std::string& stableID() const { return stableID_; }
    bool isActive() const { return active_; }
    // The row's state: on or off, and the visualizer the configure button opens (none hides it).
    void present(bool active, std::shared_ptr<Visualizer> configurable);
    QToolButton* configureButton() const { return configure_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* folderLabel() const { return folder_; }
    SymbolView* symbol() const { return symbol_; }
    // The context menu as it opens now, owned by the row; folderPaths are the store's.
    QMenu* contextMenu(const std::vector<std::string>& folderPaths);
    std::function<std::vector<std::string>()> folderPaths;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    MediaItem item_;
    std::string stableID_;
    Color accent_;
    TunablePopover& popover_;
    Actions actions_;
    bool active_ = false;
    bool presented_ = false;
    std::shared_ptr<Visualizer> configurable_;
    SymbolView* symbol_;
    QLabel* name_;
    QLabel* folder_ = nullptr;
    QToolButton* configure_ = nullptr;
    QPointer<QMenu> menu_;
};

// The dashed zone that takes files dragged in (text/uri-list of local file: URLs); it lights up
// while a drag hovers. Main thread.
class MediaDropZone final : public QWidget {
    Q_OBJECT
public:
    MediaDropZone(Color accent, std::function<void(const std::vector<std::string>&)> onDrop,
                  QWidget* parent = nullptr);
    bool isDropTarget() const { return targeted_; }
    void setDropTarget(bool targeted);
    void setCaption(const QString& caption);
    QLabel* title() const { return title_; }
    QLabel* caption() const { return caption_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    Color accent_;
    std::function<void(const std::vector<std::string>&)> onDrop_;
    bool targeted_ = false;
    SymbolView* symbol_;
    QLabel* title_;
    QLabel* caption_;
};

// The media section of the library card: folder chips, the drop zone, ADD FILES, re-scan and
// the counts, search, and a list of rows up to 360 high. The owner calls refresh() after the
// store or the pipeline changed; rows are rebuilt only when the listed files change. Main
// thread.
class MediaLibrarySection final : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const MediaItem&)> onRename;
        std::function<void()> onNewFolder;
        std::function<void(const MediaItem&)> onReveal;
    };
    MediaLibrarySection(MediaStore& media, StylePipeline& pipeline, Color accent,
                        TunablePopover& popover, Actions actions, QWidget* parent = nullptr);

    void refresh();
    // The dropped URIs (file: URLs); only local files of a supported kind are imported, into the
    // folder chosen at this moment.
    void drop(const std::vector<std::string>& uris);
    // ADD FILES: a non-modal file dialog; its files go to the folder chosen now.
    void presentOpenPanel();
    QFileDialog* openPanel() const { return openPanel_; }

    MediaDropZone* dropZone() const { return dropZone_; }
    SearchField* search() const { return search_; }
    QLabel* countsLabel() const { return counts_; }
    QWidget* addFilesButton() const { return addFiles_; }
    QToolButton* rescanButton() const { return rescan_; }
    std::vector<FolderChip*> folderChips() const;
    std::vector<MediaRow*> rows() const { return rows_; }
    MediaRow* row(const std::string& relativePath) const;
    // The pill shown in place of rows, else null.
    QWidget* emptyPill() const { return empty_; }
    // How many times the list of rows was built (tests, benchmark).
    int listBuilds() const { return listBuilds_; }

private:
    void rebuildChips();
    void rebuildList(const std::vector<MediaItem>& items);
    void toggle(const MediaItem& item);

    MediaStore& media_;
    StylePipeline& pipeline_;
    Color accent_;
    TunablePopover& popover_;
    Actions actions_;
    QWidget* chips_;
    FlowLayout* chipLayout_;
    std::vector<std::string> chipSignature_;
    MediaDropZone* dropZone_;
    QWidget* addFiles_;
    QToolButton* rescan_;
    QLabel* counts_;
    SearchField* search_;
    CappedScrollArea* list_;
    QVBoxLayout* listLayout_;
    std::vector<MediaRow*> rows_;
    QWidget* empty_ = nullptr;
    std::optional<std::vector<std::string>> listSignature_;
    int listBuilds_ = 0;
    QPointer<QFileDialog> openPanel_;
};

}  // namespace lumetra
