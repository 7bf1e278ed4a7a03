#include "UI/Recordings/Qt/RecordingsCard.h"

#include "Platform/Desktop/ReduceMotionSetting.h"
#include "Recording/RecordingStore.h"
#include "Room/LiveKitReceiver.h"
#include "UI/Kit/Qt/CardStyle.h"
#include "UI/Kit/Qt/SectionLabel.h"
#include "UI/Recordings/Qt/RecordingDeletePrompts.h"
#include "UI/Recordings/RecordingsPlaybackAdapters.h"
#include "UI/Recordings/RecordingsReveal.h"

#include <QDesktopServices>
#include <QUrl>

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace lumetra {

RecordingsCard::RecordingsCard(RecordingsSection::Inputs inputs, MainQueue& queue, QWidget* parent)
    : QWidget(parent) {
    setObjectName("recordings.card");
    auto* column = CardStyle::fillCard(this);
    auto* card = column->parentWidget();
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    heading_ = new SectionLabel("Recordings", card);
    header->addWidget(heading_);
    header->addStretch(1);
    column->addLayout(header);

    prompts_ = new RecordingDeletePrompts(inputs.store, this);
    RecordingsSection::Actions actions;
    actions.onDelete = [this](const Recording& recording) { prompts_->askToDelete(recording); };
    actions.onDeleteSession = [this](const RecordingSessionGroup& group) {
        prompts_->askToDeleteSession(group);
    };
    section_ = new RecordingsSection(std::move(inputs), std::move(actions), queue, card);
    column->addWidget(section_);
}

RecordingsCard* RecordingsCard::forApplication(std::shared_ptr<RecordingStore> store,
                                               std::shared_ptr<LiveKitReceiver> receiver,
                                               MainQueue& queue) {
    RecordingsSection::Inputs inputs;
    inputs.observed = {store.get(), receiver.get()};
    inputs.store = std::move(store);
    inputs.activeCameraIdentity = [weak = std::weak_ptr(receiver)] {
        auto strong = weak.lock();
        return strong ? strong->activeCameraIdentity() : std::nullopt;
    };
    inputs.receiver = std::make_shared<LocalReceiverPlaybackAdapter>(std::move(receiver));
    inputs.reveal = RecordingsReveal::make(queue, [](const std::filesystem::path& folder) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
    });
    inputs.reduceMotion = [] { return ReduceMotionSetting::shared().isOn(); };
    inputs.now = systemWallClock();
    return new RecordingsCard(std::move(inputs), queue);
}

}  // namespace lumetra
