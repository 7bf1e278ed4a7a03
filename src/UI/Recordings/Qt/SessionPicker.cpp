/*
 * Builds the popover's content once from the bindings, then keeps it in step with state held by
 * the owner. A click on a checkbox writes through a binding, and refresh then reads the bindings
 * back and updates the checkboxes, the warning and the start button. The camera list is fixed at
 * construction, while the ticks are read afresh. A change the owner makes without a click shows
 * only at the next refresh, so starting checks canStart again.
 */
#include "UI/Recordings/Qt/SessionPicker.h"

#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Qt/ProbeAnchor.h"
#include "UI/Kit/Theme.h"
#include "UI/Recordings/Qt/PickerCheckbox.h"
#include "UI/Recordings/Qt/RowButton.h"
#include "UI/Recordings/SessionPickerModel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace lumetra {

namespace {

using Model = SessionPickerModel;

QFont face(const QWidget* widget, int pixels, QFont::Weight weight, double tracking = 0) {
    QFont font = widget->font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    // Zero tracking leaves the widget font's own letter spacing in place.
    if (tracking > 0) {
        font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    }
    return font;
}

void colour(QLabel* label, const Color& color) {
    QPalette palette = label->palette();
    // QLabel draws its text in the WindowText role.
    palette.setColor(QPalette::WindowText, toQColor(color));
    label->setPalette(palette);
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Keeps text containing tags from being read as rich text, which QLabel's default format would
    // detect.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

// A one-pixel rule at opacity 0.4.
class Divider final : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setOpacity(0.4);
        painter.fillRect(rect(), toQColor(Theme::borderStrong));
    }
};

}  // namespace

// The children are created before the closing refresh call, which uses output_, warning_ and
// start_ without null checks. empty_ stays null when there are cameras, and cameraBoxes_ stays
// empty when there are none.
SessionPicker::SessionPicker(SessionPickerBindings bindings, QWidget* parent)
    : QWidget(parent), bindings_(std::move(bindings)) {
    setObjectName("sessionPicker");
    setFixedWidth(Model::width);
    setFocusPolicy(Qt::StrongFocus);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(10);

    auto* title = plainLabel(Model::title, this);
    title->setFont(face(this, 9, QFont::Black, 1.1));
    colour(title, Theme::textDim);
    stack->addWidget(title);

    output_ = new PickerCheckbox(
        Model::outputLabel, true,
        [this] {
            // Both accessors are needed to invert the value; with either unset the click changes
            // no binding and refresh puts the box back to the bound state.
            if (bindings_.setIncludeOutput && bindings_.includeOutput) {
                bindings_.setIncludeOutput(!bindings_.includeOutput());
            }
            refresh();
        },
        this);
    ProbeAnchor::mark(output_, "picker.output");
    stack->addWidget(output_);

    warning_ = plainLabel(Model::outputWarning, this);
    warning_->setWordWrap(true);
    warning_->setFont(face(this, 10, QFont::Medium));
    colour(warning_, Theme::warn);
    ProbeAnchor::mark(warning_, "picker.outputWarning");
    stack->addWidget(warning_);

    divider_ = new Divider(this);
    stack->addWidget(divider_);

    if (bindings_.cameras.empty()) {
        empty_ = plainLabel(Model::noCameras, this);
        empty_->setFont(face(this, 11, QFont::Normal));
        empty_->setContentsMargins(0, 4, 0, 4);
        colour(empty_, Theme::textFaint);
        stack->addWidget(empty_);
    } else {
        auto* list = new QVBoxLayout;
        list->setSpacing(4);
        for (const auto& camera : bindings_.cameras) {
            // The handler holds its own copy of the identity, and passes the whole current set
            // through Model::toggled rather than keeping a local one.
            auto* box = new PickerCheckbox(
                QString::fromStdString(camera.displayLabel), false,
                [this, identity = camera.identity] {
                    if (bindings_.selection && bindings_.setSelection) {
                        bindings_.setSelection(Model::toggled(bindings_.selection(), identity));
                    }
                    refresh();
                },
                this);
            ProbeAnchor::mark(box, QString::fromStdString("picker.camera." + camera.identity));
            cameraBoxes_.emplace(camera.identity, box);
            list->addWidget(box);
        }
        stack->addLayout(list);
    }

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->setContentsMargins(0, 4, 0, 0);
    // square stays 0, so the button's width follows its text.
    cancel_ = new RowButton({.padding = 10, .height = 26, .pixelSize = 11, .tracking = 1}, this);
    cancel_->setLook({Model::cancelLook(), Model::cancelText, "", ""});
    cancel_->setObjectName("picker.cancel");
    start_ = new RowButton({.padding = 12, .height = 26, .pixelSize = 11, .tracking = 1}, this);
    start_->setObjectName("picker.start");
    connect(cancel_, &QAbstractButton::clicked, this, [this] {
        if (bindings_.onCancel) {
            bindings_.onCancel();
        }
    });
    connect(start_, &QAbstractButton::clicked, this, [this] {
        // The owner's ticks may have changed since the last refresh enabled the button.
        if (canStart() && bindings_.onStart) {
            bindings_.onStart();
        }
    });
    buttons->addWidget(cancel_, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    buttons->addWidget(start_, 0, Qt::AlignVCenter);
    stack->addLayout(buttons);
    refresh();
}

SessionPickerFactory SessionPicker::factory() {
    return [](SessionPickerBindings bindings, QWidget* parent) -> QWidget* {
        return new SessionPicker(std::move(bindings), parent);
    };
}

// An unset selection counts as no cameras and an unset includeOutput as off, so the rule in
// Model::canStart can be asked even with empty bindings.
bool SessionPicker::canStart() const {
    const auto selection = bindings_.selection ? bindings_.selection() : std::set<std::string>{};
    return Model::canStart(selection, bindings_.includeOutput && bindings_.includeOutput());
}

PickerCheckbox* SessionPicker::cameraCheckbox(const std::string& identity) const {
    // find leaves the map unchanged for an unknown identity, where operator[] would add a null
    // entry that refresh then dereferences.
    const auto found = cameraBoxes_.find(identity);
    return found == cameraBoxes_.end() ? nullptr : found->second;
}

void SessionPicker::refresh() {
    const bool includeOutput = bindings_.includeOutput && bindings_.includeOutput();
    const auto selection = bindings_.selection ? bindings_.selection() : std::set<std::string>{};
    output_->setOn(includeOutput);
    warning_->setVisible(!includeOutput);
    for (auto& [identity, box] : cameraBoxes_) {
        box->setOn(selection.contains(identity));
    }
    // RowButton does not fade when disabled, so the look itself has to show whether a start is
    // possible; look and enabled state therefore come from the same test.
    start_->setLook({Model::startLook(canStart()), Model::startText, "", ""});
    start_->setEnabled(canStart());
    // The warning line comes and goes; the popover follows the new height.
    adjustSize();
}

void SessionPicker::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (canStart() && bindings_.onStart) {
                bindings_.onStart();
            }
            // Accepted even when no start is possible, so the key does not travel on to the parent
            // widget.
            event->accept();
            return;
        case Qt::Key_Escape:
            if (bindings_.onCancel) {
                bindings_.onCancel();
            }
            event->accept();
            return;
        default:
            // The base class ignores keys it does not handle, which lets them reach the parent.
            QWidget::keyPressEvent(event);
    }
}

void SessionPicker::paintEvent(QPaintEvent*) {
    // Transparent: the popover draws the panel behind it.
}

}  // namespace lumetra
