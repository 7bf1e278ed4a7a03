/*
 * Builds the media library panel and keeps it in step with the media store and the live pipeline.
 * refresh() is the centre: it reads both again, rebuilds the chips or the rows only when a
 * signature of their content has changed, and then gives the existing rows their live state.
 * Clicks, menu entries, drops and chosen files go to the store, the pipeline or the caller's
 * callbacks rather than altering the widgets directly, so their effect on chips and rows shows
 * once refresh() runs. The search field calls it on each change of text.
 */
#include "UI/Library/Qt/MediaLibrarySection.h"

#include "Library/MediaStore.h"
#include "LiveStack/StylePipeline.h"
#include "UI/Controls/ConfiguredLook.h"
#include "UI/Controls/Qt/BrowserParts.h"
#include "UI/Controls/Qt/ControlsPaint.h"
#include "UI/Controls/Qt/TunablePopover.h"
#include "UI/Header/Qt/ShowIcons.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Qt/FlowLayout.h"
#include "UI/Kit/Qt/OnScreenPopup.h"
#include "UI/Kit/Theme.h"
#include "UI/Library/MediaFolderChipLooks.h"
#include "UI/Library/MediaLibraryModel.h"
#include "UI/Library/PipelineDisplayName.h"
#include "UI/Library/Qt/CompactLibraries.h"
#include "UI/Library/Qt/MediaFolderChips.h"
#include "Visualizers/Visualizer.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace lumetra {

using namespace ControlsPaint;
namespace Model = MediaLibraryModel;

namespace {

// ADD FILES: the plus and the title in onAccent on an accent capsule.
class AddFilesButton final : public QAbstractButton {
public:
    AddFilesButton(Color accent, QWidget* parent) : QAbstractButton(parent), accent_(accent) {
        setObjectName("addFilesButton");
        setText(qstring(Model::addFilesTitle));
        setFont(face(10, QFont::Black, 1.1));
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        // Left inset 10, plus sign 10, gap 6, the title, right inset 10: a title 60 wide gives 96.
        // paintEvent() uses the same numbers.
        return {int(std::ceil(10 + 10 + 6 + metrics.horizontalAdvance(text()) + 10)),
                int(std::ceil(metrics.height() + 12))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        capsule(painter, rect(), accent_, std::nullopt);
        if (isDown()) {
            // Set once the capsule is painted, so a press fades only the plus and the title.
            painter.setOpacity(0.6);
        }
        const double middle = height() / 2.0;
        ShowIcons::draw(painter, "plus", QRectF(10, middle - 5, 10, 10), toQColor(Theme::onAccent));
        painter.setFont(font());
        painter.setPen(toQColor(Theme::onAccent));
        // The title starts at 26, which is the inset of 10, the plus of 10 and the gap of 6.
        painter.drawText(QRectF(26, 0, width() - 26, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         text());
    }

private:
    Color accent_;
};

// The name filter of ADD FILES: every pattern of the offered types, in both cases, so that
// IMG_0001.JPG is offered as well as a.jpg.
QString addFilesFilter() {
    QStringList patterns;
    const QMimeDatabase database;
    for (std::string_view name : Model::addFilesMimeTypes) {
        const QMimeType type = database.mimeTypeForName(qstring(name));
        for (const QString& glob : type.globPatterns()) {
            // "*.jpg" adds "*.jpg" and "*.JPG". The check below drops repeats, which arise when
            // two types share a pattern or when a pattern has no letters to change.
            for (const QString& pattern : {glob.toLower(), glob.toUpper()}) {
                if (!patterns.contains(pattern)) {
                    patterns << pattern;
                }
            }
        }
    }
    // Qt reads the patterns between the brackets as a list separated by spaces, as in "Media
    // (*.jpg *.JPG)".
    return QString("Media (%1)").arg(patterns.join(' '));
}

}  // namespace

// The ID is read from item_ because the parameter has already been moved out. Members are
// initialised in the order of their declaration, so item_ has to be declared before stableID_.
MediaRow::MediaRow(MediaItem item, Color accent, TunablePopover& popover, Actions actions,
                   QWidget* parent)
    : QWidget(parent),
      item_(std::move(item)),
      stableID_(item_.stableID()),
      accent_(accent),
      popover_(popover),
      actions_(std::move(actions)) {
    setObjectName("mediaRow");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(9, 7, 9, 7);
    row->setSpacing(8);
    auto* main = new QWidget(this);
    // Clicks on the symbol and the texts fall through to the row, whose mouseReleaseEvent()
    // toggles it. The configure button sits outside this widget and so keeps its own clicks.
    main->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* label = new QHBoxLayout(main);
    label->setContentsMargins(0, 0, 0, 0);
    label->setSpacing(9);
    // Starts with the inactive symbol and tint; present() sets the real ones.
    symbol_ = new SymbolView(std::string(Model::kindSymbol(item_.kind, false)), 13, Theme::textDim);
    symbol_->setFixedWidth(16);
    label->addWidget(symbol_);
    auto* texts = new QVBoxLayout();
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(1);
    name_ = plainLabel(qstring(item_.displayName()), face(12, QFont::Medium), Theme::text);
    name_->setObjectName("mediaName");
    texts->addWidget(name_);
    auto* badges = new QHBoxLayout();
    badges->setContentsMargins(0, 0, 0, 0);
    badges->setSpacing(6);
    auto* kind = plainLabel(qstring(Model::kindLabel(item_.kind)), face(8, QFont::Black, 0.9),
                            Theme::textFaint);
    kind->setObjectName("mediaKind");
    badges->addWidget(kind);
    // An item with no folder text gets no label, leaving the kind alone on the line.
    if (const std::string folder = Model::folderText(item_); !folder.empty()) {
        folder_ = plainLabel(qstring(folder), face(8, QFont::DemiBold, 0.7), Theme::textFaint);
        folder_->setObjectName("mediaFolder");
        badges->addWidget(folder_);
    }
    badges->addStretch(1);
    texts->addLayout(badges);
    label->addLayout(texts, 1);
    row->addWidget(main, 1);
    setCursor(Qt::PointingHandCursor);
}

// Brings the row to the given live state; a null configurable means no configure button. Repeated
// calls with the same state cost nothing, so refresh() can call it for every row each time.
void MediaRow::present(bool active, std::shared_ptr<Visualizer> configurable) {
    // presented_ lets the first call through even if its arguments equal the members' starting
    // values. Visualizers are compared by pointer, so a change inside the same object does not
    // count as new state.
    if (presented_ && active == active_ && configurable == configurable_) {
        return;
    }
    presented_ = true;
    active_ = active;
    configurable_ = std::move(configurable);
    symbol_->setSymbol(std::string(Model::kindSymbol(item_.kind, active_)));
    symbol_->setTint(active_ ? accent_ : Theme::textDim);
    name_->setFont(face(12, active_ ? QFont::Bold : QFont::Medium));
    // The button's colours follow the state: it is made anew.
    if (configure_ != nullptr) {
        // Deletion waits for the event loop, so the old button is hidden first: a hidden widget
        // takes no room in the layout and does not show beside its replacement.
        configure_->hide();
        configure_->deleteLater();
        configure_ = nullptr;
    }
    if (configurable_) {
        configure_ = capsuleSymbolButton(
            "slider.horizontal.3", active_ ? Theme::onAccent : Theme::textDim,
            active_ ? accent_ : Theme::surfaceHi,
            QString("Configure ") + qstring(PipelineDisplayName::name(*configurable_)), this);
        configure_->setObjectName("configureButton");
        layout()->addWidget(configure_);
        // The click handler keeps its own copy of the ID, so it does not depend on configurable_
        // staying the same.
        const std::string id(configurable_->id());
        // Registered again for each new button, since the one anchored before is on its way to
        // deletion.
        popover_.setAnchor(id, configurable_, configure_);
        connect(configure_, &QToolButton::clicked, this,
                [this, id] { popover_.configured().set(id); });
    }
    update();
}

void MediaRow::mouseReleaseEvent(QMouseEvent* event) {
    // Acts on release and only inside the row, so pressing and then dragging off cancels the
    // toggle. Other buttons go to the base class.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        actions_.onToggle();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// Builds the menu for the row's current state and returns it without showing it;
// contextMenuEvent() does that. The entries are a snapshot, so later changes to the folders do not
// reach an open menu.
QMenu* MediaRow::contextMenu(const std::vector<std::string>& paths) {
    // An earlier menu is closed before the next is built, so a row does not keep two open.
    if (menu_) {
        menu_->close();
        menu_->deleteLater();
    }
    const auto entries = Model::rowMenu(item_, active_, paths);
    auto* menu = new QMenu(this);
    menu->setObjectName("mediaRowMenu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Titles are set as plain text: a folder name shows as it is (and "&" is no shortcut).
    auto plain = [](const std::string& text) { return qstring(text).replace("&", "&&"); };
    // A toggle title holding "R&B" is handed to Qt as "R&&B" and drawn as "R&B".
    menu->addAction(plain(entries.toggleTitle), this, [this] { actions_.onToggle(); });
    menu->addAction(qstring(Model::renameTitle), this, [this] { actions_.onRename(); });
    menu->addAction(qstring(Model::revealTitle), this, [this] { actions_.onReveal(); });
    // The submenu appears only when there is somewhere to move the item to.
    if (!entries.moveTargets.empty()) {
        QMenu* move = menu->addMenu(qstring(Model::moveToTitle));
        move->setObjectName("moveToMenu");
        for (const auto& target : entries.moveTargets) {
            // The folder is copied into the handler because entries is gone by the time the action
            // is chosen.
            move->addAction(plain(target.title), this,
                            [this, folder = target.folder] { actions_.onMove(folder); });
        }
    }
    menu->addSeparator();
    addDestructiveAction(*menu, qstring(Model::removeTitle), [this] { actions_.onRemove(); });
    menu_ = menu;
    return menu;
}

void MediaRow::contextMenuEvent(QContextMenuEvent* event) {
    // The folders are fetched at each opening, so the move targets are current; without a provider
    // the list is empty.
    OnScreenPopup::popUp(*contextMenu(folderPaths ? folderPaths() : std::vector<std::string>{}),
                         event->globalPos());
}

void MediaRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (active_) {
        capsule(painter, rect(), withOpacity(accent_, 0.16f), withOpacity(accent_, 0.45f), 6);
    } else {
        capsule(painter, rect(), withOpacity(Theme::surface, 0.35f), Theme::border, 6);
    }
}

MediaDropZone::MediaDropZone(Color accent,
                             std::function<void(const std::vector<std::string>&)> onDrop,
                             QWidget* parent)
    : QWidget(parent), accent_(accent), onDrop_(std::move(onDrop)) {
    setObjectName("mediaDropZone");
    // Without this the widget receives no drag or drop events.
    setAcceptDrops(true);
    setFixedHeight(56);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(10);
    symbol_ = new SymbolView("square.and.arrow.down.on.square", 14, Theme::textDim, this);
    row->addWidget(symbol_);
    auto* texts = new QVBoxLayout();
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    title_ = plainLabel(qstring(Model::dropTitle), face(11, QFont::Black, 1.2), Theme::text);
    title_->setObjectName("dropTitle");
    // Empty until the section's refresh() supplies the text through setCaption().
    caption_ = plainLabel("", face(9, QFont::DemiBold, 0.8), Theme::textFaint);
    caption_->setObjectName("dropCaption");
    texts->addWidget(title_);
    texts->addWidget(caption_);
    row->addLayout(texts);
    row->addStretch(1);
}

void MediaDropZone::setDropTarget(bool targeted) {
    // Nothing is recoloured or repainted when the state is unchanged.
    if (targeted == targeted_) {
        return;
    }
    targeted_ = targeted;
    symbol_->setTint(targeted_ ? accent_ : Theme::textDim);
    title_->setText(qstring(targeted_ ? Model::dropTargetedTitle : Model::dropTitle));
    setLabelColour(*title_, targeted_ ? accent_ : Theme::text);
    update();
}

void MediaDropZone::setCaption(const QString& caption) {
    if (caption_->text() != caption) {
        caption_->setText(caption);
    }
}

void MediaDropZone::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double line = targeted_ ? 2 : 1;
    // The path moves in by half the line so that the whole stroke stays inside the widget: a line
    // of 2 moves it by 1, a line of 1 by 0.5.
    const QRectF bounds = QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
    QPainterPath path;
    path.addRoundedRect(bounds, 8, 8);
    painter.fillPath(
        path, toQColor(targeted_ ? withOpacity(accent_, 0.1f) : withOpacity(Theme::surface, 0.4f)));
    QPen pen(toQColor(targeted_ ? accent_ : Theme::border), line);
    // Dash lengths count in pen widths, so dividing by the line keeps them at 5 on and 4 off in
    // pixels. At width 2 the pattern is 2.5 and 2, which is again 5 and 4.
    pen.setDashPattern({5 / line, 4 / line});
    // Qt's default square cap would lengthen each dash by half the line at both ends; at width 2
    // that would shrink the gap of 4 to 2.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.drawPath(path);
}

void MediaDropZone::dragEnterEvent(QDragEnterEvent* event) {
    // Any URL is enough to light the zone up; which files count is decided after the drop, in the
    // section's drop().
    if (event->mimeData()->hasUrls()) {
        setDropTarget(true);
        event->acceptProposedAction();
        return;
    }
    event->ignore();
}

void MediaDropZone::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void MediaDropZone::dragLeaveEvent(QDragLeaveEvent*) {
    setDropTarget(false);
}

void MediaDropZone::dropEvent(QDropEvent* event) {
    // Qt sends no leave event after a drop, so the highlight has to be cleared here.
    setDropTarget(false);
    std::vector<std::string> uris;
    for (const QUrl& url : event->mimeData()->urls()) {
        uris.push_back(url.toString(QUrl::FullyEncoded).toStdString());
    }
    // Always accepted, even when nothing in it is imported.
    event->acceptProposedAction();
    onDrop_(uris);
}

MediaLibrarySection::MediaLibrarySection(MediaStore& media, StylePipeline& pipeline, Color accent,
                                         TunablePopover& popover, Actions actions, QWidget* parent)
    : QWidget(parent),
      media_(media),
      pipeline_(pipeline),
      accent_(accent),
      popover_(popover),
      actions_(std::move(actions)) {
    setObjectName("mediaLibrarySection");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    chips_ = new QWidget(this);
    chips_->setObjectName("folderPicker");
    chipLayout_ = new FlowLayout(chips_, 6);
    chipLayout_->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(chips_);
    dropZone_ = new MediaDropZone(
        accent_, [this](const std::vector<std::string>& uris) { drop(uris); }, this);
    layout->addWidget(dropZone_);
    auto* actionRow = new QHBoxLayout();
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(8);
    auto* addFiles = new AddFilesButton(accent_, this);
    connect(addFiles, &QAbstractButton::clicked, this, [this] { presentOpenPanel(); });
    addFiles_ = addFiles;
    actionRow->addWidget(addFiles_);
    rescan_ = capsuleSymbolButton("arrow.clockwise", Theme::textDim, Theme::surfaceHi,
                                  qstring(Model::rescanHelp), this);
    rescan_->setObjectName("rescanButton");
    // This rescans the store; it is not the section's own refresh().
    connect(rescan_, &QToolButton::clicked, this, [this] { media_.refresh(); });
    actionRow->addWidget(rescan_);
    actionRow->addStretch(1);
    counts_ = plainLabel("", face(9, QFont::Black, 1.1), Theme::textFaint);
    counts_->setObjectName("mediaCounts");
    actionRow->addWidget(counts_);
    layout->addLayout(actionRow);
    search_ = new SearchField(qstring(Model::searchPlaceholder), accent_, this);
    // Each edit filters the list again, and the signature check in refresh() spares the rows when
    // the matches stay the same.
    search_->onChanged = [this](const QString&) { refresh(); };
    layout->addWidget(search_);
    auto* content = new QWidget();
    content->setObjectName("mediaList");
    listLayout_ = new QVBoxLayout(content);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(6);
    list_ = new CappedScrollArea(content);
    layout->addWidget(list_);
    // Comes last because refresh() uses the chips, drop zone, counts, search field and list made
    // above.
    refresh();
}

std::vector<FolderChip*> MediaLibrarySection::folderChips() const {
    // Collected from the layout, so the order is that on screen: ALL, ROOT, then the folders. The
    // cast leaves out the new-folder chip. The pointers hold only until the chips are next
    // rebuilt.
    std::vector<FolderChip*> chips;
    for (int i = 0; i < chipLayout_->count(); ++i) {
        if (auto* chip = qobject_cast<FolderChip*>(chipLayout_->itemAt(i)->widget())) {
            chips.push_back(chip);
        }
    }
    return chips;
}

MediaRow* MediaLibrarySection::row(const std::string& relativePath) const {
    // Finds only rows now in the list; an item hidden by the folder or the search gives nullptr.
    for (auto* row : rows_) {
        if (row->item().relativePath == relativePath) {
            return row;
        }
    }
    return nullptr;
}

void MediaLibrarySection::refresh() {
    rebuildChips();
    const auto& current = media_.currentFolder();
    dropZone_->setCaption(qstring(Model::dropZoneCaption(media_.importState(), current)));
    counts_->setText(
        qstring(Model::countsText(media_.items().size(), media_.folderPaths().size())));
    const auto items = Model::filteredItems(media_.visibleItems(), search_->text().toStdString());
    // The signature is the ordered list of paths. A renamed, moved, added or reordered item
    // changes it and rebuilds the list, while a change in the enabled set does not and is left to
    // present().
    std::vector<std::string> signature;
    signature.reserve(items.size() + 2);
    for (const auto& item : items) {
        signature.push_back(item.relativePath);
    }
    if (items.empty()) {
        // With no rows, the label stands in for them, so the pill is rebuilt when the reason for
        // the empty list changes, such as a library with files but no match.
        signature.push_back(Model::emptyListLabel(!media_.items().empty(), current));
    }
    if (signature != listSignature_) {
        listSignature_ = std::move(signature);
        rebuildList(items);
    }
    // The rows that exist follow the live stack.
    if (!rows_.empty()) {
        // Looked up once for all rows, and skipped when there are none.
        const auto configurable = Model::configurableVisualizers(pipeline_);
        const auto& enabled = pipeline_.enabledVisualizerIDs();
        for (auto* row : rows_) {
            const auto found = configurable.find(row->stableID());
            // A row whose ID is not among the configurable visualizers gets a null pointer and so
            // no configure button.
            row->present(enabled.contains(row->stableID()),
                         found == configurable.end() ? nullptr : found->second);
        }
    }
    // Runs after the rows are rebuilt and presented, as a new font or button can change their
    // height.
    list_->fitContent();
}

void MediaLibrarySection::rebuildChips() {
    const auto& current = media_.currentFolder();
    const auto folders = media_.folderPaths();
    // The first entry tells the three choices apart: "*" for all files, "=" for the root and
    // "=Clips" for a folder named Clips. The rest are the counts and folder names the chips show.
    std::vector<std::string> signature{current ? "=" + *current : "*",
                                       std::to_string(media_.items().size()),
                                       std::to_string(media_.itemCount(std::string()))};
    for (const auto& folder : folders) {
        signature.push_back(folder);
        signature.push_back(std::to_string(media_.itemCount(folder)));
    }
    // Equal signatures mean equal chips, so the existing ones stay, including one being pressed.
    if (signature == chipSignature_) {
        return;
    }
    chipSignature_ = std::move(signature);
    clearLayout(*chipLayout_);
    auto add = [this](QWidget* chip) {
        chipLayout_->addWidget(chip);
        // Shown at once rather than on a later pass of the event loop, since a hidden chip is left
        // out of the layout.
        chip->show();
    };
    // No current folder means all files, an empty string means the root and any other value a
    // folder, so at most one of these two chips is selected.
    add(new FolderChip("ALL", (long long)media_.items().size(), !current, accent_,
                       [this] { media_.setCurrentFolder(std::nullopt); }));
    add(new FolderChip("ROOT", (long long)media_.itemCount(std::string()),
                       current && current->empty(), accent_,
                       [this] { media_.setCurrentFolder(std::string()); }));
    for (const auto& folder : folders) {
        // Comparing the optional with a string is false when no folder is chosen. The handler
        // copies the name because the list of folders is local.
        add(new FolderChip(Model::folderHeaderLabel(folder), (long long)media_.itemCount(folder),
                           current == folder, accent_,
                           [this, folder] { media_.setCurrentFolder(folder); }));
    }
    add(new NewFolderChip(accent_, [this] { actions_.onNewFolder(); }));
}

void MediaLibrarySection::rebuildList(const std::vector<MediaItem>& items) {
    ++listBuilds_;
    clearLayout(*listLayout_);
    // rows_ and empty_ point at widgets of the old list, so both are reset together with the
    // layout.
    rows_.clear();
    empty_ = nullptr;
    if (items.empty()) {
        empty_ = new EmptyStatePill(
            Model::emptyListLabel(!media_.items().empty(), media_.currentFolder()));
        listLayout_->addWidget(empty_, 0, Qt::AlignLeft);
        empty_->show();
        // rows_ stays empty here, which makes refresh() skip the live state.
        return;
    }
    rows_.reserve(items.size());
    for (const auto& item : items) {
        MediaRow::Actions actions;
        // Every handler holds its own copy of the item, because the list passed in does not
        // outlive the refresh. Removing and moving go straight to the store, while renaming and
        // revealing go to the section's callbacks.
        actions.onToggle = [this, item] { toggle(item); };
        actions.onRename = [this, item] { actions_.onRename(item); };
        actions.onReveal = [this, item] { actions_.onReveal(item); };
        actions.onRemove = [this, item] { media_.remove(item); };
        actions.onMove = [this, item](const std::optional<std::string>& folder) {
            media_.move(item, folder);
        };
        // Made without a parent; adding it to the layout gives it the list's content widget as its
        // parent.
        auto* row = new MediaRow(item, accent_, popover_, std::move(actions));
        row->folderPaths = [this] { return media_.folderPaths(); };
        listLayout_->addWidget(row);
        // Shown now, so that the list's height counts it at once.
        row->show();
        rows_.push_back(row);
    }
}

void MediaLibrarySection::toggle(const MediaItem& item) {
    // The enabled set at the moment of the click, not the row as it was drawn.
    const std::string id = item.stableID();
    // Two quick clicks therefore switch the item on and off again even if the row has not been
    // presented in between.
    pipeline_.setVisualizerEnabled(id, !pipeline_.enabledVisualizerIDs().contains(id));
}

void MediaLibrarySection::drop(const std::vector<std::string>& uris) {
    const auto target = Model::dropTargetFolder(media_.currentFolder());
    std::vector<std::filesystem::path> files;
    for (const auto& uri : uris) {
        const QUrl url(qstring(uri));
        if (url.isLocalFile()) {
            files.emplace_back(url.toLocalFile().toStdString());
        }
    }
    files = Model::droppedMediaFiles(files);
    // Nothing left after filtering means no import is started.
    if (!files.empty()) {
        media_.importFiles(std::move(files), target);
    }
}

void MediaLibrarySection::presentOpenPanel() {
    // The target is the folder chosen when the dialog opens.
    const auto target = Model::dropTargetFolder(media_.currentFolder());
    auto* dialog = new QFileDialog(this);
    dialog->setObjectName("addFilesDialog");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Several existing files can be chosen in one go.
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(addFilesFilter());
    // The rest of the window stays usable while the dialog is open, so the current folder may
    // change; the handler below therefore keeps its own copy of the target.
    dialog->setWindowModality(Qt::NonModal);
    connect(dialog, &QFileDialog::filesSelected, this, [this, target](const QStringList& chosen) {
        std::vector<std::filesystem::path> files;
        for (const QString& file : chosen) {
            files.emplace_back(file.toStdString());
        }
        if (!files.empty()) {
            media_.importFiles(std::move(files), target);
        }
    });
    openPanel_ = dialog;
    dialog->show();
}

}  // namespace lumetra
