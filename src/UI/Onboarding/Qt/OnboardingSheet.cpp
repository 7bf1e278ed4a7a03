/*
 * Draws the onboarding sheet and runs its navigation. Moving to a step or switching the pairing
 * mode changes step_ or mode_ and calls rebuild(), which discards the shown step and footer and
 * makes both anew from the current state. On the pairing step a change at the receiver rebuilds
 * too, but only when the camera name differs from shownLive_, which pairConfirm() records. Skip,
 * Done, the demo button, Escape and the window's close request all end in finish(), which marks
 * the shared state complete and hides the dialog.
 */
#include "UI/Onboarding/Qt/OnboardingSheet.h"

#include "Platform/Runtime/MainQueue.h"
#include "Receiver/ReceiverSettings.h"
#include "UI/Header/Qt/ShowIcons.h"
#include "UI/Kit/CoalescedRefresh.h"
#include "UI/Kit/Qt/ChipButton.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Qt/ProbeAnchor.h"
#include "UI/Kit/Theme.h"
#include "UI/Onboarding/OnboardingState.h"
#include "UI/Pairing/Qt/PairingQRCard.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lumetra {

namespace {

using Mode = OnboardingSteps::PairingMode;

// HexArgb keeps the alpha, written first as #AARRGGBB, a form Qt style sheets accept; the default
// name() would drop it.
QString css(const Color& color) {
    return toQColor(color).name(QColor::HexArgb);
}

// The label starts without a parent; the widget whose layout it joins becomes its owner.
QLabel* text(const QString& value, int pixels, const Color& color, QFont::Weight weight,
             bool wraps = true) {
    auto* label = new QLabel(value);
    QFont font = label->font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    label->setFont(font);
    label->setWordWrap(wraps);
    label->setStyleSheet("color: " + css(color) + ";");
    return label;
}

QLabel* title(const QString& value, int pixels) {
    auto* label = text(value, pixels, Theme::text, QFont::Bold, false);
    ProbeAnchor::mark(label, "onboarding.title");
    return label;
}

// A named symbol drawn at a size in a colour.
class Symbol final : public QWidget {
public:
    Symbol(std::string name, int pixels, const Color& tint, int width)
        : name_(std::move(name)), pixels_(pixels), tint_(toQColor(tint)) {
        setFixedSize(width, pixels);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Centres the symbol across its slot: 22 pixels in a width of 32 start at x = 5. The fixed
        // slot width lets the texts of several rows line up.
        ShowIcons::draw(painter, name_, QRectF((width() - pixels_) / 2.0, 0, pixels_, pixels_),
                        tint_);
    }

private:
    std::string name_;
    int pixels_;
    QColor tint_;
};

QWidget* explanationRow(const OnboardingSteps::Row& row) {
    auto* widget = new QWidget;
    auto* line = new QHBoxLayout(widget);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(14);
    // Aligned to the top, so the symbol stays beside the title when the detail wraps over several
    // lines.
    line->addWidget(new Symbol(std::string(row.icon), 22, Theme::accent, 32), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    column->addWidget(
        text(QString::fromStdString(row.title), 13, Theme::text, QFont::DemiBold, false));
    column->addWidget(text(QString::fromStdString(row.detail), 12, Theme::textDim, QFont::Normal));
    line->addLayout(column, 1);
    return widget;
}

// Installs the layout on the widget, so what is added to the column becomes the widget's child and
// goes with it when rebuild() retires the step.
QVBoxLayout* stepColumn(QWidget* widget) {
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(18);
    return column;
}

// The footer's step dots.
class StepDots final : public QWidget {
public:
    StepDots(int total, int current) : total_(total), current_(current) {
        // Dots of 7 pixels with gaps of 6: four take 4 * 7 + 3 * 6 = 46. A total of 0 would give
        // -6, which the max raises to 0.
        setFixedSize(std::max(total * 7 + (total - 1) * 6, 0), 7);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < total_; ++i) {
            QColor color = toQColor(i == current_ ? Theme::accent : Theme::textFaint);
            if (i != current_) {
                // Scales the alpha the colour already has instead of replacing it, so a
                // translucent theme colour stays fainter still.
                color.setAlphaF(color.alphaF() * 0.4);
            }
            painter.setBrush(color);
            // 13 is one dot plus its gap: four dots start at 0, 13, 26 and 39, and the last ends
            // at 46, the widget's width.
            painter.drawEllipse(QRectF(i * 13, 0, 7, 7));
        }
    }

private:
    int total_;
    int current_;
};

}  // namespace

BrandProminentButton::BrandProminentButton(const QString& label, QWidget* parent)
    : QPushButton(label, parent) {
    QFont font = this->font();
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
}

// paintEvent() draws without the widget style, so the size comes from the text alone, with 14
// pixels at each side and 5 above and below.
QSize BrandProminentButton::sizeHint() const {
    const QSize textSize = fontMetrics().size(Qt::TextSingleLine, text());
    return {textSize.width() + 28, textSize.height() + 10};
}

void BrandProminentButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The style draws no pressed look here, so the button fades while it is held down. The opacity
    // is set before the shape and the label, and so covers both.
    painter.setOpacity(isDown() ? 0.8 : 1.0);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(shape, toQColor(Theme::accent));
    painter.setPen(Qt::white);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

// inputs.state must be set, since finish() calls it without a check. The queue, receiver,
// receiverChanges, pairing and startDemo may each be missing; the code that uses them tests for
// it.
OnboardingSheet::OnboardingSheet(Inputs inputs, QWidget* parent)
    : QDialog(parent), inputs_(std::move(inputs)), mode_(inputs_.initialPairingMode) {
    setWindowTitle("Welcome to LUMETRA");
    // Over the main window without blocking it: its menus and Ctrl+Q answer while it is open.
    setModal(false);
    setWindowModality(Qt::NonModal);
    setFixedSize(620, 480);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, toQColor(Theme::bg));
    setPalette(palette);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // A step taller than the space above the footer scrolls; a shorter one fills it.
    area_ = new QScrollArea(this);
    area_->setWidgetResizable(true);
    area_->setFrameShape(QFrame::NoFrame);
    area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The stretch gives the scroll area all the height the footer leaves, so the footer keeps its
    // place from step to step.
    column->addWidget(area_, 1);
    footer_ = new QWidget(this);
    footer_->setAutoFillBackground(true);
    QPalette footerPalette = footer_->palette();
    footerPalette.setColor(QPalette::Window, toQColor(Theme::surfaceHi));
    footer_->setPalette(footerPalette);
    footerRow_ = new QHBoxLayout(footer_);
    footerRow_->setContentsMargins(24, 14, 24, 14);
    footerRow_->setSpacing(12);
    column->addWidget(footer_);

    // Stays empty without receiverChanges; then only the sheet's own buttons and keys redraw it.
    std::vector<ObservableObject*> observed;
    if (inputs_.receiverChanges != nullptr) {
        observed.push_back(inputs_.receiverChanges);
    }
    changes_ = std::make_unique<CoalescedRefresh>(
        inputs_.queue != nullptr ? *inputs_.queue : MainQueue::shared(), observed, [this] {
            // Only a change of the live camera redraws: a button rebuilt between its press and
            // its release would never be clicked.
            if (step_ >= 3 && liveCameraName() != shownLive_) {
                // pairConfirm() brings shownLive_ up to date during this rebuild, so one change of
                // name gives one redraw. A camera that connects and drops again before the refresh
                // runs leaves the names equal and redraws nothing.
                rebuild();
            }
        });
    // Comes last because it fills area_ and footerRow_, which must exist by now.
    rebuild();
}

OnboardingSheet::~OnboardingSheet() = default;

void OnboardingSheet::setStep(int step) {
    // With 4 steps, 9 becomes 3 and -1 becomes 0. The inner max keeps the upper bound from falling
    // below the lower one, which std::clamp requires.
    step_ = std::clamp(step, 0, std::max(inputs_.totalSteps - 1, 0));
    // Leaving step 4 and coming back starts the pairing mode again.
    if (step_ < 3) {
        mode_ = inputs_.initialPairingMode;
    }
    rebuild();
}

// Rebuilds the whole step, since the waiting text, the code's size and the IP line all depend on
// the mode. That takes away the very switch that was tapped, so the handlers in pairConfirm()
// queue this call instead of making it directly.
void OnboardingSheet::setPairingMode(Mode mode) {
    mode_ = mode;
    rebuild();
}

// Without a receiver the set of identities is empty, so only the override can give a name.
std::optional<std::string> OnboardingSheet::liveCameraName() const {
    ReceiverSettings* receiver = inputs_.receiver;
    return OnboardingSteps::liveCameraName(
        inputs_.liveCameraNameOverride,
        receiver ? receiver->connectedIdentities() : std::set<std::string, std::less<>>{},
        [receiver](const std::string& identity) {
            return receiver ? receiver->pairedName(identity) : std::nullopt;
        });
}

void OnboardingSheet::rebuild() {
    // The old step goes on the next turn: a button of it may be the one being pressed.
    const auto retire = [](QWidget* old) {
        // Detaching takes the old widget out of the sheet at once, while deleteLater() keeps it
        // alive until control is back in the event loop.
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    };
    // takeWidget() hands the old step over to this method. Calling setWidget() alone would delete
    // it on the spot, together with a button whose click may still be running.
    if (QWidget* old = area_->takeWidget()) {
        retire(old);
    }
    area_->setWidget(stepView());

    // Empties the row from the front until takeAt() returns null. A taken item belongs to the
    // caller and is deleted here; the stretch is an item without a widget, so there is nothing to
    // retire for it.
    while (QLayoutItem* item = footerRow_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            retire(widget);
        }
        delete item;
    }
    const auto shown = OnboardingSteps::footer(step_, inputs_.totalSteps);
    auto* dots = new StepDots(inputs_.totalSteps, step_);
    ProbeAnchor::mark(dots, "onboarding.dots");
    footerRow_->addWidget(dots);
    footerRow_->addStretch(1);
    auto* skip = new QPushButton("Skip");
    skip->setFlat(true);
    // A push button in a dialog is auto-default unless told otherwise, and Return would then click
    // a focused Skip instead of moving on through keyPressEvent(). The other buttons turn it off
    // for the same reason.
    skip->setAutoDefault(false);
    skip->setStyleSheet("QPushButton { color: " + css(Theme::textDim) +
                        "; border: none; padding: 4px 8px; }");
    ProbeAnchor::mark(skip, "onboarding.skip");
    connect(skip, &QPushButton::clicked, this, [this] { finish(); });
    footerRow_->addWidget(skip);
    if (shown.back) {
        auto* back = new QPushButton("Back");
        back->setAutoDefault(false);
        back->setStyleSheet("QPushButton { color: " + css(Theme::accent) + "; }");
        ProbeAnchor::mark(back, "onboarding.back");
        connect(back, &QPushButton::clicked, this,
                [this] { setStep(OnboardingSteps::back(step_)); });
        footerRow_->addWidget(back);
    }
    auto* forward = new BrandProminentButton(shown.done ? "Done" : "Next");
    forward->setAutoDefault(false);
    ProbeAnchor::mark(forward, "onboarding.next");
    connect(forward, &QPushButton::clicked, this, [this] { advance(); });
    footerRow_->addWidget(forward);
}

// Serves both the forward button and Return. It asks footer() with the same step and total as
// rebuild() did, so the action matches the label shown: with 4 steps, step 2 goes on to 3 and step
// 3 finishes.
void OnboardingSheet::advance() {
    if (OnboardingSteps::footer(step_, inputs_.totalSteps).done) {
        finish();
    } else {
        setStep(OnboardingSteps::next(step_, inputs_.totalSteps));
    }
}

void OnboardingSheet::keyPressEvent(QKeyEvent* event) {
    // Key_Return is the main key and Key_Enter the keypad's. Other keys go on to QDialog, which
    // turns Escape into reject().
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        advance();
        return;
    }
    QDialog::keyPressEvent(event);
}

// The base reject() is not called, so the dialog's result is Accepted on this way out too.
void OnboardingSheet::reject() {
    // Escape and the window's close request are Skip.
    finish();
}

void OnboardingSheet::finish() {
    if (finished_) {
        return;
    }
    // Set before markComplete(), which can announce a change: an observer that closes the sheet in
    // response comes back through reject(), and the check above then stops a second run.
    finished_ = true;
    inputs_.state->markComplete();
    // Hidden now; the owner's close follows the state's change on a later turn.
    QDialog::done(QDialog::Accepted);
}

// Returns a new widget without a parent, which the scroll area in rebuild() takes over. The
// default case also covers steps past 3 when the total is above 4, in line with the tests of step_
// against 3 elsewhere.
QWidget* OnboardingSheet::stepView() {
    switch (step_) {
        case 0:
            return welcome();
        case 1:
            return permissions();
        case 2:
            return cameraApp();
        default:
            return pairConfirm();
    }
}

QWidget* OnboardingSheet::welcome() {
    auto* view = new QWidget;
    auto* column = stepColumn(view);
    // This stretch and the equal one below centre the block between them, while the closing line
    // stays at the bottom.
    column->addStretch(1);
    column->addWidget(title("Welcome to LUMETRA", 28));
    column->addWidget(
        text("Turn phones into a multi-camera VJ rig. Your camera feeds run through "
             "Camera, Filters and Effects looks, then out to your stage screen.",
             14, Theme::textDim, QFont::Normal));
    auto* demo = new QPushButton("Try Demo Mode — see visuals right now, no phone needed");
    demo->setAutoDefault(false);
    QFont font = demo->font();
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    demo->setFont(font);
    demo->setStyleSheet("QPushButton { color: white; background: " + css(Theme::accent) +
                        "; border: none; border-radius: 6px; padding: 6px 12px; }");
    ProbeAnchor::mark(demo, "onboarding.demo");
    connect(demo, &QPushButton::clicked, this, [this] {
        // Without a startDemo callback the click still finishes the sheet, so choosing the demo
        // counts as completing the onboarding either way.
        if (inputs_.startDemo) {
            inputs_.startDemo();
        }
        finish();
    });
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    line->addWidget(new Symbol("play.display", 16, Theme::accent, 20));
    line->addWidget(demo);
    line->addStretch(1);
    column->addLayout(line);
    column->addStretch(1);
    column->addWidget(text("Four steps, about 30 seconds.", 12, Theme::textFaint, QFont::Normal));
    return view;
}

QWidget* OnboardingSheet::permissions() {
    auto* view = new QWidget;
    auto* column = stepColumn(view);
    column->addWidget(title("Permissions", 24));
    column->addWidget(
        text("LUMETRA asks for nothing up front: a camera or the microphone is "
             "opened the first time a feature needs it. If one is refused, the "
             "system settings decide it.",
             13, Theme::textDim, QFont::Normal));
    auto* rows = new QVBoxLayout;
    rows->setSpacing(12);
    for (const auto& row : OnboardingSteps::permissionRows()) {
        rows->addWidget(explanationRow(row));
    }
    column->addLayout(rows);
    // Takes up the height that is left, so the rows stay together at the top instead of spreading
    // over the step.
    column->addStretch(1);
    return view;
}

QWidget* OnboardingSheet::cameraApp() {
    auto* view = new QWidget;
    auto* column = stepColumn(view);
    column->addWidget(title("Get the camera app", 24));
    column->addWidget(
        text("Phones become cameras in a browser or through the Android app. "
             "Before pairing, make sure the phone is ready:",
             13, Theme::textDim, QFont::Normal));
    auto* rows = new QVBoxLayout;
    rows->setSpacing(12);
    for (const auto& row : OnboardingSteps::checklistRows()) {
        rows->addWidget(explanationRow(row));
    }
    column->addLayout(rows);
    // Pushes the hint to the bottom edge while the rows fit. When they do not, the stretch shrinks
    // to nothing and the scroll area scrolls.
    column->addStretch(1);
    column->addWidget(text("Next: pair with the QR code.", 11, Theme::textFaint, QFont::Normal));
    return view;
}

QWidget* OnboardingSheet::pairConfirm() {
    auto* view = new QWidget;
    auto* column = stepColumn(view);
    column->addWidget(title("Pair & confirm", 24));
    // Read once, so the status box, the code's size and shownLive_ agree within one build even
    // though the receiver may change later.
    const auto live = liveCameraName();
    shownLive_ = live;
    if (live) {
        auto* status = new QWidget;
        status->setObjectName("onboarding.live");
        // The selector names this one object, so the labels inside do not take on the fill. The
        // dot is escaped because a plain dot in a style sheet starts a class selector.
        status->setStyleSheet("#onboarding\\.live { background: " + [] {
            QColor fill = toQColor(Theme::live);
            fill.setAlphaF(0.12);
            return fill.name(QColor::HexArgb);
        }() + "; border-radius: 10px; }");
        auto* line = new QHBoxLayout(status);
        line->setContentsMargins(14, 14, 14, 14);
        line->setSpacing(10);
        line->addWidget(new Symbol("checkmark.circle.fill", 24, Theme::live, 24));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(text("Camera Live", 16, Theme::live, QFont::Bold, false));
        auto* detail = text(QString::fromStdString(OnboardingSteps::liveText(*live)), 12,
                            Theme::textDim, QFont::Normal);
        ProbeAnchor::mark(detail, "onboarding.live.name");
        texts->addWidget(detail);
        line->addLayout(texts, 1);
        column->addWidget(status);
    } else {
        auto* waiting = text(QString::fromStdString(OnboardingSteps::waitingText(mode_)), 13,
                             Theme::textDim, QFont::Normal);
        ProbeAnchor::mark(waiting, "onboarding.waiting");
        column->addWidget(waiting);
    }
    // The pairing card: its code's place at the step's size, and its Web / Native switch.
    auto* line = new QHBoxLayout;
    line->setSpacing(18);
    // 140 when a camera is live, whatever the mode, else 150 for Web and 170 for Native. Both
    // branches below use it, so the code takes the same room with or without a pairing model.
    const int side = OnboardingSteps::qrSide(live.has_value(), mode_);
    if (inputs_.pairing) {
        using CardMode = PairingQRCardModel::Mode;
        PairingQRCard::Options options;
        options.size = side;
        // A rebuild keeps nothing of the old card, so the new one has to be given the current
        // mode.
        options.initialMode = mode_ == Mode::web ? CardMode::web : CardMode::native;
        // The sheet is the context of the queued call, so Qt drops the call if the sheet is
        // destroyed before the next turn.
        options.onModeChange = [this](CardMode mode) {
            // Redrawn on the next turn: the card is still in its chip's tap.
            QMetaObject::invokeMethod(
                this,
                [this, mode] { setPairingMode(mode == CardMode::web ? Mode::web : Mode::native); },
                Qt::QueuedConnection);
        };
        // Uses the same queue as the sheet's own refresher, with the same fallback to the shared
        // one.
        auto* qr = new PairingQRCard(
            inputs_.pairing, inputs_.queue != nullptr ? *inputs_.queue : MainQueue::shared(),
            std::move(options));
        ProbeAnchor::mark(qr, "onboarding.qr");
        line->addWidget(qr, 0, Qt::AlignTop);
    } else {
        // Without a pairing model the code's place is a blank square, and the two chips below
        // still switch the mode.
        auto* card = new QWidget;
        auto* cardColumn = new QVBoxLayout(card);
        cardColumn->setContentsMargins(0, 0, 0, 0);
        cardColumn->setSpacing(6);
        auto* code = new QLabel;
        code->setFixedSize(side, side);
        code->setStyleSheet("background: " + css(Theme::surfaceHi) + "; border-radius: 6px;");
        ProbeAnchor::mark(code, "onboarding.qr");
        cardColumn->addWidget(code);
        auto* modes = new QHBoxLayout;
        modes->setSpacing(6);
        for (const auto [mode, label] :
             {std::pair{Mode::web, "Web"}, std::pair{Mode::native, "Native"}}) {
            auto* chip = new ChipButton(label, true, [this, mode] {
                // Redrawn on the next turn: the chip is still in its own tap.
                QMetaObject::invokeMethod(
                    this, [this, mode] { setPairingMode(mode); }, Qt::QueuedConnection);
            });
            // The selection follows mode_ alone: a tap queues a rebuild, which makes both chips
            // anew.
            chip->setSelected(mode_ == mode);
            modes->addWidget(chip);
        }
        modes->addStretch(1);
        cardColumn->addLayout(modes);
        line->addWidget(card, 0, Qt::AlignTop);
    }
    if (mode_ == Mode::native) {
        auto* info = new QVBoxLayout;
        info->setSpacing(6);
        // Without a receiver, or when it reports no address, the row shows a dash, so the line is
        // there in either case.
        const auto ip = inputs_.receiver ? inputs_.receiver->lanIP() : std::nullopt;
        auto* row = text("IP  " + QString::fromStdString(ip.value_or("—")), 12, Theme::textDim,
                         QFont::Normal, false);
        ProbeAnchor::mark(row, "onboarding.ip");
        info->addWidget(row);
        info->addStretch(1);
        line->addLayout(info);
    }
    // Takes the width that is left, so the code and the IP line stay together at the left.
    line->addStretch(1);
    column->addLayout(line);
    column->addStretch(1);
    column->addWidget(
        text("No phone handy? Hit Done — you can pair anytime from the Cameras card, "
             "or run Demo Mode.",
             11, Theme::textFaint, QFont::Normal));
    return view;
}

}  // namespace lumetra
