#include "UI/Settings/Qt/SettingsSheet.h"

#include "UI/Kit/Theme.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Output/Qt/StreamSettingsSection.h"
#include "UI/Kit/Qt/ProbeAnchor.h"
#include "UI/Kit/Qt/SheetHost.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lumetra {

SettingsSheet::SettingsSheet(std::shared_ptr<StreamOutput> stream, bool programAudioOn,
                             QWidget* parent, MainQueue* queue)
    : QDialog(parent) {
    setWindowTitle("Settings");
    setModal(true);
    setFixedWidth(sheetWidth);
    resize(sheetWidth, int(SheetHost::currentHeight(preferredHeight, minimumHeight)));
    setMinimumHeight(int(minimumHeight));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel("SETTINGS", this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(11);
    titleFont.setBold(true);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    title->setFont(titleFont);
    title->setStyleSheet("color: " + toQColor(Theme::text).name() + ";");
    ProbeAnchor::mark(title, "settings.title");
    auto* close = new QPushButton("Close", this);
    close->setFlat(true);
    close->setAccessibleName("Close settings");
    ProbeAnchor::mark(close, "settings.close");
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(close);
    column->addLayout(header);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    auto* sections = new QVBoxLayout(body);
    sections->setContentsMargins(0, 0, 0, 0);
    stream_ = new StreamSettingsSection(std::move(stream), programAudioOn, body, queue);
    sections->addWidget(stream_);
    sections->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
}

}  // namespace lumetra
