/*
 * Draws the output window's disc buttons and runs the display popover. The look of each disc comes
 * from OutputWindowControlsModel at every refresh(), while clicks leave through callbacks that the
 * owner sets. The test pattern is the exception: its click writes straight to the shared settings.
 * The popover is made once and kept, but its rows are built anew at each opening, from the
 * preferred display and the displays offered at that moment.
 */
#include "UI/Output/Qt/OutputWindowControls.h"

#include "UI/Header/Qt/ShowIcons.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Qt/ProbeAnchor.h"
#include "UI/Kit/Theme.h"
#include "UI/Output/OutputConfig.h"
#include "UI/Recordings/Qt/RecordPopover.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace lumetra {

namespace {

// The length is passed along because a string_view need not end in a null character.
QString qtText(std::string_view value) {
    return QString::fromUtf8(value.data(), qsizetype(value.size()));
}

// A popover row: a check mark (its place kept when unchecked), 6 points, the title.
class PickerRowButton final : public QAbstractButton {
public:
    PickerRowButton(const OutputWindowControlsModel::PickerRow& row, QWidget* parent)
        : QAbstractButton(parent) {
        setText(QString::fromStdString(row.title));
        // Checked: the chosen row.
        setCheckable(true);
        // Has to follow setCheckable(): a button that is not checkable ignores setChecked().
        setChecked(row.selected);
        setAccessibleName(text());
    }
    QSize sizeHint() const override {
        const int width = fontMetrics().horizontalAdvance(text());
        // Must agree with the offsets in paintEvent(). A title 100 wide asks for 4 + 12 + 6 + 100
        // + 4 = 126; there the check ends at 16, the text starts at 22 and gets 126 - 16 - 10 =
        // 100, just its own width.
        return {4 + checkSide + 6 + width + 4, fontMetrics().height() + 6};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (underMouse()) {
            painter.fillRect(rect(), toQColor(Theme::surface));
        }
        const QRectF check(4, (height() - checkSide) / 2.0, checkSide, checkSide);
        if (isChecked()) {
            ShowIcons::draw(painter, "checkmark", check, Qt::white);
        }
        painter.setPen(Qt::white);
        painter.drawText(QRectF(check.right() + 6, 0, width() - check.right() - 10, height()),
                         Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    static constexpr int checkSide = 12;
};

}  // namespace

OutputDiscButton::OutputDiscButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    // A click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
}

void OutputDiscButton::setDisc(const OutputWindowControlsModel::Disc& disc) {
    disc_ = disc;
    ProbeAnchor::mark(this, qtText(disc.anchor));
    setAccessibleName(qtText(disc.accessibleLabel));
    setToolTip(qtText(disc.help));
    update();
}

QSize OutputDiscButton::sizeHint() const {
    return {OutputWindowControlsModel::discSide, OutputWindowControlsModel::discSide};
}

void OutputDiscButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 1 point pen is centred on its path, so the circle is drawn half a point inside: on a 32
    // point disc it runs from 0.5 to 31.5 and the ring is not cut off at the edge.
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(QColor(255, 255, 255, 64), 1));
    painter.setBrush(disc_.highlighted ? toQColor(Theme::warn) : QColor(0, 0, 0, 140));
    painter.drawEllipse(circle);
    const QColor glyph = disc_.highlighted ? toQColor(Theme::onAccent) : QColor(Qt::white);
    const QRectF symbol(rect().center().x() - 6.5 + 0.5, rect().center().y() - 6.5 + 0.5, 13, 13);
    // Set after the fill and the ring are drawn, so only the symbol dims while the disc is
    // pressed.
    painter.setOpacity(isDown() ? 0.6 : 1.0);
    ShowIcons::draw(painter, disc_.symbol, symbol, glyph);
}

OutputWindowControls::OutputWindowControls(std::shared_ptr<OutputConfig> output, QWidget* parent)
    : QWidget(parent), output_(std::move(output)) {
    setObjectName("outputControls");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(OutputWindowControlsModel::spacing);
    // The order of creation is the order on screen and the index the accessors use: 0 display, 1
    // test pattern, 2 full screen, 3 close.
    for (auto& button : buttons_) {
        button = new OutputDiscButton(this);
        layout->addWidget(button);
    }
    connect(displayButton(), &QAbstractButton::clicked, this, &OutputWindowControls::togglePicker);
    connect(testPatternButton(), &QAbstractButton::clicked, this,
            [this] { output_->setTestPattern(!output_->testPattern()); });
    // The callbacks are looked up at the click, so the owner may set them after construction; an
    // unset one makes the click do nothing.
    connect(fullscreenButton(), &QAbstractButton::clicked, this, [this] {
        if (onToggleFullscreen) {
            onToggleFullscreen();
        }
    });
    connect(closeButton(), &QAbstractButton::clicked, this, [this] {
        if (onClose) {
            onClose();
        }
    });
    // Starts out as windowed; the owner passes the real state with its own refresh() calls.
    refresh(false);
    adjustSize();
}

void OutputWindowControls::refresh(bool fullscreen) {
    fullscreen_ = fullscreen;
    const auto discs = OutputWindowControlsModel::discs(output_->testPattern(), fullscreen);
    for (std::size_t i = 0; i < discs.size(); ++i) {
        // Discs and buttons are paired by position, so the model must list its discs in the
        // buttons' order and give no more than four.
        buttons_[i]->setDisc(discs[i]);
    }
}

RecordPopover* OutputWindowControls::picker() const {
    // A closed popover may still exist, hidden, so existence alone does not mean open.
    // OutputWindow::leaveEvent() relies on this to tell whether the pointer may be over the
    // popover.
    return picker_ && picker_->isVisible() ? picker_.data() : nullptr;
}

void OutputWindowControls::togglePicker() {
    if (picker()) {
        picker_->close();
        return;
    }
    if (!picker_) {
        picker_ = new RecordPopover(this);
        picker_->setObjectName("outputDisplayPopover");
        picker_->onClosed = [this] {
            if (onPickerClosed) {
                onPickerClosed();
            }
        };
    }
    picker_->open(pickerContent(), displayButton());
}

QWidget* OutputWindowControls::pickerContent() {
    auto* content = new QWidget;
    content->setMinimumWidth(200);
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(8, 8, 8, 8);
    list->setSpacing(2);
    // With no displays callback set, the model gets an empty list.
    const auto rows = OutputWindowControlsModel::pickerRows(
        output_->preferredDisplayID(),
        displays ? displays() : std::vector<OutputConfig::DisplayInfo>{});
    for (const auto& row : rows) {
        auto* button = new PickerRowButton(row, content);
        // A row with identifier 7 is named "outputDisplayRow.7"; the row without an identifier
        // ends in "follow".
        button->setObjectName(row.id ? QString("outputDisplayRow.%1").arg(*row.id)
                                     : QString("outputDisplayRow.follow"));
        // The identifier is copied into the handler because the rows are local and gone by the
        // time of the click.
        connect(button, &QAbstractButton::clicked, this, [this, id = row.id] {
            // The popover goes first: the pick may move the window.
            if (picker_) {
                picker_->close();
            }
            if (onPick) {
                onPick(id);
            }
        });
        list->addWidget(button);
    }
    return content;
}

}  // namespace lumetra
