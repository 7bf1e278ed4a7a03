/*
 * Lists the cameras in a card with header tools, an empty state and the blocked identities. Source
 * and demo changes reach refresh() through refresh_; it updates model_ first, then the header, the
 * camera rows and the blocked list. Rows are kept by identity in rows_ and reused, and their
 * callbacks go back to model_ or its source. Thumbnails have their own signal and bypass the full
 * refresh. While shown, the card also filters the application's key presses and lets model_ decide
 * on them.
 */
#include "UI/Cameras/Qt/CamerasCard.h"

#include "CameraBookkeeping/CameraReceiver.h"
#include "CameraBookkeeping/CameraThumbnailStore.h"
#include "Diagnostics/PublishCounter.h"
#include "Media/DemoSource.h"
#include "UI/Cameras/BlockedCameraList.h"
#include "UI/Cameras/Qt/CameraMetadataSheet.h"
#include "UI/Cameras/Qt/CameraRowWidget.h"
#include "UI/Header/Qt/ShowIcons.h"
#include "UI/Kit/CoalescedRefresh.h"
#include "UI/Kit/Qt/CardStyle.h"
#include "UI/Kit/Qt/ConfirmAlert.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Qt/ProbeAnchor.h"
#include "UI/Kit/Qt/SectionLabel.h"
#include "UI/Kit/Theme.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QContextMenuEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>

namespace lumetra {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// The header's capsule buttons: as wide as their text or symbol, so that the row fits the
// narrowest column.
QString headerCapsuleStyle(Color fillColour = Theme::surfaceHi, Color contentColour = Theme::text,
                           Color borderColour = Theme::borderStrong) {
    // The colours are written with their alpha, so translucent theme colours stay translucent in
    // the style sheet. The disabled text colour is fixed, whatever the caller passes.
    const QColor fill = toQColor(fillColour);
    const QColor content = toQColor(contentColour);
    const QColor border = toQColor(borderColour);
    return QString(
               "QPushButton { background: %1; color: %2; border: 1px solid %3; "
               "border-radius: 14px; padding: 0 10px; font-weight: 600; } "
               "QPushButton:disabled { color: %4; }")
        .arg(fill.name(QColor::HexArgb), content.name(QColor::HexArgb),
             border.name(QColor::HexArgb), toQColor(Theme::textFaint).name(QColor::HexArgb));
}

// The fixed height of 28 is twice the style's 14 px corner radius, which makes the ends full half
// circles. Change the two together.
QPushButton* toolButton(const QString& text, const QString& help, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setToolTip(help);
    button->setAccessibleName(help);
    button->setFixedHeight(28);
    button->setStyleSheet(headerCapsuleStyle());
    return button;
}

// A capsule with one of the kit's symbols; its help is its name and tooltip.
QPushButton* symbolButton(std::string_view symbol, const QString& help, QWidget* parent) {
    auto* button = toolButton({}, help, parent);
    constexpr int side = 14;
    // Drawn at the screen's pixel density to stay sharp: at a ratio of 2 the 14 px symbol gets a
    // 28 px pixmap.
    const qreal scale = parent != nullptr ? parent->devicePixelRatioF() : 1.0;
    QIcon icon;
    for (const bool enabled : {true, false}) {
        QPixmap pixmap(QSize(side, side) * scale);
        // With the ratio set, the painter works in logical units, so the symbol is drawn into 14 x
        // 14 at any density.
        pixmap.setDevicePixelRatio(scale);
        // A new pixmap has undefined contents, so it is cleared before drawing.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        ShowIcons::draw(painter, symbol, QRectF(0, 0, side, side),
                        toQColor(enabled ? Theme::text : Theme::textFaint));
        // Painting has to end before the pixmap is handed to the icon.
        painter.end();
        // Supplying the disabled picture keeps the theme's faint colour; otherwise Qt would derive
        // a greyed one from the normal picture.
        icon.addPixmap(pixmap, enabled ? QIcon::Normal : QIcon::Disabled);
    }
    button->setIcon(icon);
    button->setIconSize(QSize(side, side));
    button->setFixedWidth(40);
    return button;
}

// A blocked identity: struck through; its context menu re-admits it.
class BlockedCameraRow final : public QLabel {
public:
    BlockedCameraRow(const std::string& identity, std::function<void()> onReadmit, QWidget* parent)
        : QLabel(parent), onReadmit_(std::move(onReadmit)) {
        // Set before the text, so that an identity containing markup is shown as it is.
        setTextFormat(Qt::PlainText);
        setText(q(identity));
        QFont font = this->font();
        font.setStrikeOut(true);
        font.setPointSizeF(11);
        setFont(font);
        setContentsMargins(10, 4, 10, 4);
        setToolTip("Blocked — right-click to re-admit");
    }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override {
        QMenu menu(this);
        auto* readmit = menu.addAction("Re-admit");
        // exec blocks until the menu closes and returns null when it is dismissed, which leaves
        // the camera blocked.
        if (menu.exec(event->globalPos()) == readmit) {
            // Re-admitting rebuilds the list, this row with it: run a copy.
            const auto onReadmit = onReadmit_;
            onReadmit();
        }
    }

private:
    std::function<void()> onReadmit_;
};

// Tells whether a widget takes typed text. qobject_cast gives null for null, so having no focus
// widget counts as no text input.
bool isTextInput(const QWidget* widget) {
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget);
}

}  // namespace

// Builds the fixed parts of the card, wires them up and fills them with a first refresh. Texts and
// visibility that depend on state are left to refresh(); camera rows are created in refreshRows().
CamerasCard::CamerasCard(CameraPanelSource& source, DemoSource& demo,
                         std::shared_ptr<CameraReceiver> demoReceiver, MainQueue& queue,
                         QWidget* parent)
    : QWidget(parent),
      model_(source),
      demo_(demo),
      demoReceiver_(std::move(demoReceiver)),
      queue_(queue) {
    setObjectName("cameras.card");
    auto* column = CardStyle::fillCard(this);
    // CardStyle hands back the layout; the widget it sits on becomes the parent of the card's
    // contents.
    auto* card = column->parentWidget();

    // The title, the count and the tools on one line; the selection's button, when there is
    // one, on a line of its own under them (both do not fit the narrowest column).
    auto* header = new QHBoxLayout;
    header->setSpacing(4);
    header->addWidget(new SectionLabel("Cameras", card));
    count_ = new QLabel(card);
    count_->setObjectName("cameras.count");
    count_->setToolTip("Online cameras out of paired cameras");
    header->addWidget(count_);
    header->addStretch(1);
    auto* selectionRow = new QHBoxLayout;
    selectionRow->addStretch(1);
    selectionButton_ = toolButton({}, {}, card);
    selectionButton_->setObjectName("cameras.selection");
    connect(selectionButton_, &QPushButton::clicked, this, [this] {
        // One button with two jobs, chosen at click time from the same selectionControl() that
        // refresh() used for its label. Selecting offline cameras needs no question; forgetting
        // goes through confirm.
        if (model_.selectionControl() == CamerasCardModel::SelectionControl::selectOffline) {
            model_.selectOffline();
        } else if (confirm(q(model_.bulkForgetTitle()), q(model_.bulkForgetMessage()))) {
            model_.forgetSelected();
        }
        // Selection lives in model_, so the rows and this button are redrawn here, also when the
        // question was declined.
        refresh();
    });
    selectionRow->addWidget(selectionButton_);
    demoButton_ = toolButton("Demo", {}, card);
    demoButton_->setObjectName("cameras.demo");
    connect(demoButton_, &QPushButton::clicked, this, [this] { toggleDemo(); });
    header->addWidget(demoButton_);
    auto* usb = symbolButton("cable.connector", "Scan for USB cameras", card);
    usb->setObjectName("cameras.scanUSB");
    connect(usb, &QPushButton::clicked, this, [this] {
        model_.scanUSB();
        // Refreshes at once, so that a notice from the scan appears under the header.
        refresh();
    });
    header->addWidget(usb);
    auto* computer = symbolButton("laptopcomputer", "Add this computer's camera", card);
    computer->setObjectName("cameras.scanComputer");
    connect(computer, &QPushButton::clicked, this, [this] {
        model_.scanComputer();
        refresh();
    });
    header->addWidget(computer);
    auto* pair = symbolButton("qrcode", "Pair a camera", card);
    pair->setObjectName("cameras.pairTool");
    // Read once, here and for the button in the empty state; refresh() does not look at it again.
    pair->setEnabled(model_.source().canOpenPairing());
    connect(pair, &QPushButton::clicked, this, [this] { model_.source().openPairing(); });
    header->addWidget(pair);
    column->addLayout(header);
    column->addLayout(selectionRow);
    scanNotice_ = new QLabel(card);
    scanNotice_->setObjectName("cameras.scanNotice");
    scanNotice_->setWordWrap(true);
    scanNotice_->setTextFormat(Qt::PlainText);
    scanNotice_->setStyleSheet(QString("color: %1;").arg(toQColor(Theme::textDim).name()));
    scanNotice_->hide();
    column->addWidget(scanNotice_);

    list_ = new QWidget(card);
    list_->setObjectName("cameras.list");
    list_->setAttribute(Qt::WA_Hover);
    // Lets eventFilter note in model_ whether the pointer is over the list.
    list_->installEventFilter(this);
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(8);
    column->addWidget(list_);

    // Shown in place of the list while there are no rows; refresh() switches between the two.
    empty_ = new QWidget(card);
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->setContentsMargins(0, 0, 0, 0);
    emptyColumn->setSpacing(8);
    pairButton_ = new QPushButton("Pair a camera", empty_);
    ProbeAnchor::mark(pairButton_, "cameras.pair");
    pairButton_->setEnabled(model_.source().canOpenPairing());
    pairButton_->setStyleSheet(
        QString("QPushButton { background: %1; color: %2; border-radius: "
                "14px; padding: 7px 14px; font-weight: bold; }")
            .arg(toQColor(Theme::live).name(), toQColor(Theme::onLive).name()));
    connect(pairButton_, &QPushButton::clicked, this, [this] { model_.source().openPairing(); });
    emptyColumn->addWidget(pairButton_, 0, Qt::AlignLeft);
    tryDemoButton_ = new QPushButton("Try Demo Mode — visuals without a phone", empty_);
    tryDemoButton_->setObjectName("cameras.tryDemo");
    tryDemoButton_->setFlat(true);
    tryDemoButton_->setStyleSheet(
        QString("color: %1; font-weight: 600;").arg(toQColor(Theme::warn).name()));
    connect(tryDemoButton_, &QPushButton::clicked, this, [this] { toggleDemo(); });
    emptyColumn->addWidget(tryDemoButton_, 0, Qt::AlignLeft);
    column->addWidget(empty_);

    blocked_ = new QWidget(card);
    blocked_->setObjectName("cameras.blocked");
    auto* blockedColumn = new QVBoxLayout(blocked_);
    blockedColumn->setContentsMargins(0, 0, 0, 0);
    blockedColumn->setSpacing(4);
    auto* blockedHeader = new QHBoxLayout;
    blockedToggle_ = new QPushButton(blocked_);
    blockedToggle_->setFlat(true);
    blockedToggle_->setObjectName("cameras.blockedToggle");
    // Expanding touches only the blocked section, so the rest of the card is not refreshed.
    connect(blockedToggle_, &QPushButton::clicked, this, [this] {
        model_.blockedExpanded = !model_.blockedExpanded;
        refreshBlocked();
    });
    blockedHeader->addWidget(blockedToggle_);
    blockedHeader->addStretch(1);
    readmitAll_ = new QPushButton("Re-admit all", blocked_);
    readmitAll_->setFlat(true);
    readmitAll_->setObjectName("cameras.readmitAll");
    readmitAll_->setToolTip("Re-admit every blocked camera");
    connect(readmitAll_, &QPushButton::clicked, this, [this] {
        // The count is taken at click time, so title and message speak of the cameras blocked now.
        const auto count = model_.source().blockedIdentities().size();
        if (confirm(q(BlockedCameraList::readmitAllTitle(count)),
                    q(BlockedCameraList::readmitAllMessage(count)))) {
            model_.readmitAll();
        }
        refresh();
    });
    blockedHeader->addWidget(readmitAll_);
    blockedColumn->addLayout(blockedHeader);
    auto* scroll = new QScrollArea(blocked_);
    scroll->setWidgetResizable(true);
    // A long blocked list scrolls beyond 180 px instead of stretching the card.
    scroll->setMaximumHeight(180);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* blockedInner = new QWidget(scroll);
    blockedList_ = new QVBoxLayout(blockedInner);
    blockedList_->setContentsMargins(0, 0, 0, 0);
    blockedList_->setSpacing(4);
    scroll->setWidget(blockedInner);
    blockedScroll_ = scroll;
    blockedColumn->addWidget(scroll);
    column->addWidget(blocked_);

    // Shared by the forget and re-admit questions and told apart by the title alone: one that
    // starts with "Forget" gets a "Forget" button, any other gets "Re-admit all". Rewording a
    // title can therefore change the button. Like openSheet, it is a member that can be replaced.
    confirm = [this](const QString& title, const QString& message) {
        const bool forget = title.startsWith("Forget");
        return confirmAlert(this, title, message, forget ? "Forget" : "Re-admit all", forget);
    };
    openSheet = [this](const std::string& identity) { presentSheet(identity); };

    // The demo is observed as well, because toggleDemo() does not refresh by itself; the button's
    // new look comes from this notification.
    std::vector<ObservableObject*> observed{&model_.source(), &demo_};
    refresh_ = std::make_unique<CoalescedRefresh>(queue_, observed, [this] { refresh(); });
    // New pictures update only the thumbnails and leave texts, selection and blocked list alone.
    if (auto store = model_.source().cameraThumbnails()) {
        thumbnailChanges_ = store->thumbnailsChanged().connect([this] { updateThumbnails(); });
    }
    refresh();
}

CamerasCard::~CamerasCard() {
    // A card destroyed while shown still has its filter on the application. filtering_ tells, so
    // nothing is removed after hideEvent has done it.
    if (filtering_) {
        qApp->removeEventFilter(this);
    }
}

// Looks up without inserting; the null for an unknown identity is what makes refreshRows() create
// a row.
CameraRowWidget* CamerasCard::row(const std::string& identity) const {
    auto found = rows_.find(identity);
    return found == rows_.end() ? nullptr : found->second;
}

// Redraws the whole card from the model. It can be called at any time and as often as needed,
// since each step sets the complete state of its part.
void CamerasCard::refresh() {
    PublishCounter::shared().increment("CamerasCard.body");
    // Comes first, so that the count, the selection control and the rows below are read from a
    // model that knows the current cameras.
    model_.slotsChanged();
    const bool running = demo_.isRunning();
    count_->setText(q(model_.countText()));
    const auto notice = model_.scanNotice();
    scanNotice_->setText(notice ? q(*notice) : QString());
    scanNotice_->setVisible(notice.has_value());
    switch (model_.selectionControl()) {
        case CamerasCardModel::SelectionControl::none:
            selectionButton_->hide();
            break;
        case CamerasCardModel::SelectionControl::forget:
            selectionButton_->setText(q(model_.forgetButtonTitle()));
            selectionButton_->setToolTip(q(model_.forgetButtonHelp()));
            selectionButton_->show();
            break;
        // Label and tooltip are set on each pass because the same button may have offered
        // forgetting before.
        case CamerasCardModel::SelectionControl::selectOffline:
            selectionButton_->setText("Select offline");
            selectionButton_->setToolTip(
                "Select every offline camera. Ctrl-click toggles a row, "
                "Shift-click extends a range.");
            selectionButton_->show();
            break;
    }
    demoButton_->setToolTip(running ? "Stop the demo source"
                                    : "Demo Mode — concert footage, no phone needed");
    demoButton_->setAccessibleName(running ? "Stop demo source" : "Start demo source");
    demoButton_->setStyleSheet(running ? headerCapsuleStyle(Theme::warn, Theme::onLive, Theme::warn)
                                       : headerCapsuleStyle(Theme::surfaceHi, Theme::warn));
    // Has to run before rows_ is tested, as it adds and drops the rows that decide between list
    // and empty state.
    refreshRows();
    const bool none = rows_.empty();
    list_->setVisible(!none);
    empty_->setVisible(none);
    // Sits inside the empty state, so it appears only when there are no cameras and the demo is
    // not running.
    tryDemoButton_->setVisible(!running);
    refreshBlocked();
}

// Matches the widgets to the model's rows by identity: known ones get the new model, new ones are
// created, the rest are dropped. Reuse keeps a row's open popovers and picture. With A, B, C on
// screen and C, A wanted, C moves to the front, A is then already in place, and B is removed.
void CamerasCard::refreshRows() {
    const auto models = model_.rows();
    std::set<std::string> listed;
    int position = 0;
    for (const auto& rowModel : models) {
        // Copied, since the callbacks below keep it long after the row model it came from is gone.
        const std::string identity = rowModel.slot.identity;
        listed.insert(identity);
        CameraRowWidget* widget = row(identity);
        if (!widget) {
            CameraRowWidget::Actions actions;
            actions.onSelectClick = [this, identity](CameraSelectionClick click) {
                // The selection belongs to model_, so the rows are refreshed here; the callbacks
                // that act on the source leave the refresh to its notification.
                model_.handleSelectClick(click, identity);
                refresh();
            };
            actions.onSwitch = [this, identity](CameraTransition transition) {
                model_.switchToCamera(identity, transition);
            };
            actions.onToggleMix = [this, identity] { model_.source().toggleCameraInMix(identity); };
            actions.onTogglePause = [this, identity] {
                model_.source().togglePauseCamera(identity);
            };
            actions.onEdit = [this, identity] {
                // Marks the camera as being edited before the sheet opens; presentSheet() clears
                // the mark on each of its ways out.
                model_.editingIdentity = identity;
                openSheet(identity);
            };
            actions.onSetRole = [this, identity](CameraRoleCoordinator::CameraRole role) {
                model_.source().setCameraRole(role, identity);
            };
            actions.onForget = [this, identity] { model_.source().deleteCamera(identity); };
            // Fixed when the row is created; later models do not replace the controls.
            actions.exposure = model_.source().usbCameraControls();
            widget = new CameraRowWidget(rowModel, std::move(actions), queue_, list_);
            rows_[identity] = widget;
        } else {
            widget->setModel(rowModel);
        }
        // A new widget has index -1 and so is always inserted. A row already in place is left
        // alone, which spares the layout needless work.
        if (listLayout_->indexOf(widget) != position) {
            listLayout_->removeWidget(widget);
            listLayout_->insertWidget(position, widget);
        }
        ++position;
    }
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (!listed.contains(it->first)) {
            // Deleted later because a row's own click handler may have led here through refresh(),
            // with its code still on the stack.
            it->second->deleteLater();
            listLayout_->removeWidget(it->second);
            // Forgetting the shown picture matters if the identity returns: its new widget would
            // otherwise be skipped in updateThumbnails() as up to date and stay blank.
            shownThumbnails_.erase(it->first);
            it = rows_.erase(it);
        } else {
            ++it;
        }
    }
    // Rows created above have no picture yet, and the store's signal would come only with the next
    // change.
    updateThumbnails();
}

void CamerasCard::updateThumbnails() {
    auto store = model_.source().cameraThumbnails();
    if (!store) {
        return;
    }
    for (auto& [identity, widget] : rows_) {
        auto bitmap = store->thumbnail(identity);
        // The index operator creates an empty entry for a new row, which differs from any bitmap
        // and so lets the first picture through.
        auto& shown = shownThumbnails_[identity];
        // A row without a bitmap keeps the picture it has; one whose bitmap has not changed is
        // spared the copying and scaling.
        if (!bitmap || bitmap == shown) {
            continue;
        }
        shown = bitmap;
        // Wraps the bitmap's memory without copying. At 4 bytes per pixel a line of a 320 px wide
        // picture takes 1280 bytes.
        QImage image(bitmap->pixels.data(), bitmap->width, bitmap->height, bitmap->width * 4,
                     QImage::Format_RGBA8888_Premultiplied);
        // The row keeps its image beyond this call, so it gets a deep copy that does not depend on
        // the bitmap's memory.
        widget->setThumbnail(image.copy());
    }
}

// Rebuilds the blocked section from scratch. The whole section hides when nothing is blocked, and
// entries are created only while it is expanded.
void CamerasCard::refreshBlocked() {
    const auto blocked = BlockedCameraList::sorted(model_.source().blockedIdentities());
    blocked_->setVisible(!blocked.empty());
    const bool expanded = model_.blockedExpanded;
    const QString count = q(BlockedCameraList::countLabel(blocked.size()));
    blockedToggle_->setText((expanded ? QStringLiteral("▾ ") : QStringLiteral("▸ ")) + count);
    blockedToggle_->setAccessibleName(count + ", " + (expanded ? "expanded" : "collapsed"));
    blockedToggle_->setToolTip(expanded ? "Hide blocked cameras" : "Show blocked cameras");
    readmitAll_->setVisible(expanded);
    blockedScroll_->setVisible(expanded);
    // Later: a row's own menu may be what changed the list.
    while (auto* item = blockedList_->takeAt(0)) {
        if (auto* row = item->widget()) {
            // Deletion waits for the event loop, so the old entry is hidden now to keep it from
            // showing among the new ones.
            row->hide();
            row->deleteLater();
        }
        // takeAt passes on ownership of the layout item; deleting it does not delete the widget.
        delete item;
    }
    if (!expanded) {
        return;
    }
    for (const auto& identity : blocked) {
        // The callback holds its own copy of the identity. Its refresh() comes back here and
        // replaces the entry that called it. The layout gives the new label its final parent.
        blockedList_->addWidget(new BlockedCameraRow(
            identity,
            [this, identity] {
                model_.readmit(identity);
                refresh();
            },
            blockedScroll_));
    }
}

// Starts or stops the demo and changes nothing on the card itself. The receiver is kept in
// demoReceiver_, so the demo can be started again after a stop.
void CamerasCard::toggleDemo() {
    if (demo_.isRunning()) {
        demo_.stop();
    } else {
        demo_.start(demoReceiver_);
    }
}

// Edits one camera in a modal sheet and applies the outcome to the source. Closing the sheet in
// any way other than saving or forgetting changes nothing.
void CamerasCard::presentSheet(const std::string& identity) {
    auto slot = model_.source().slot(identity);
    // The camera may be gone by the time the sheet is asked for; the editing mark is cleared so
    // that it does not linger.
    if (!slot) {
        model_.editingIdentity.reset();
        return;
    }
    CameraMetadataSheet sheet(*slot, model_.source().allTags(), this);
    const auto result = sheet.exec();
    // Cleared before the result is applied, so a refresh caused by the change no longer sees the
    // camera as being edited.
    model_.editingIdentity.reset();
    if (result == CameraMetadataSheet::saved) {
        model_.source().updateCameraMetadata(identity, sheet.displayName(), sheet.tags());
    } else if (result == CameraMetadataSheet::forgotten) {
        model_.source().deleteCamera(identity);
    }
}

void CamerasCard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (auto store = model_.source().cameraThumbnails()) {
        // Tells the store that its pictures are on screen; hideEvent takes this back.
        store->setVisible(true);
    }
    // Show events can repeat, and the flag keeps installing and removing the filter in step. It
    // sits on the application so that shortcuts work wherever the focus is, and only while the
    // card is shown.
    if (!filtering_) {
        qApp->installEventFilter(this);
        filtering_ = true;
    }
}

void CamerasCard::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (auto store = model_.source().cameraThumbnails()) {
        store->setVisible(false);
    }
    if (filtering_) {
        qApp->removeEventFilter(this);
        filtering_ = false;
    }
}

// Serves two watches: hover on list_, which is only noted, and key presses anywhere in the
// application. Returning true swallows the event, which happens only for a key that model_ has
// handled.
bool CamerasCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_) {
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::Enter) {
            model_.pointerOverList = true;
        } else if (event->type() == QEvent::HoverLeave || event->type() == QEvent::Leave) {
            model_.pointerOverList = false;
        }
        return false;
    }
    // The application filter sees the events of all its objects, so other types leave here
    // quickly.
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    // Qt reports no Caps Lock state: Escape with Caps Lock on counts as a plain Escape.
    const auto modifiers = key->modifiers();
    CamerasCardModel::Key pressed;
    pressed.escape = key->key() == Qt::Key_Escape;
    pressed.control = modifiers & Qt::ControlModifier;
    pressed.otherModifiers = modifiers & (Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier |
                                          Qt::KeypadModifier | Qt::GroupSwitchModifier);
    // With Ctrl held, text() can be a control character instead of the letter, so A is recognised
    // by its key code. Other keys pass their text in lower case.
    pressed.text = key->key() == Qt::Key_A ? "a" : key->text().toLower().toStdString();
    // The focus widget is checked so that model_ knows when somebody is typing. A press it does
    // not handle may come by again, as Qt offers ignored keys to the parent widgets.
    if (model_.handleKey(pressed, isTextInput(QApplication::focusWidget()))) {
        refresh();
        return true;
    }
    return false;
}

}  // namespace lumetra
