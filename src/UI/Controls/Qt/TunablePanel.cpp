/*
 * Builds a fixed-size panel that edits one look: a header, sliders for its stage amount and
 * parameters, and buttons to save or reset the defaults. A slider move runs its write closure,
 * which calls the actions; a pipeline change runs sync() on the sliders, which re-read their
 * values with signals blocked, so nothing is echoed back. Saving and resetting discard the whole
 * body and build it again, so pointers to sliders hold only until the next rebuild().
 */
#include "UI/Controls/Qt/TunablePanel.h"

#include "LiveStack/StylePipeline.h"
#include "Styles/TunableDefaults.h"
#include "UI/Controls/PipelineControlActions.h"
#include "UI/Controls/PipelineControlRules.h"
#include "UI/Controls/Qt/ControlsPaint.h"
#include "UI/Controls/Qt/PipelinePills.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Theme.h"
#include "UI/Library/PipelineDisplayName.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

namespace lumetra {

using namespace ControlsPaint;
namespace Rules = PipelineControlRules;

namespace {

// SAVE AS DEFAULT (filled) and RESET (outlined).
class PanelButton final : public QPushButton {
public:
    PanelButton(const QString& text, bool filled, QWidget* parent)
        : QPushButton(text, parent), filled_(filled) {
        setFont(face(10, QFont::Bold, 1));
        setCursor(Qt::PointingHandCursor);
        // Measures with the font set above, so setFont() must come first. The text gets 10 pixels
        // on either side and 6 above and below: a 60 by 12 text makes an 80 by 24 button.
        const QSize textSize = fontMetrics().size(Qt::TextSingleLine, text);
        setFixedSize(textSize.width() + 20, textSize.height() + 12);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (filled_) {
            capsule(painter, rect(), Theme::brandBlue, std::nullopt);
        } else {
            capsule(painter, rect(), std::nullopt, Theme::border);
        }
        painter.setPen(toQColor(filled_ ? Theme::onAccent : Theme::text));
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool filled_;
};

}  // namespace

// QSlider works in whole steps, so it runs from 0 to sliderSteps and Rules converts to and from
// the parameter's range. sync() sets the first position before the connection exists, so building
// the control writes nothing.
ParameterSlider::ParameterSlider(const TunableParameter& parameter,
                                 std::function<void(double)> write, QWidget* parent)
    : QWidget(parent), parameter_(parameter), write_(std::move(write)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* top = new QHBoxLayout();
    top->addWidget(plainLabel(upper(parameter_.title), face(9, QFont::Bold, 1), Theme::textDim));
    top->addStretch(1);
    valueLabel_ = plainLabel({}, face(10, QFont::DemiBold, 0, true), Theme::textFaint);
    valueLabel_->setObjectName("parameterValue");
    top->addWidget(valueLabel_);
    column->addLayout(top);
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setRange(0, Rules::sliderSteps);
    slider_->setSingleStep(1);
    slider_->setPageStep(Rules::sliderSteps / 20);
    QPalette palette = slider_->palette();
    palette.setColor(QPalette::Highlight, toQColor(Theme::brandBlue));
    slider_->setPalette(palette);
    column->addWidget(slider_);
    sync();
    connect(slider_, &QSlider::valueChanged, this, [this](int position) {
        const double value = Rules::sliderValue(parameter_.range, position);
        write_(value);
        valueLabel_->setText(qstring(Rules::formatValue(parameter_.format, value)));
    });
}

// A parameter without a getter reads as 0.
double ParameterSlider::value() const {
    return parameter_.get ? parameter_.get() : 0;
}

// Displays a value without writing it. The blocker keeps setValue() from emitting valueChanged,
// whose handler would write back the value of the nearest step. The label formats the value as
// given, not the step.
void ParameterSlider::show(double value) {
    const QSignalBlocker blocker(slider_);
    slider_->setValue(Rules::sliderPosition(parameter_.range, value));
    valueLabel_->setText(qstring(Rules::formatValue(parameter_.format, value)));
}

void ParameterSlider::sync() {
    show(value());
}

// Writes the value as given, not rounded to a step. show() is silent, so write_ runs once.
void ParameterSlider::moveTo(double value) {
    write_(value);
    show(value);
}

QString ParameterSlider::valueText() const {
    return valueLabel_->text();
}

TunablePanel::TunablePanel(std::shared_ptr<Tunable> look, PipelineControlActions& actions,
                           QWidget* parent)
    : QWidget(parent), look_(std::move(look)), actions_(actions) {
    setObjectName("tunablePanel");
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, toQColor(Theme::bg));
    setPalette(palette);
    rebuild();
    // A remote change or a glide moves the sliders; the panel never writes back.
    observation_ = actions_.pipeline().objectWillChange().connect([this] {
        // Goes through the members because rebuild() replaces the sliders; amount_ is null for a
        // look without stage parameters.
        if (amount_) {
            amount_->sync();
        }
        for (auto* slider : sliders_) {
            slider->sync();
        }
    });
}

// isHidden() reports the tag's own flag, so the answer holds even while the panel is off screen,
// when isVisible() would be false.
bool TunablePanel::showsCustom() const {
    return custom_ != nullptr && !custom_->isHidden();
}

std::vector<ParameterSlider*> TunablePanel::sliders() const {
    return sliders_;
}

// The tick must rise before rebuild(), which puts it into the slider names: at tick 2 they begin
// with "2-". The rebuild also updates the custom tag.
void TunablePanel::saveAsDefault() {
    actions_.saveAsDefault(*look_);
    ++refreshTick_;
    rebuild();
}

void TunablePanel::resetToBuiltIn() {
    actions_.resetToBuiltIn(*look_);
    ++refreshTick_;
    rebuild();
}

void TunablePanel::rebuild() {
    // A widget takes no second layout while it has one, so the old one goes first; on the first
    // call this deletes null, which does nothing. Deleting a layout leaves its widgets alive, so
    // the body is removed separately.
    delete layout();
    // Called from the buttons inside the old body: it goes once their click is over.
    if (body_ != nullptr) {
        body_->hide();
        body_->deleteLater();
    }
    // The old sliders live until the deferred delete, and the pipeline observer must not reach
    // them after it.
    sliders_.clear();
    amount_ = nullptr;
    custom_ = nullptr;

    Tunable& look = *look_;
    const auto visible = Rules::visibleParameters(look);
    const auto stage = Rules::stageParameters(look, actions_.pipeline());
    const int height = int(Rules::panelHeight(visible.size(), stage.size()));
    setFixedSize(int(Rules::panelWidth), height);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    body_ = scroll;
    outer->addWidget(scroll);

    auto* content = new QWidget();
    content->setObjectName("tunablePanelContent");
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);

    auto* header = new QHBoxLayout();
    header->addWidget(plainLabel(upper(PipelineDisplayName::name(look)),
                                 face(12, QFont::Black, 1.2), Theme::text));
    if (look.usesPersonMask()) {
        header->addWidget(new PersonMaskBadge(Theme::brandBlue, false, false));
    }
    header->addStretch(1);
    custom_ = new CustomTag();
    // The tag is laid out in both cases and merely hidden without saved defaults; showsCustom()
    // reads that flag.
    custom_->setHidden(!TunableDefaults::hasSavedDefaults(look, actions_.defaults()));
    header->addWidget(custom_);
    column->addLayout(header);

    for (const auto& parameter : stage) {
        // The stage amount is written by look ID through setEffectAmount(), while the parameters
        // below go through setParameter().
        amount_ = new ParameterSlider(parameter, [this, id = std::string(look.id())](double value) {
            actions_.setEffectAmount(id, value);
        });
        amount_->setObjectName(QString("%1-stage-%2").arg(refreshTick_).arg(qstring(parameter.id)));
        amount_->setToolTip(qstring(Rules::amountTooltip));
        column->addWidget(amount_);
    }
    // Visible parameters bring their sliders and both buttons. A look with stage parameters alone
    // gets neither buttons nor a note, and the note appears when both lists are empty.
    if (!visible.empty()) {
        for (const auto& parameter : visible) {
            auto* slider = new ParameterSlider(parameter, [this, id = parameter.id](double value) {
                actions_.setParameter(*look_, id, value);
            });
            slider->setObjectName(QString("%1-%2").arg(refreshTick_).arg(qstring(parameter.id)));
            sliders_.push_back(slider);
            column->addWidget(slider);
        }
        auto* buttons = new QHBoxLayout();
        buttons->setContentsMargins(0, 4, 0, 0);
        buttons->setSpacing(8);
        auto* save = new PanelButton("SAVE AS DEFAULT", true, content);
        save->setObjectName("saveAsDefault");
        auto* reset = new PanelButton("RESET", false, content);
        reset->setObjectName("resetToBuiltIn");
        connect(save, &QPushButton::clicked, this, [this] { saveAsDefault(); });
        connect(reset, &QPushButton::clicked, this, [this] { resetToBuiltIn(); });
        buttons->addWidget(save);
        buttons->addWidget(reset);
        buttons->addStretch(1);
        column->addLayout(buttons);
    } else if (stage.empty()) {
        auto* none =
            plainLabel(qstring(Rules::noParametersText), face(12, QFont::Medium), Theme::textDim);
        none->setObjectName("noParameters");
        column->addWidget(none);
    }
    column->addStretch(1);
    // The scroll area takes ownership of content, whose layout is complete by now.
    scroll->setWidget(content);
}

}  // namespace lumetra
