/*
 * Lays out the modal pairing dialog: the QR card and beside it an information column, one for the
 * web mode and one for the native mode. Both columns are built once in the constructor; refresh()
 * shows one of them and fills it from PairingSheetModel. The mode is switched on the card, whose
 * onModeChange callback copies it into displayMode_ and refreshes the sheet. The card and the
 * sheet share one source, but each listens to its changes with a CoalescedRefresh of its own.
 */
#include "UI/Pairing/Qt/PairingSheet.h"

#include "UI/Kit/CoalescedRefresh.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Qt/ProbeAnchor.h"
#include "UI/Kit/Qt/SectionLabel.h"
#include "UI/Pairing/PairingSheetModel.h"
#include "UI/Pairing/PairingSource.h"
#include "UI/Pairing/Qt/PairingQRCard.h"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextEdit>
#include <QVBoxLayout>

namespace lumetra {

namespace {

// With the column width below this fixes the room for a value: 620 - 48 - 220 - 24 leaves a column
// of 328, and 328 - 50 - 8 leaves 270 beside the label.
constexpr int infoLabelWidth = 50;
// The information column's width: the sheet less its padding, the card and the spacing.
constexpr int columnWidth = PairingSheetModel::width - 2 * 24 - PairingSheetModel::qrSide - 24;

QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

// Labels start as plain text, so that values from the source are not read as markup. joinsAsLine()
// switches its label to rich text, which is why joinsAs() has to escape what it inserts.
QLabel* text(int pixels, QFont::Weight weight, const Color& color, bool wraps, QWidget* parent,
             bool monospaced = false) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : label->font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, toQColor(color));
    label->setPalette(palette);
    label->setWordWrap(wraps);
    return label;
}

// The small upper-case caption of a value ("ADDRESS", "IP", "ROOM").
QLabel* caption(const QString& title, QWidget* parent) {
    auto* label = text(9, QFont::Bold, Theme::textFaint, false, parent, true);
    QFont font = label->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    label->setFont(font);
    label->setText(title);
    return label;
}

// The drawn close symbol: a filled circle with a cross cut out of it.
class CloseButton final : public QAbstractButton {
public:
    explicit CloseButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(18, 18);
        setCursor(Qt::PointingHandCursor);
        // Keeps the keyboard focus off the cross when the dialog opens. Escape still closes the
        // sheet through QDialog.
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath circle;
        circle.addEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        QPainterPath cross;
        const QPointF c = QRectF(rect()).center();
        const double arm = 3.6;
        QPainterPathStroker stroker;
        stroker.setWidth(1.8);
        stroker.setCapStyle(Qt::RoundCap);
        QPainterPath lines;
        lines.moveTo(c + QPointF(-arm, -arm));
        lines.lineTo(c + QPointF(arm, arm));
        lines.moveTo(c + QPointF(arm, -arm));
        lines.lineTo(c + QPointF(-arm, arm));
        // The stroker turns the two open lines into an area 1.8 wide with round ends. Only an area
        // can be subtracted from the circle, and the subtraction lets the sheet's background show
        // through the cross.
        cross = stroker.createStroke(lines);
        QColor color = toQColor(Theme::textDim);
        if (isDown()) {
            color.setAlphaF(color.alphaF() * 0.7);
        }
        painter.fillPath(circle.subtracted(cross), color);
    }
};

// Both parts are escaped because the label reads the result as rich text; an identity containing
// an angle bracket or an ampersand appears as it is written. HexArgb keeps the alpha of the theme
// colours in their names.
QString joinsAs(const std::string& identity) {
    return "<span style=\"color:" + toQColor(Theme::textDim).name(QColor::HexArgb) + "\">" +
           q(PairingSheetModel::joinsAsPrefix).toHtmlEscaped() +
           "</span><span style=\"color:" + toQColor(Theme::accent).name(QColor::HexArgb) + "\">" +
           QString::fromStdString(identity).toHtmlEscaped() + "</span>";
}

QLabel* joinsAsLine(QWidget* parent) {
    auto* label = text(11, QFont::Medium, Theme::textDim, true, parent);
    label->setTextFormat(Qt::RichText);
    return label;
}

// The three slots are title, subtitle and note, and setHeading() fills them in that order. Taking
// the array by reference makes the compiler refuse one of another length.
void headingBlock(QVBoxLayout* column, QLabel* (&labels)[3], QWidget* parent) {
    auto* block = new QVBoxLayout;
    block->setSpacing(4);
    labels[0] = text(14, QFont::DemiBold, Theme::text, true, parent);
    labels[1] = text(12, QFont::Normal, Theme::textDim, true, parent);
    labels[2] = text(10, QFont::Normal, Theme::textFaint, true, parent);
    for (QLabel* label : labels) {
        block->addWidget(label);
    }
    column->addLayout(block);
}

// One mode's column: its heading block, then what the caller adds.
QVBoxLayout* infoColumn(QWidget*& widget, QLabel* (&heading)[3], const char* probe,
                        QWidget* parent) {
    // The new widget goes straight into the caller's member, through which refresh() later shows
    // and hides the column. The fixed width makes the wrapped labels break at the same place in
    // both modes.
    widget = new QWidget(parent);
    widget->setFixedWidth(columnWidth);
    ProbeAnchor::mark(widget, probe);
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    headingBlock(column, heading, widget);
    return column;
}

void setHeading(QLabel* (&labels)[3], const PairingSheetModel::Heading& heading) {
    labels[0]->setText(q(heading.title));
    labels[1]->setText(q(heading.subtitle));
    labels[2]->setText(q(heading.note));
}

// A value of at most two lines, cut in the middle.
void setInfoValue(QLabel* label, const std::string& value) {
    // The 8 is the spacing of the row between label and value. The value gets 270 on a line and is
    // cut at 2 * 270 - 8 = 532 in all: a text 500 wide stays whole and wraps, one 600 wide loses
    // its middle.
    const int width = columnWidth - infoLabelWidth - 8;
    const QString whole = q(value);
    QString shown = label->fontMetrics().elidedText(whole, Qt::ElideMiddle, 2 * width - 8);
    if (label->fontMetrics().horizontalAdvance(whole) <= width) {
        shown = whole;
    }
    label->setText(shown);
    // The tooltip carries the full value only when it was cut. The empty string clears a tip left
    // by an earlier, longer value.
    label->setToolTip(shown == whole ? QString() : whole);
}

}  // namespace

PairingSheet::PairingSheet(std::shared_ptr<PairingSource> source, MainQueue& queue, QWidget* parent)
    : QDialog(parent), source_(std::move(source)) {
    setModal(true);
    setWindowTitle(q(PairingSheetModel::title));
    setFixedSize(PairingSheetModel::width, PairingSheetModel::height);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, toQColor(Theme::bg));
    setPalette(palette);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);

    auto* header = new QHBoxLayout;
    header->addWidget(new SectionLabel(q(PairingSheetModel::title), this), 0, Qt::AlignVCenter);
    header->addStretch(1);
    auto* close = new CloseButton(this);
    close->setAccessibleName(q(PairingSheetModel::closeLabel));
    close->setToolTip(q(PairingSheetModel::closeLabel));
    ProbeAnchor::mark(close, "pairing.close");
    // The same slot that Escape reaches, so both ways of closing give the dialog the same result.
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    header->addWidget(close, 0, Qt::AlignVCenter);
    column->addLayout(header);

    auto* body = new QHBoxLayout;
    body->setSpacing(24);
    body->setAlignment(Qt::AlignTop);
    PairingQRCard::Options options;
    options.size = PairingSheetModel::qrSide;
    // The web column shows the address itself, so the card's own caption would repeat it.
    options.showsCaption = false;
    // The card does not announce its initial mode. This must therefore match the initial value of
    // displayMode_, or the card and the column would differ until the first click.
    options.initialMode = Mode::web;
    // Called from chooseMode() only, and so not while the card is being constructed. That matters
    // because refresh() uses the columns, which are built further down.
    options.onModeChange = [this](Mode mode) {
        displayMode_ = mode;
        refresh();
    };
    // The parameter source was moved from in the initialiser list, so the card gets its share from
    // source_.
    card_ = new PairingQRCard(source_, queue, std::move(options), this);
    body->addWidget(card_, 0, Qt::AlignTop);

    auto* info = new QVBoxLayout;
    info->setSpacing(14);
    info->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    QVBoxLayout* webColumn = infoColumn(web_, webHeading_, "pairing.column.web", this);
    auto* addressBlock = new QVBoxLayout;
    addressBlock->setSpacing(3);
    addressBlock->addWidget(caption("ADDRESS", web_));
    // A text view, so that the address wraps anywhere and copies without inserted breaks.
    address_ = new QTextEdit(web_);
    address_->setReadOnly(true);
    address_->setFrameShape(QFrame::NoFrame);
    // Scroll bars are not needed: refresh() gives the view the full height of its wrapped text.
    address_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    address_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    address_->setWordWrapMode(QTextOption::WrapAnywhere);
    address_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Without the document's own margin the address lines up with the caption above it, and the
    // height measured in refresh() is that of the text alone.
    address_->document()->setDocumentMargin(0);
    address_->viewport()->setAutoFillBackground(false);
    address_->setStyleSheet("QTextEdit { background: transparent; color: " +
                            toQColor(Theme::text).name(QColor::HexArgb) + "; }");
    {
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPixelSize(12);
        font.setWeight(QFont::Medium);
        address_->setFont(font);
    }
    address_->setFixedWidth(columnWidth);
    ProbeAnchor::mark(address_, "pairing.address");
    addressBlock->addWidget(address_);
    webColumn->addLayout(addressBlock);
    webJoinsAs_ = joinsAsLine(web_);
    ProbeAnchor::mark(webJoinsAs_, "pairing.joinsAs.web");
    webColumn->addWidget(webJoinsAs_);
    auto* note = text(10, QFont::Normal, Theme::textFaint, true, web_);
    // The note does not depend on the facts, so empty ones will do and it is set just once.
    // refresh() does not touch it; a note that came to vary with the facts would have to be set
    // there.
    note->setText(q(PairingSheetModel::column(Mode::web, {}).note));
    webColumn->addWidget(note);
    webColumn->addStretch(1);
    info->addWidget(web_);

    QVBoxLayout* nativeColumn = infoColumn(native_, nativeHeading_, "pairing.column.native", this);
    auto* rows = new QVBoxLayout;
    rows->setSpacing(6);
    // The tuples carry the addresses of ip_ and room_, so the loop creates each label directly in
    // its member.
    for (auto [title, value, probe] :
         {std::tuple{"IP", &ip_, "pairing.ip"}, std::tuple{"ROOM", &room_, "pairing.room"}}) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* label = caption(title, native_);
        label->setFixedWidth(infoLabelWidth);
        // The caption is 9 pixels high and the value 11; the common baseline keeps them on one
        // line of writing, also when the value wraps.
        row->addWidget(label, 0, Qt::AlignBaseline);
        *value = text(11, QFont::Medium, Theme::text, true, native_, true);
        (*value)->setTextInteractionFlags(Qt::TextSelectableByMouse);
        (*value)->setWordWrap(true);
        ProbeAnchor::mark(*value, probe);
        row->addWidget(*value, 1, Qt::AlignBaseline);
        rows->addLayout(row);
    }
    nativeColumn->addLayout(rows);
    nativeJoinsAs_ = joinsAsLine(native_);
    ProbeAnchor::mark(nativeJoinsAs_, "pairing.joinsAs.native");
    nativeColumn->addWidget(nativeJoinsAs_);
    nativeColumn->addStretch(1);
    info->addWidget(native_);

    body->addLayout(info, 1);
    column->addLayout(body, 1);

    // The headings are fixed for each mode, so both are filled here from empty facts, and a mode
    // switch only has to change which column is visible.
    setHeading(webHeading_, PairingSheetModel::column(Mode::web, {}).heading);
    setHeading(nativeHeading_, PairingSheetModel::column(Mode::native, {}).heading);
    // Both this and the first refresh() must follow the building of the two columns, because
    // refresh() dereferences their widgets.
    refresh_ = std::make_unique<CoalescedRefresh>(
        queue, std::vector<ObservableObject*>{&source_->changes()}, [this] { refresh(); });
    refresh();
}

// Defined here, where CoalescedRefresh is a complete type; the header only declares it, and the
// unique_ptr could not delete it there.
PairingSheet::~PairingSheet() = default;

// Only the visible column is filled. The hidden one may hold old values, which is harmless because
// a mode switch comes through here and fills it as it appears.
void PairingSheet::refresh() {
    const PairingFacts facts = source_->facts();
    const auto column = PairingSheetModel::column(displayMode_, facts);
    web_->setVisible(displayMode_ == Mode::web);
    native_->setVisible(displayMode_ == Mode::native);
    if (displayMode_ == Mode::web) {
        const QString address = QString::fromStdString(column.address);
        // Setting the text again would drop the operator's selection in the middle of copying, so
        // an unchanged address is left alone.
        if (address_->toPlainText() != address) {
            address_->setPlainText(address);
        }
        // The width has to be set before the size is read, since the height follows from the
        // wrapping. The added pixel makes up for the fraction lost in the cast: 31.6 becomes 31 +
        // 1 = 32.
        address_->document()->setTextWidth(columnWidth);
        address_->setFixedHeight(static_cast<int>(address_->document()->size().height()) + 1);
        webJoinsAs_->setText(joinsAs(column.joinsAs));
    } else {
        setInfoValue(ip_, column.rows[0].value);
        setInfoValue(room_, column.rows[1].value);
        nativeJoinsAs_->setText(joinsAs(column.joinsAs));
    }
}

}  // namespace lumetra
