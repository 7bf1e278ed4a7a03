/*
 * Shows one camera as a row and turns clicks on it into callbacks. The constructor builds the
 * widgets once; later updates only change their texts, colours and visibility. A new model goes
 * through setModel to rebuild, which refreshes the parts and then has arrangeForWidth spread the
 * lead, trailing and actions boxes over one or two lines; a resize takes that last step too.
 * paintEvent draws background and border straight from model_. Buttons and menu choices leave
 * through actions_, and the row waits for a new model instead of changing its own. Popovers are
 * held by QPointer and made anew after closing.
 */
#include "UI/Cameras/Qt/CameraRowWidget.h"

#include "Diagnostics/PublishCounter.h"
#include "Platform/Runtime/MainQueue.h"
#include "UI/Cameras/CameraRowBadges.h"
#include "UI/Cameras/Qt/CameraQuickActions.h"
#include "UI/Cameras/Qt/StreamHealthDetailsView.h"
#include "UI/Cameras/Qt/USBExposureEntry.h"
#include "UI/Cameras/StreamHealthTexts.h"
#include "UI/Controls/Qt/ControlsPaint.h"
#include "UI/Kit/Qt/ConfirmAlert.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Qt/ProbeAnchor.h"
#include "UI/Kit/Qt/PulseDot.h"
#include "UI/Kit/Theme.h"
#include "UI/Recordings/Qt/RecordPopover.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace lumetra {

namespace {

// fromStdString decodes the bytes as UTF-8, so the texts passed in must be UTF-8.
QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// Text from a camera, never read as rich text.
QLabel* plainLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A tooltip built from camera texts, escaped so that it shows them as they are.
QString plainTooltip(const std::string& text) {
    // Escaping comes first: done after the replacement, it would also escape the inserted break
    // tags and show them as text.
    return q(text).toHtmlEscaped().replace('\n', "<br>");
}

// Maps the presenter's tone to a theme colour; a value outside the listed cases ends up with the
// plain text colour.
QColor toneColor(CameraStatusPresenter::Tone tone) {
    using Tone = CameraStatusPresenter::Tone;
    switch (tone) {
        case Tone::live:
            return toQColor(Theme::live);
        case Tone::info:
            return toQColor(Theme::brandBlue);
        case Tone::dim:
            return toQColor(Theme::textDim);
        case Tone::warn:
            return toQColor(Theme::warn);
        case Tone::danger:
            return toQColor(Theme::danger);
        case Tone::muted:
            return toQColor(Theme::textFaint);
    }
    return toQColor(Theme::text);
}

// Returns the theme's own Color, not a QColor, because that is what rebuild hands to
// PulseDot::setColor. Values outside the cases count as live.
Color dotColor(CameraRowModel::DotColor color) {
    switch (color) {
        case CameraRowModel::DotColor::faint:
            return Theme::textFaint;
        case CameraRowModel::DotColor::accent:
            return Theme::accent;
        case CameraRowModel::DotColor::warn:
            return Theme::warn;
        case CameraRowModel::DotColor::live:
            return Theme::live;
        case CameraRowModel::DotColor::brandBlue:
            return Theme::brandBlue;
    }
    return Theme::live;
}

QColor batteryColor(CameraRowBadges::BatteryColor color) {
    switch (color) {
        case CameraRowBadges::BatteryColor::live:
            return toQColor(Theme::live);
        case CameraRowBadges::BatteryColor::lowBatteryRed:
            // fromRgbF takes each channel as a fraction from 0 to 1, so lowBatteryRed has to hold
            // fractions and not 0 to 255 values.
            return QColor::fromRgbF(float(CameraRowBadges::lowBatteryRed[0]),
                                    float(CameraRowBadges::lowBatteryRed[1]),
                                    float(CameraRowBadges::lowBatteryRed[2]));
        case CameraRowBadges::BatteryColor::textDim:
            return toQColor(Theme::textDim);
        case CameraRowBadges::BatteryColor::warn:
            return toQColor(Theme::warn);
    }
    return toQColor(Theme::textDim);
}

// HexArgb keeps the alpha, which style sheets read in front of the channels: half-transparent red
// becomes "color: #80ff0000;". The closing semicolon lets callers append further properties.
QString colored(const QColor& color) {
    return QString("color: %1;").arg(color.name(QColor::HexArgb));
}

// The offline dot. color is a plain field, so whoever sets it must call update() to have it drawn.
class StateDot final : public QWidget {
public:
    explicit StateDot(QWidget* parent) : QWidget(parent) { setFixedSize(18, 18); }
    QColor color;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        // An 8 px circle centred in the fixed 18 px square: 5 + 8 + 5 = 18.
        painter.drawEllipse(QRectF(5, 5, 8, 8));
    }
};

// A plain button as wide as its label: the style's least push-button width would spread the
// row's controls apart.
class CompactButton final : public QPushButton {
public:
    using QPushButton::QPushButton;
    QSize sizeHint() const override {
        const QSize text = fontMetrics().size(Qt::TextSingleLine, this->text());
        // 6 px on both sides of the text and at least 22 px high: a 40 x 14 text gives 52 x 22, a
        // 40 x 18 text gives 52 x 24.
        return {text.width() + 12, std::max(22, text.height() + 6)};
    }
    // The same as the size hint, so a layout does not squeeze the button below its label.
    QSize minimumSizeHint() const override { return sizeHint(); }
};

// The help text serves as both tooltip and accessible name. Callers that pass it empty set these
// themselves, mostly in rebuild, where they depend on the model.
QPushButton* smallButton(const QString& text, const QString& help, QWidget* parent) {
    auto* button = new CompactButton(text, parent);
    button->setFlat(true);
    button->setToolTip(help);
    button->setAccessibleName(help);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

}  // namespace

// Builds the widgets in three boxes, lead, trailing and actions, then places and fills them. The
// parts are not recreated later, so rebuild and arrange can rely on their pointers. The button
// handlers look into actions_ at click time and skip an empty callback, since calling an empty
// std::function throws.
CameraRowWidget::CameraRowWidget(const CameraRowModel& model, Actions actions, MainQueue& queue,
                                 QWidget* parent)
    : QWidget(parent), model_(model), actions_(std::move(actions)), queue_(queue) {
    setAttribute(Qt::WA_Hover);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);
    firstLine_ = new QHBoxLayout;
    firstLine_->setSpacing(int(cameraRowPartSpacing));
    secondLine_ = new QHBoxLayout;
    secondLine_->setSpacing(int(cameraRowPartSpacing));
    column->addLayout(firstLine_);
    column->addLayout(secondLine_);
    // The row narrows to its last arrangement; the lines never hold it wider (minimumSizeHint).
    column->setSizeConstraint(QLayout::SetNoConstraint);

    lead_ = new QWidget(this);
    // The info column gives way first, down to its least width.
    lead_->setMinimumWidth(int(cameraRowLeadMinimumWidth));
    auto* lead = new QHBoxLayout(lead_);
    lead->setContentsMargins(0, 0, 0, 0);
    lead->setSpacing(int(cameraRowPartSpacing));
    thumbnailView_ = new QLabel(lead_);
    thumbnailView_->setFixedSize(56, 32);
    thumbnailView_->setScaledContents(false);
    lead->addWidget(thumbnailView_);
    auto* stateColumn = new QVBoxLayout;
    stateColumn->setSpacing(2);
    // Offline: a plain faint dot; online: the pulsing dot in the state's colour.
    dot_ = new StateDot(lead_);
    stateColumn->addWidget(dot_, 0, Qt::AlignHCenter);
    // Shares the state column with dot_; rebuild shows exactly one of the two.
    pulse_ = new PulseDot(Theme::live, queue, std::nullopt, lead_);
    stateColumn->addWidget(pulse_, 0, Qt::AlignHCenter);
    health_ = smallButton(QStringLiteral("◉"), {}, lead_);
    health_->setAccessibleName("Stream health details");
    health_->setFixedSize(18, 14);
    ProbeAnchor::mark(health_, "camera.health");
    connect(health_, &QPushButton::clicked, this, [this] { openHealthDetails(); });
    stateColumn->addWidget(health_, 0, Qt::AlignHCenter);
    lead->addLayout(stateColumn);

    auto* info = new QVBoxLayout;
    info->setSpacing(1);
    auto* first = new QHBoxLayout;
    first->setSpacing(6);
    name_ = plainLabel(lead_);
    ProbeAnchor::mark(name_, "camera.name");
    // An explicit minimum replaces the label's own, which would be the full width of the text. A
    // long name is thus cut off instead of widening the row.
    name_->setMinimumWidth(60);
    kind_ = new QLabel(lead_);
    kind_->setObjectName("camera.kind");
    weak_ = new QLabel(QStringLiteral("⚠"), lead_);
    weak_->setToolTip(CameraRowModel::weakHelp);
    weak_->setAccessibleName("Camera cannot keep up");
    ProbeAnchor::mark(weak_, "camera.weak");
    role_ = new QLabel(q(std::string(CameraRowBadges::dynamicRoleText)), lead_);
    role_->setToolTip(q(std::string(CameraRowBadges::dynamicRoleHelp)));
    first->addWidget(name_);
    first->addWidget(kind_);
    first->addWidget(weak_);
    first->addWidget(role_);
    first->addStretch(1);
    info->addLayout(first);
    auto* second = new QHBoxLayout;
    second->setSpacing(6);
    identity_ = plainLabel(lead_);
    // Lets the identity shrink almost to nothing. A minimum of 0 would count as unset, and the
    // layout would go back to the width of the text.
    identity_->setMinimumWidth(1);
    tags_ = plainLabel(lead_);
    second->addWidget(identity_);
    second->addWidget(tags_);
    second->addStretch(1);
    info->addLayout(second);
    // The stretch gives the info column the lead's spare width, while the thumbnail and the state
    // column keep theirs.
    lead->addLayout(info, 1);

    // Battery and status travel together as one part, so arrange can move them to the second line
    // as a whole.
    trailing_ = new QWidget(this);
    auto* trailing = new QHBoxLayout(trailing_);
    trailing->setContentsMargins(0, 0, 0, 0);
    trailing->setSpacing(int(cameraRowPartSpacing));
    battery_ = plainLabel(trailing_);
    trailing->addWidget(battery_);
    // Text, tooltip and name are empty here because rebuild sets them from the presentation.
    status_ = smallButton({}, {}, trailing_);
    ProbeAnchor::mark(status_, "camera.status");
    connect(status_, &QPushButton::clicked, this, [this] { openStatusHint(); });
    trailing->addWidget(status_);

    actionsBox_ = new QWidget(this);
    auto* actionsLine = new QHBoxLayout(actionsBox_);
    actionsLine->setContentsMargins(0, 0, 0, 0);
    actionsLine->setSpacing(8);
    rename_ = smallButton(QStringLiteral("✎"), {}, actionsBox_);
    ProbeAnchor::mark(rename_, "camera.rename");
    connect(rename_, &QPushButton::clicked, this, [this] {
        if (actions_.onEdit) {
            actions_.onEdit();
        }
    });
    actionsLine->addWidget(rename_);

    // The USB exposure entry: a sun on a 24 px circle.
    exposure_ = new QPushButton(actionsBox_);
    exposure_->setFlat(true);
    exposure_->setCursor(Qt::PointingHandCursor);
    exposure_->setFixedSize(24, 24);
    exposure_->setStyleSheet(QString("QPushButton { background: %1; border: 1px solid %2; "
                                     "border-radius: 12px; }")
                                 .arg(toQColor(Theme::surface).name(QColor::HexArgb),
                                      toQColor(Theme::border).name(QColor::HexArgb)));
    exposureSymbol_ = new SymbolView("sun.max", 11, Theme::textDim, exposure_);
    // The button has no layout, so the symbol is positioned by hand.
    exposureSymbol_->move(6, 6);
    ProbeAnchor::mark(exposure_, "camera.exposure");
    connect(exposure_, &QPushButton::clicked, this, [this] { toggleExposure(); });
    if (actions_.exposure) {
        // The store says before it changes: the tint is read again on the next turn.
        exposureWatch_ = actions_.exposure->observe([this, alive = std::weak_ptr(alive_)] {
            // The posted task may run after the row has been destroyed. alive_ goes with the row,
            // so the weak pointer then fails to lock and the task returns without touching this.
            queue_.post([this, alive] {
                if (alive.lock()) {
                    refreshExposureTint();
                }
            });
        });
    }
    actionsLine->addWidget(exposure_);

    quickActions_ = new CameraQuickActions(actionsBox_);
    // The grid's callbacks are forwarded through actions_, so a cut from the grid and a cut from
    // clicking the row end in the same onSwitch.
    quickActions_->onSwitch = [this](CameraTransition transition) {
        if (actions_.onSwitch) {
            actions_.onSwitch(transition);
        }
    };
    quickActions_->onToggleMix = [this] {
        if (actions_.onToggleMix) {
            actions_.onToggleMix();
        }
    };
    actionsLine->addWidget(quickActions_);

    pause_ = smallButton({}, {}, actionsBox_);
    ProbeAnchor::mark(pause_, "camera.pause");
    connect(pause_, &QPushButton::clicked, this, [this] {
        if (actions_.onTogglePause) {
            actions_.onTogglePause();
        }
    });
    actionsLine->addWidget(pause_);
    // Needed even though arrangement_ already starts as oneLine: arrangeForWidth acts only on a
    // change, so without this call a row that fits on one line would never have its parts placed.
    arrange(CameraRowArrangement::oneLine);

    // A replaceable member, so that the question can be answered without a dialog;
    // contextMenuEvent forgets only when it returns true.
    confirmForget = [this](const QString& title, const QString& message) {
        return confirmAlert(this, title, message, "Forget", true);
    };
    // setModel returns early for an equal model, so the first fill has to be done here.
    rebuild();
}

void CameraRowWidget::setModel(const CameraRowModel& model) {
    // The owner may pass a model to every row at each refresh; an unchanged row costs one
    // comparison and keeps its widgets untouched.
    if (model == model_) {
        return;
    }
    model_ = model;
    rebuild();
}

// Keeps the image and shows it cropped to the 56 x 32 label. A null image shows a plain rounded
// surface instead. It does not call rebuild, which itself calls this while there is no picture.
void CameraRowWidget::setThumbnail(const QImage& image) {
    thumbnail_ = image;
    if (image.isNull()) {
        thumbnailView_->setPixmap({});
        thumbnailView_->setStyleSheet(
            QString("background: %1; border-radius: 6px;").arg(toQColor(Theme::surface).name()));
        return;
    }
    thumbnailView_->setStyleSheet({});
    // Expanding covers the whole label and lets one side overhang: a 640 x 480 picture becomes 56
    // x 42, and 10 of its lines are cut off.
    thumbnailView_->setPixmap(QPixmap::fromImage(
        image.scaled(56, 32, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)));
}

// Does nothing without a health record. Each opening makes a fresh view filled from the current
// model; afterwards rebuild finds it through healthDetails and updates it.
void CameraRowWidget::openHealthDetails() {
    if (!model_.streamHealth) {
        return;
    }
    if (!healthPopover_) {
        healthPopover_ = new RecordPopover(this);
        // Closing deletes the popover, which clears the QPointer, so the next opening creates a
        // new one.
        healthPopover_->setAttribute(Qt::WA_DeleteOnClose);
    }
    auto* details = new StreamHealthDetailsView;
    details->setValues(*model_.streamHealth, model_.battery);
    healthPopover_->open(details, health_, RecordPopover::Side::above);
}

StreamHealthDetailsView* CameraRowWidget::healthDetails() const {
    // The visibility check matters because a closed popover is deleted later, when the event loop
    // gets to it; until then the pointer is still set.
    return healthPopover_ && healthPopover_->isVisible()
               ? qobject_cast<StreamHealthDetailsView*>(healthPopover_->content())
               : nullptr;
}

// Brings the widgets in line with model_. The steps are independent except for the end: the
// arrangement is chosen once texts and visibility are final, because both change the widths it
// compares. Popovers whose subject has gone from the model are closed, and open ones get new
// contents in place.
void CameraRowWidget::rebuild() {
    PublishCounter::shared().increment("CameraRow.body");
    const auto& m = model_;
    const auto presentation = m.presentation();
    const double fade = m.isOnline ? 1.0 : 0.55;
    thumbnailView_->setWindowOpacity(fade);
    if (thumbnail_.isNull()) {
        setThumbnail({});
    }
    dot_->setVisible(!m.isOnline);
    pulse_->setVisible(m.isOnline);
    // The cast holds because the constructor creates dot_ as a StateDot; the member is a plain
    // QWidget pointer only because that class is local to this file.
    static_cast<StateDot*>(dot_)->color = toQColor(Theme::textFaint);
    dot_->update();
    if (m.isOnline) {
        pulse_->setColor(dotColor(m.dotColor()));
        pulse_->setToolTip(q(m.dotTooltip()));
    }
    health_->setVisible(m.showsHealthIcon());
    if (m.streamHealth) {
        health_->setStyleSheet(colored(healthGradeColor(m.streamHealth->quality())) +
                               "font-weight: bold; padding: 0;");
        health_->setToolTip(
            plainTooltip(CameraRowBadges::healthHelpText(*m.streamHealth, m.battery)));
        // Updates the open view in place, so the popover stays up while the values change.
        if (auto* details = healthDetails()) {
            details->setValues(*m.streamHealth, m.battery);
        }
    } else if (healthPopover_) {
        // The record has gone, so the open details would have nothing to follow.
        healthPopover_->close();
    }

    name_->setText(q(m.slot.displayName));
    name_->setToolTip(plainTooltip(m.nameTooltip()));
    kind_->setToolTip(q(std::string(badgeHelpText(m.slot.sourceKind))));
    kind_->setText(q(std::string(badgeHelpText(m.slot.sourceKind))));
    weak_->setVisible(m.showsWeak());
    role_->setVisible(m.role == CameraRoleCoordinator::CameraRole::dynamic);
    identity_->setText(q(m.slot.identity));
    // The summary holds the tags to show and, when there are others, one extra text for them,
    // which goes last.
    const auto summary = CameraRowBadges::tagSummary(m.slot.tags);
    QStringList tags;
    for (const auto& tag : summary.shown) {
        tags << q(tag);
    }
    if (summary.more) {
        tags << q(*summary.more);
    }
    tags_->setText(tags.join(' '));
    tags_->setVisible(!tags.isEmpty());

    battery_->setVisible(m.showsBattery());
    // The test guards the dereference and is separate from showsBattery(), which decides only
    // whether the label is seen.
    if (m.battery) {
        battery_->setText(q(CameraRowBadges::batteryLevelText(*m.battery)));
        battery_->setStyleSheet(colored(batteryColor(CameraRowBadges::batteryColor(*m.battery))));
        battery_->setToolTip(
            plainTooltip(CameraRowBadges::batteryHelpText(*m.battery, m.slot.identity)));
    }

    status_->setVisible(presentation.text.has_value());
    if (presentation.text) {
        // The arrow marks a status that opens a hint. Without a hint the button is disabled below
        // and serves as a mere label.
        status_->setText(q(*presentation.text) + (presentation.hint ? QStringLiteral(" ▾") : ""));
        status_->setStyleSheet(colored(toneColor(presentation.tone)) + "font-weight: bold;");
        status_->setEnabled(presentation.hint.has_value());
        status_->setToolTip(presentation.hint ? plainTooltip(*presentation.hint) : QString());
        // An open hint follows the new text without being reopened.
        if (auto* hint = statusHint()) {
            hint->setText(presentation.hint ? q(*presentation.hint) : QString());
        }
        status_->setAccessibleName(presentation.hint ? q(*presentation.text) + ", show details"
                                                     : q(*presentation.text));
    }

    rename_->setToolTip(plainTooltip(m.renameHelp()));
    rename_->setAccessibleName(q(m.renameHelp()));
    quickActions_->setVisible(m.showsQuickActions());
    // This is the grid's own three-argument update, not QWidget's repaint.
    quickActions_->update(m.isInMix, m.quickActionsEnabled(), m.quickActionsDisabledReason());
    // Takes both a model that wants the entry and controls to work with; toggleExposure relies on
    // the same pointer.
    exposure_->setVisible(m.showsExposure() && actions_.exposure != nullptr);
    exposure_->setToolTip(plainTooltip(m.exposureHelp()));
    exposure_->setAccessibleName(q(m.exposureHelp()));
    // isVisibleTo asks whether the button would show if the row did. isVisible would also be false
    // while the row itself is hidden, and would close the popover for that reason.
    if (!exposure_->isVisibleTo(this) && exposurePopover_) {
        exposurePopover_->close();
    }
    // The new model may carry another identity, and the exposure mode is looked up by identity.
    refreshExposureTint();
    pause_->setVisible(m.showsPause());
    pause_->setText(m.isPaused ? QStringLiteral("▶") : QStringLiteral("❚❚"));
    pause_->setToolTip(plainTooltip(m.pauseHelp()));
    pause_->setAccessibleName(q(m.pauseHelp()));
    // Runs outside the text branch above, so the popover also closes when the status disappears
    // altogether.
    if (!presentation.hint && statusPopover_) {
        statusPopover_->close();
    }
    arrangeForWidth();
    // Selection and border are painted from model_, and no child widget would trigger that
    // repaint.
    update();
}

RecordPopover* CameraRowWidget::exposurePopover() const {
    return exposurePopover_;
}

// The sun button opens the popover, or closes it when it is already showing. A closed popover
// still waiting for deletion is not visible, so a new one is presented.
void CameraRowWidget::toggleExposure() {
    if (exposurePopover_ && exposurePopover_->isVisible()) {
        // Closing with the button probes nothing.
        exposurePopover_->close();
        return;
    }
    if (!actions_.exposure) {
        return;
    }
    exposurePopover_ = presentExposurePopover(*actions_.exposure, model_.slot.identity,
                                              model_.slot.displayName, exposure_);
}

// Manual means that controls exist and report auto exposure off for this camera. Without controls
// the tint is dim.
void CameraRowWidget::refreshExposureTint() {
    exposureManual_ =
        actions_.exposure != nullptr && !actions_.exposure->autoExposure(model_.slot.identity);
    exposureSymbol_->setTint(exposureManual_ ? Theme::brandBlue : Theme::textDim);
}

void CameraRowWidget::openStatusHint() {
    // Read afresh from the model, since this method can also be called directly, without the
    // button that rebuild disables.
    const auto hint = model_.presentation().hint;
    if (!hint) {
        return;
    }
    if (!statusPopover_) {
        statusPopover_ = new RecordPopover(this);
        statusPopover_->setAttribute(Qt::WA_DeleteOnClose);
    }
    auto* text = plainLabel(nullptr);
    text->setObjectName("camera.statusHint");
    text->setWordWrap(true);
    // 280 px for the text plus a 14 px margin on each side, 308 in all. The fixed width settles
    // where the text wraps and so how high the label gets.
    text->setFixedWidth(280 + 2 * 14);
    text->setContentsMargins(14, 14, 14, 14);
    text->setText(q(*hint));
    text->setStyleSheet(colored(toQColor(Theme::text)));
    statusPopover_->open(text, status_, RecordPopover::Side::above);
}

// Same visibility check as in healthDetails: a popover that is closing does not count as open.
QLabel* CameraRowWidget::statusHint() const {
    return statusPopover_ && statusPopover_->isVisible()
               ? qobject_cast<QLabel*>(statusPopover_->content())
               : nullptr;
}

// Empties both lines and places the three parts again. The parts remain children of the row
// throughout, so moving them keeps their state.
void CameraRowWidget::arrange(CameraRowArrangement arrangement) {
    for (auto* line : {firstLine_, secondLine_}) {
        // takeAt hands over the item, so it has to be deleted here; it returns null once the line
        // is empty, which ends the loop.
        while (QLayoutItem* item = line->takeAt(0)) {
            delete item;  // the widgets stay, only their places go
        }
    }
    arrangement_ = arrangement;
    switch (arrangement) {
        case CameraRowArrangement::oneLine:
            // The lead takes the stretch in each arrangement, so spare width goes to the camera's
            // texts.
            firstLine_->addWidget(lead_, 1);
            firstLine_->addWidget(trailing_);
            firstLine_->addWidget(actionsBox_);
            break;
        case CameraRowArrangement::actionsBelow:
            firstLine_->addWidget(lead_, 1);
            firstLine_->addWidget(trailing_);
            // The stretch in front pushes the actions to the right edge.
            secondLine_->addStretch(1);
            secondLine_->addWidget(actionsBox_);
            break;
        case CameraRowArrangement::twoLines:
            firstLine_->addWidget(lead_, 1);
            secondLine_->addWidget(trailing_);
            secondLine_->addStretch(1);
            secondLine_->addWidget(actionsBox_);
            break;
    }
    // One line and two lines differ in height, so the surrounding layout has to ask for the size
    // again.
    updateGeometry();
}

void CameraRowWidget::arrangeForWidth() {
    // Width of a part, or 0 when its direct children are all hidden, so that an empty box claims
    // no room. isHidden is used because isVisible would be false for every child before the row is
    // shown.
    auto idealWidth = [](QWidget* part) {
        for (auto* child : part->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!child->isHidden()) {
                return double(part->sizeHint().width());
            }
        }
        return 0.0;
    };
    // The column's left and right margins, 12 each, are not available to the parts: a 524 px row
    // offers 500.
    const double offered = width() - 24;
    const auto chosen = cameraRowArrangement(
        offered, {cameraRowLeadMinimumWidth, idealWidth(trailing_), idealWidth(actionsBox_)});
    // Arranging changes the geometry and can lead to another resize, which comes back here; an
    // unchanged choice ends that round.
    if (chosen != arrangement_) {
        arrange(chosen);
    }
}

QSize CameraRowWidget::minimumSizeHint() const {
    // The lead's least width plus the 24 px of margins. The inherited hint would include the parts
    // standing side by side, and the row could then not become narrow enough to switch
    // arrangement. Only the height is taken from it.
    return {int(cameraRowLeadMinimumWidth) + 24, QWidget::minimumSizeHint().height()};
}

void CameraRowWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrangeForWidth();
}

void CameraRowWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto border = model_.border();
    const double width = border == CameraRowModel::Border::pinned ? 2 : 1;
    // A stroke is centred on its path, so insetting by half its width keeps it inside the widget:
    // 1 px for the pinned border, 0.5 px for the others.
    QRectF rect = QRectF(this->rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    QPainterPath path;
    path.addRoundedRect(rect, 10, 10);
    // The fill follows isSelected alone, so a row can look selected and still carry a pinned or
    // active border.
    painter.fillPath(path, toQColor(model_.isSelected ? Theme::accentSoft : Theme::surfaceHi));
    QColor edge = Qt::transparent;
    switch (border) {
        case CameraRowModel::Border::pinned:
            edge = toQColor(Theme::accent);
            break;
        case CameraRowModel::Border::active:
            edge = toQColor(Theme::live);
            break;
        case CameraRowModel::Border::selected: {
            Color accent = Theme::accent;
            // Scales the accent's own alpha in a copy: an opaque accent is drawn at 0.6, and the
            // theme colour stays as it is.
            accent.alpha *= 0.6f;
            edge = toQColor(accent);
            break;
        }
        case CameraRowModel::Border::none:
            break;
    }
    painter.setPen(QPen(edge, width));
    painter.drawPath(path);
}

void CameraRowWidget::mouseReleaseEvent(QMouseEvent* event) {
    // The padding margin takes no click; everything inside it does.
    if (event->button() != Qt::LeftButton ||
        !rect().adjusted(12, 10, -12, -10).contains(event->pos())) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Which modifier wins and whether a plain click does anything is decided by the model's
    // click(); this switch only carries the effect out.
    const auto modifiers = event->modifiers();
    switch (model_.click(modifiers & Qt::ControlModifier, modifiers & Qt::ShiftModifier)) {
        case CameraRowModel::ClickEffect::toggle:
            if (actions_.onSelectClick) {
                actions_.onSelectClick(CameraSelectionClick::toggle);
            }
            break;
        case CameraRowModel::ClickEffect::extend:
            if (actions_.onSelectClick) {
                actions_.onSelectClick(CameraSelectionClick::extend);
            }
            break;
        case CameraRowModel::ClickEffect::cut:
            if (actions_.onSwitch) {
                actions_.onSwitch(CameraTransition::cut);
            }
            break;
        case CameraRowModel::ClickEffect::nothing:
            break;
    }
}

// Offers the role and forgetting. exec blocks until a choice is made and returns null when the
// menu is dismissed, which matches neither action.
void CameraRowWidget::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    auto* dynamic = menu.addAction("Dynamic camera");
    dynamic->setCheckable(true);
    dynamic->setChecked(model_.role == CameraRoleCoordinator::CameraRole::dynamic);
    menu.addSeparator();
    auto* forget = menu.addAction("Forget Camera…");
    auto* chosen = menu.exec(event->globalPos());
    if (chosen == dynamic && actions_.onSetRole) {
        // Triggering a checkable action flips it before exec returns, so isChecked is already the
        // wanted state: a fixed camera starts unchecked, is checked by the click and becomes
        // dynamic.
        actions_.onSetRole(dynamic->isChecked() ? CameraRoleCoordinator::CameraRole::dynamic
                                                : CameraRoleCoordinator::CameraRole::fixed);
    } else if (chosen == forget && confirmForget &&
               confirmForget("Forget camera?", q(model_.forgetMessage())) && actions_.onForget) {
        actions_.onForget();
    }
}

}  // namespace lumetra
