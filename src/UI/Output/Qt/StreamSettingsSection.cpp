/*
 * Builds the stream section of the settings and keeps it in step with the stream output and a
 * presenter. The service, address and quality handlers copy the output's settings, change one
 * field and hand the copy back, while the stream key goes through the presenter. Each handler that
 * changes more than the typed key ends in refresh(), which rewrites the widgets from both sources;
 * changes made elsewhere reach it through CoalescedRefresh. The text of the key field is left out
 * of refresh(), so a key being typed is not overwritten.
 */
#include "UI/Output/Qt/StreamSettingsSection.h"

#include "Platform/Runtime/MainQueue.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Qt/ProbeAnchor.h"
#include "UI/Kit/Theme.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumetra {

namespace {

// The form with alpha, #AARRGGBB, keeps translucent theme colours translucent in a style sheet:
// white at alpha 128 becomes "#80ffffff".
QString colorName(const Color& color) {
    return toQColor(color).name(QColor::HexArgb);
}

QLabel* makeLabel(const QString& text, double points, const Color& color, bool bold,
                  QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(points);
    font.setBold(bold);
    label->setFont(font);
    label->setStyleSheet("color: " + colorName(color) + ";");
    // QLabel otherwise guesses the format, and a status or address that looks like markup would be
    // rendered as such.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QPushButton* makePlainButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    QFont font = button->font();
    font.setPointSizeF(10);
    font.setBold(true);
    button->setFont(font);
    // The disabled colour is spelled out because a plain colour rule in a style sheet would hold
    // for the disabled state too.
    button->setStyleSheet("QPushButton { color: " + colorName(Theme::text) +
                          "; border: none; } QPushButton:disabled { color: " +
                          colorName(Theme::textDisabled) + "; }");
    return button;
}

// A segmented control: exclusive checkable buttons in a row.
QWidget* makeSegments(QButtonGroup*& group, const std::vector<QString>& titles, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    row->setStyleSheet(
        QString("QPushButton { color: %1; background: transparent; border: 1px solid "
                "%2; padding: 3px 6px; } QPushButton:checked { color: %3; "
                "background: %4; } QPushButton:disabled { color: %5; }")
            .arg(colorName(Theme::textDim), colorName(Theme::borderStrong), colorName(Theme::text),
                 colorName(Theme::surfaceHi), colorName(Theme::textDisabled)));
    group = new QButtonGroup(row);
    // With an exclusive group, a click on the checked segment cannot uncheck it, so one stays
    // chosen once refresh() has checked it.
    group->setExclusive(true);
    for (std::size_t i = 0; i < titles.size(); ++i) {
        auto* button = new QPushButton(titles[i], row);
        button->setCheckable(true);
        layout->addWidget(button);
        // The id is the position in the row. The handlers use it as an index and refresh() looks
        // buttons up by it, so the titles must keep the order of the matching enum and array.
        group->addButton(button, int(i));
    }
    return row;
}

}  // namespace

// The stream must not be null, as the presenter is built from it at once. It is read through
// stream_ because the parameter has been moved from, which needs stream_ to be declared before
// presenter_.
StreamSettingsSection::StreamSettingsSection(std::shared_ptr<StreamOutput> stream,
                                             bool programAudioOn, QWidget* parent, MainQueue* queue)
    : QWidget(parent), stream_(std::move(stream)), presenter_(*stream_, programAudioOn) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* heading = makeLabel("STREAM", 10, Theme::textDim, true, this);
    QFont headingFont = heading->font();
    headingFont.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    heading->setFont(headingFont);
    column->addWidget(heading);

    serviceRow_ = makeSegments(services_, {"YouTube", "Twitch", "Custom"}, this);
    serviceRow_->setToolTip(
        "Where the stream goes. YouTube and Twitch fill in their address; Custom takes any "
        "rtmp:// or rtmps:// server.");
    serviceRow_->setAccessibleName("Streaming service");
    ProbeAnchor::mark(serviceRow_, "settings.stream.service");
    column->addWidget(serviceRow_);
    // idClicked comes from clicks only, so the setChecked() calls in refresh() do not lead back
    // here.
    connect(services_, &QButtonGroup::idClicked, this, [this](int id) {
        auto settings = stream_->settings();
        // The second segment, id 1, picks allStreamServices[1].
        settings.service = allStreamServices[std::size_t(id)];
        stream_->setSettings(settings);
        refresh();
    });

    // Holds the editable address and the fixed one, of which refresh() shows one at a time; the
    // tooltip and the anchor sit on the box so that they serve either.
    auto* addressBox = new QWidget(this);
    auto* addressLayout = new QVBoxLayout(addressBox);
    addressLayout->setContentsMargins(0, 0, 0, 0);
    address_ = new QLineEdit(addressBox);
    address_->setMinimumWidth(80);
    address_->setPlaceholderText("rtmp://host/app");
    address_->setAccessibleName("Stream address");
    fixedAddress_ = makeLabel({}, 11, Theme::textDim, false, addressBox);
    fixedAddress_->setAccessibleName("Stream address");
    addressLayout->addWidget(address_);
    addressLayout->addWidget(fixedAddress_);
    addressBox->setToolTip("The ingest address the stream is sent to.");
    ProbeAnchor::mark(addressBox, "settings.stream.url");
    column->addWidget(addressBox);
    // textEdited reports the operator's typing but not setText(), so the write in refresh() does
    // not store the address again.
    connect(address_, &QLineEdit::textEdited, this, [this](const QString& text) {
        auto settings = stream_->settings();
        settings.url = text.toStdString();
        stream_->setSettings(settings);
        refresh();
    });

    warning_ = makeLabel(StreamSettingsPresenter::addressWarning, 10, Theme::danger, false, this);
    column->addWidget(warning_);

    auto* keyRow = new QWidget(this);
    auto* keyLayout = new QHBoxLayout(keyRow);
    keyLayout->setContentsMargins(0, 0, 0, 0);
    keyLayout->setSpacing(6);
    key_ = new QLineEdit(keyRow);
    key_->setMinimumWidth(80);
    key_->setEchoMode(QLineEdit::Password);
    // While the key is shown as plain text, it cannot be dragged out of the field, and the field
    // offers no context menu.
    key_->setDragEnabled(false);
    key_->setContextMenuPolicy(Qt::NoContextMenu);
    key_->setToolTip(
        "Paste the stream key from the service's dashboard. It is stored only on this computer "
        "and never shown again.");
    key_->setAccessibleName("Stream key");
    ProbeAnchor::mark(key_, "settings.stream.key");
    showKey_ = makePlainButton("Show", keyRow);
    showKey_->setToolTip("Show or hide the key you are typing.");
    forget_ = makePlainButton("Forget", keyRow);
    forget_->setToolTip("Delete the saved stream key from this computer.");
    forget_->setAccessibleName("Forget stream key");
    keyLayout->addWidget(key_, 1);
    keyLayout->addWidget(showKey_);
    keyLayout->addWidget(forget_);
    column->addWidget(keyRow);
    // Return and the loss of focus both end the edit.
    connect(key_, &QLineEdit::editingFinished, this, [this] { commitKey(); });
    // The presenter follows each keystroke, but nothing is committed until the edit ends.
    connect(key_, &QLineEdit::textEdited, this,
            [this](const QString& text) { presenter_.setKeyText(text.toStdString()); });
    connect(showKey_, &QPushButton::clicked, this, [this] {
        presenter_.toggleShowKey();
        refresh();
    });
    connect(forget_, &QPushButton::clicked, this, [this] {
        presenter_.forget();
        // The field is emptied here because refresh() never touches its text.
        key_->clear();
        refresh();
    });

    presetRow_ = makeSegments(presets_, {"1080p", "720p", "720p light"}, this);
    presetRow_->setToolTip(
        "1080p30 at 4.5 Mbps, 720p30 at 3 Mbps, or 720p light at 1.5 Mbps for a weak uplink.");
    presetRow_->setAccessibleName("Stream quality");
    ProbeAnchor::mark(presetRow_, "settings.stream.preset");
    column->addWidget(presetRow_);
    connect(presets_, &QButtonGroup::idClicked, this, [this](int id) {
        auto settings = stream_->settings();
        // Pairs by position like the services: "720p light" is id 2 and picks allStreamPresets[2].
        settings.preset = allStreamPresets[std::size_t(id)];
        stream_->setSettings(settings);
        refresh();
    });

    audio_ = makeLabel({}, 10, Theme::textFaint, false, this);
    audio_->setWordWrap(true);
    ProbeAnchor::mark(audio_, "settings.stream.audio");
    column->addWidget(audio_);

    auto* startRow = new QWidget(this);
    auto* startLayout = new QHBoxLayout(startRow);
    startLayout->setContentsMargins(0, 0, 0, 0);
    startLayout->setSpacing(10);
    toggle_ = new QPushButton(startRow);
    QFont toggleFont = toggle_->font();
    toggleFont.setPointSizeF(11);
    toggleFont.setBold(true);
    toggle_->setFont(toggleFont);
    ProbeAnchor::mark(toggle_, "settings.button.goLive");
    status_ = makeLabel({}, 10, Theme::textDim, false, startRow);
    status_->setWordWrap(true);
    status_->setAccessibleName("Stream status");
    ProbeAnchor::mark(status_, "settings.stream.status");
    startLayout->addWidget(toggle_);
    startLayout->addWidget(status_, 1);
    column->addWidget(startRow);
    connect(toggle_, &QPushButton::clicked, this, [this] {
        // The field is handed over before toggling, so a key that has not been committed yet still
        // counts. The text is read back afterwards because the presenter may have changed it.
        presenter_.setKeyText(key_->text().toStdString());
        presenter_.toggle();
        key_->setText(QString::fromStdString(presenter_.keyText()));
        refresh();
    });

    // Comes after all the widgets are made, since refresh() uses every one of them without a
    // check.
    changes_ = std::make_unique<CoalescedRefresh>(queue != nullptr ? *queue : MainQueue::shared(),
                                                  std::vector<ObservableObject*>{stream_.get()},
                                                  [this] { refresh(); });
    refresh();
}

void StreamSettingsSection::showEvent(QShowEvent* event) {
    // Runs at each show, not just the first, and before refresh(), so that the widgets pick up
    // whatever the presenter changed.
    presenter_.appear();
    refresh();
    QWidget::showEvent(event);
}

// Runs when the edit ends, which one edit can signal twice: on Return and again when the focus
// leaves. The presenter's text is written back after the commit, so a second run works with what
// the first one left and not with the typed text.
void StreamSettingsSection::commitKey() {
    presenter_.setKeyText(key_->text().toStdString());
    presenter_.commitKey();
    key_->setText(QString::fromStdString(presenter_.keyText()));
    refresh();
}

void StreamSettingsSection::refresh() {
    const auto& settings = stream_->settings();
    // Applied to the inputs but not to the start button, which can still be pressed while they are
    // disabled.
    const bool enabled = presenter_.controlsEnabled();
    // The enum values serve as button ids; a value without a segment would give a null button
    // here.
    services_->button(int(settings.service))->setChecked(true);
    presets_->button(int(settings.preset))->setChecked(true);
    serviceRow_->setEnabled(enabled);
    presetRow_->setEnabled(enabled);

    const auto fixed = presenter_.fixedAddress();
    // Exactly one of the two address widgets is shown: the label when the presenter gives a fixed
    // address, the field when it gives none.
    address_->setVisible(!fixed);
    fixedAddress_->setVisible(fixed.has_value());
    if (fixed) {
        fixedAddress_->setText(QString::fromStdString(*fixed));
        fixedAddress_->setAccessibleDescription(QString::fromStdString(*fixed));
    } else if (address_->text().toStdString() != settings.url) {
        // Written only when it differs: setText() moves the cursor to the end, and as each
        // keystroke calls refresh(), typing in the middle of the address would otherwise be thrown
        // off.
        address_->setText(QString::fromStdString(settings.url));
    }
    address_->setEnabled(enabled);
    warning_->setVisible(presenter_.urlProblem());

    key_->setEnabled(enabled);
    key_->setEchoMode(presenter_.showKey() ? QLineEdit::Normal : QLineEdit::Password);
    key_->setPlaceholderText(QString::fromStdString(presenter_.keyPlaceholder()));
    showKey_->setText(QString::fromStdString(presenter_.showKeyLabel()));
    showKey_->setAccessibleName(QString::fromStdString(presenter_.showKeyAccessibility()));
    showKey_->setEnabled(enabled);
    // With no key saved there is nothing to delete, so the button is hidden and not just disabled.
    forget_->setVisible(presenter_.keySaved());
    forget_->setEnabled(enabled);

    audio_->setText(QString::fromStdString(presenter_.audioLine()));

    const bool on = presenter_.isOn();
    toggle_->setText(QString::fromStdString(presenter_.toggleLabel()));
    toggle_->setToolTip(QString::fromStdString(presenter_.toggleHelp()));
    toggle_->setAccessibleName(QString::fromStdString(presenter_.toggleAccessibility()));
    // The colours follow the state: the danger fill while the stream is off, a quiet surface while
    // it is on.
    toggle_->setStyleSheet(QString("QPushButton { color: %1; background: %2; border: none; "
                                   "border-radius: 12px; padding: 6px 14px; }")
                               .arg(colorName(on ? Theme::text : Theme::onLive),
                                    colorName(on ? Theme::surfaceHi : Theme::danger)));

    const QString status = QString::fromStdString(presenter_.statusText());
    status_->setText(status);
    status_->setAccessibleDescription(status);
    // Replaces the whole sheet that makeLabel() set, which held only the colour; the size and
    // weight were set through the font and stay.
    status_->setStyleSheet(
        "color: " + colorName(presenter_.statusShowsError() ? Theme::danger : Theme::textDim) +
        ";");
}

}  // namespace lumetra
