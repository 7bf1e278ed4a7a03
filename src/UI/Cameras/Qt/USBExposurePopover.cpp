/*
 * Shows one camera's exposure settings and writes the user's changes to the shared store. A moved
 * control calls the store's update(); the store's notification queues a refresh(), which reads a
 * new state_ from the model and sets the controls with their signals blocked, so that showing a
 * value does not write it back. The slider handlers translate positions through the state last
 * shown, and ignore moves when there is none. The constructor creates every control before its
 * first refresh(), which touches them all.
 */
#include "UI/Cameras/Qt/USBExposurePopover.h"

#include "UI/Header/Qt/ShowIcons.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Qt/ProbeAnchor.h"
#include "UI/Kit/Theme.h"
#include "USBCameras/USBCameraControlsStore.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

namespace lumetra {

namespace {

QString colorText(const Color& color) {
    // Style sheets accept the #AARRGGBB form, so the alpha that setDimmed() changes is carried
    // along.
    return toQColor(color).name(QColor::HexArgb);
}

QFont systemFont(double points, QFont::Weight weight = QFont::Normal) {
    QFont font;
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

QLabel* label(const QString& text, double points, QFont::Weight weight, const Color& color,
              QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(systemFont(points, weight));
    l->setStyleSheet("color: " + colorText(color) + ";");
    // Keeps the undimmed colour for setDimmed(), which would otherwise have only the style sheet's
    // current, possibly dimmed, colour to start from.
    l->setProperty("baseColor", toQColor(color));
    return l;
}

// A check box drawn as a switch: a rounded track with a knob that moves to the right when on.
class SwitchCheckBox final : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

    QSize sizeHint() const override {
        const QSize text = fontMetrics().size(Qt::TextSingleLine, this->text());
        // The 44 covers the 32 wide track, the 8 wide gap that paintEvent() leaves before it, and
        // 4 to spare. A text 90 wide asks for 134. The height never falls below the track's 18.
        return {text.width() + 44, std::max(text.height(), 18)};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(toQColor(Theme::text));
        painter.setFont(font());
        // The track sits at the right edge, centred vertically, and the text gets what remains to
        // its left.
        const QRectF track(width() - 32, (height() - 18) / 2.0, 32, 18);
        painter.drawText(QRectF(0, 0, track.left() - 8, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         text());
        painter.setPen(Qt::NoPen);
        painter.setBrush(isChecked() ? toQColor(Theme::brandBlue) : toQColor(Theme::borderStrong));
        painter.setOpacity(isEnabled() ? 1.0 : 0.5);
        painter.drawRoundedRect(track, 9, 9);
        painter.setBrush(QColor(Qt::white));
        const double knob = 14;
        // The knob keeps 2 clear of the track's edge. At a width of 134 the track runs from 102 to
        // 134, so the knob starts at 118 when on and at 104 when off.
        const double x = isChecked() ? track.right() - knob - 2 : track.left() + 2;
        painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    }
    // The whole widget reacts to clicks, since the switch is not drawn where the style would place
    // a check box's indicator.
    bool hitButton(const QPoint& point) const override { return rect().contains(point); }
};

QLabel* infoSymbol(QWidget* parent) {
    constexpr double side = 15;
    QPixmap pixmap(QSize(30, 30));
    // The 30 × 30 pixels count as 15 × 15 logical units, which keeps the symbol sharp on dense
    // screens. The path is laid out in those logical units, with a margin of 1. Without a path the
    // label stays transparent but keeps its tool tip.
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    if (auto path = ShowIcons::path("info.circle", QRectF(1, 1, side - 2, side - 2))) {
        painter.fillPath(*path, toQColor(Theme::textDim));
    }
    // Painting must be finished before the pixmap is handed to the label.
    painter.end();
    auto* symbol = new QLabel(parent);
    symbol->setPixmap(pixmap);
    symbol->setAccessibleName("About exposure");
    symbol->setToolTip("Exposure longer than the frame time lowers the frame rate.");
    return symbol;
}

// A label's colour at full or half opacity (a graphics effect would not survive render()).
void setDimmed(QWidget* row, bool dimmed) {
    for (auto* text : row->findChildren<QLabel*>()) {
        // Starts from the base colour each time, so repeated refreshes do not fade the text
        // further: an opaque colour dims to alpha 0.5 however often this runs. Every label inside
        // the row must therefore come from label(), which sets the property.
        QColor color = text->property("baseColor").value<QColor>();
        color.setAlphaF(color.alphaF() * (dimmed ? 0.5f : 1.0f));
        text->setStyleSheet("color: " + color.name(QColor::HexArgb) + ";");
    }
}

}  // namespace

USBExposurePopover::USBExposurePopover(std::string identity, std::string cameraName,
                                       std::shared_ptr<USBCameraControlsStore> store,
                                       QWidget* parent)
    : QWidget(parent),
      identity_(std::move(identity)),
      cameraName_(std::move(cameraName)),
      store_(std::move(store)) {
    ProbeAnchor::mark(this, "usb.exposure.popover");
    setFixedWidth(panelWidth);
    setStyleSheet("background: transparent;");
    const QString name = QString::fromStdString(cameraName_);
    auto* column = new QVBoxLayout(this);
    // The left and right margins make up the 28 that refresh() subtracts from panelWidth when it
    // measures the wrapped message; change them together.
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    auto* title = label("Exposure", 12, QFont::Black, Theme::text, this);
    header->addWidget(title);
    header->addSpacing(8);
    header->addStretch(1);
    header->addWidget(infoSymbol(this), 0, Qt::AlignVCenter);
    column->addLayout(header);

    progress_ = new QWidget(this);
    auto* progressRow = new QHBoxLayout(progress_);
    progressRow->setContentsMargins(0, 0, 0, 0);
    progressRow->setSpacing(6);
    auto* spinner = new QProgressBar(progress_);
    // An empty range turns the bar into a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(16, 6);
    progressRow->addWidget(spinner);
    progressRow->addWidget(label("Checking camera", 10, QFont::Normal, Theme::textDim, progress_));
    progressRow->addStretch(1);
    progress_->setAccessibleName("Checking camera");
    ProbeAnchor::mark(progress_, "usb.exposure.progress");
    column->addWidget(progress_);

    unavailable_ = label("", 10, QFont::Normal, Theme::warn, this);
    unavailable_->setWordWrap(true);
    ProbeAnchor::mark(unavailable_, "usb.exposure.unavailable");
    column->addWidget(unavailable_);

    autoExposure_ = new SwitchCheckBox("Auto exposure", this);
    autoExposure_->setFont(systemFont(11, QFont::DemiBold));
    autoExposure_->setAccessibleName("Auto exposure for " + name);
    ProbeAnchor::mark(autoExposure_, "usb.exposure.auto");
    // toggled also fires when code changes the box, so refresh() blocks signals around
    // setChecked().
    connect(autoExposure_, &QCheckBox::toggled, this, [this](bool on) {
        store_->update(identity_, [on](USBCameraControlSettings& s) { s.autoExposure = on; });
    });
    column->addWidget(autoExposure_);

    exposureRow_ = sliderRow("Exposure", "usb.exposure.time", &exposureValue_, &exposureSlider_);
    // The slider moves over fixed steps, not exposure units, so this range is set once. The model
    // converts in both directions using the camera's own range.
    exposureSlider_->setRange(0, USBExposurePopoverModel::exposureSteps);
    exposureSlider_->setAccessibleName("Exposure time for " + name);
    connect(exposureSlider_, &QSlider::valueChanged, this, [this](int position) {
        if (!state_.exposure) {
            return;
        }
        // Dividing as double gives the fraction from 0 to 1 that the model maps onto the range;
        // the middle position gives 0.5.
        const auto units = USBExposurePopoverModel::exposureUnits(
            double(position) / USBExposurePopoverModel::exposureSteps, state_.exposure->range);
        store_->update(identity_, [units](USBCameraControlSettings& s) { s.exposureTime = units; });
    });
    column->addWidget(exposureRow_);

    // Each call appends its row to the column, so the order here is the order on screen, with the
    // reset button after them.
    addLinearRow(gain_, UVCControlKind::gain, "Gain", "usb.exposure.gain");
    addLinearRow(brightness_, UVCControlKind::brightness, "Brightness", "usb.exposure.brightness");
    addLinearRow(backlight_, UVCControlKind::backlightCompensation, "Backlight",
                 "usb.exposure.backlight");

    reset_ = new QPushButton("Reset to camera defaults", this);
    reset_->setFlat(true);
    reset_->setCursor(Qt::PointingHandCursor);
    reset_->setFont(systemFont(10, QFont::Bold));
    reset_->setStyleSheet("QPushButton { border: none; padding: 0; text-align: left; color: " +
                          colorText(Theme::brandBlue) + "; }");
    reset_->setAccessibleName("Reset " + name + " exposure to camera defaults");
    ProbeAnchor::mark(reset_, "usb.exposure.reset");
    connect(reset_, &QPushButton::clicked, this, [this] { store_->resetToDefaults(identity_); });
    column->addWidget(reset_, 0, Qt::AlignLeft);

    // The store notifies before it changes: look once the change is made.
    changes_ = store_->objectWillChange().connect([this] {
        // Several notifications within one turn share a single refresh. The timer has this widget
        // as its context, so a refresh still pending when the widget is destroyed does not run.
        if (!refreshQueued_) {
            refreshQueued_ = true;
            QTimer::singleShot(0, this, [this] {
                // Cleared before refreshing, so that a change announced during refresh() queues
                // another one.
                refreshQueued_ = false;
                refresh();
            });
        }
    });
    // Fills the panel at once; until the store changes, no notification would do it.
    refresh();
}

USBExposurePopover::~USBExposurePopover() = default;

// Builds a title and value line above a horizontal slider, and hands the value label and slider
// back through the last two arguments. The range, the accessible name and the connection are left
// to the caller.
QWidget* USBExposurePopover::sliderRow(const QString& title, const QString& anchor, QLabel** value,
                                       QSlider** slider) {
    auto* row = new QWidget(this);
    auto* stack = new QVBoxLayout(row);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    auto* line = new QHBoxLayout;
    line->addWidget(label(title, 10, QFont::DemiBold, Theme::textDim, row));
    line->addStretch(1);
    *value = label("", 10, QFont::Normal, Theme::text, row);
    QFont mono = (*value)->font();
    mono.setStyleHint(QFont::Monospace);
    mono.setFamily("monospace");
    (*value)->setFont(mono);
    line->addWidget(*value);
    stack->addLayout(line);
    *slider = new QSlider(Qt::Horizontal, row);
    stack->addWidget(*slider);
    ProbeAnchor::mark(row, anchor);
    return row;
}

void USBExposurePopover::addLinearRow(LinearControls& controls, UVCControlKind kind,
                                      const QString& title, const QString& anchor) {
    controls.row = sliderRow(title, anchor, &controls.value, &controls.slider);
    controls.slider->setAccessibleName(title + " for " + QString::fromStdString(cameraName_));
    // Holds controls by reference, so callers must pass an object that lives as long as the
    // popover, as the members gain_, brightness_ and backlight_ do. The slider's position is an
    // index, which valueAt() of the row last shown turns into the camera's value.
    connect(controls.slider, &QSlider::valueChanged, this, [this, &controls, kind](int index) {
        if (!controls.shown) {
            return;
        }
        const auto value = controls.shown->valueAt(index);
        store_->update(identity_, [kind, value](USBCameraControlSettings& s) {
            switch (kind) {
                case UVCControlKind::gain:
                    s.gain = value;
                    break;
                case UVCControlKind::brightness:
                    s.brightness = value;
                    break;
                case UVCControlKind::backlightCompensation:
                    s.backlightCompensation = value;
                    break;
                // A kind without its own case leaves the settings as they are, so a new linear row
                // needs a case here as well.
                default:
                    break;
            }
        });
    });
    // Relies on the constructor having installed the column layout before the first call.
    layout()->addWidget(controls.row);
}

void USBExposurePopover::showLinear(LinearControls& controls,
                                    const std::optional<USBExposurePopoverModel::LinearRow>& row) {
    // Stored even when empty: the slider's handler then has no row to convert with and does
    // nothing.
    controls.shown = row;
    controls.row->setVisible(row.has_value());
    if (!row) {
        return;
    }
    // Must come before setRange(), not just setValue(): a narrower range can clamp the position
    // and emit valueChanged, which would write a value the user never chose.
    QSignalBlocker blocker(controls.slider);
    controls.slider->setRange(0, row->lastIndex());
    controls.slider->setSingleStep(1);
    // A page step covers about a tenth of the range, but at least one index: a last index of 250
    // gives 25, while 5 would give 0 and is raised to 1.
    controls.slider->setPageStep(std::max(1, row->lastIndex() / 10));
    controls.slider->setValue(row->index());
    controls.value->setText(QString::fromStdString(row->valueText));
}

void USBExposurePopover::refresh() {
    state_ = USBExposurePopoverModel::state(*store_, identity_);
    progress_->setVisible(state_.probing);
    unavailable_->setVisible(state_.unavailable.has_value());
    // Without a message the text is emptied too, so the hidden label and its accessible name keep
    // no old wording.
    unavailable_->setText(QString::fromStdString(state_.unavailable.value_or("")));
    unavailable_->setAccessibleName(unavailable_->text());
    // As tall as the wrapped text needs at the panel's inner width.
    unavailable_->setMinimumHeight(unavailable_->heightForWidth(panelWidth - 28));
    {
        // The inner scope ends the blocking right after the box is set, so the user's next click
        // reaches the store.
        QSignalBlocker blocker(autoExposure_);
        autoExposure_->setVisible(state_.showsAuto);
        autoExposure_->setChecked(state_.autoExposure);
    }
    exposureRow_->setVisible(state_.exposure.has_value());
    if (state_.exposure) {
        QSignalBlocker blocker(exposureSlider_);
        // Not while dragging: the store's rounding would move the knob under the pointer.
        if (!exposureSlider_->isSliderDown()) {
            // Rounds to the nearest step, since a product can land just below a whole number: 0.29
            // × 100 comes out slightly under 29 and would be cut to 28.
            exposureSlider_->setValue(int(
                std::lround(state_.exposure->fraction * USBExposurePopoverModel::exposureSteps)));
        }
        exposureSlider_->setEnabled(state_.exposure->enabled);
        setDimmed(exposureRow_, !state_.exposure->enabled);
        // Updated during a drag as well, so the text shows the stored exposure while the knob
        // stays with the pointer.
        exposureValue_->setText(QString::fromStdString(state_.exposure->valueText));
    }
    showLinear(gain_, state_.gain);
    showLinear(brightness_, state_.brightness);
    showLinear(backlight_, state_.backlight);
    reset_->setVisible(state_.showsReset);
    // The rows' own layouts first, so that new value texts get their width at once.
    for (auto* child : findChildren<QWidget*>()) {
        if (child->layout()) {
            child->layout()->activate();
        }
    }
    // The outer layout comes after the inner ones, so that adjustSize() works from current sizes.
    // Hidden rows take no space, so the panel shrinks and grows with what the camera offers.
    layout()->activate();
    adjustSize();
}

}  // namespace lumetra
