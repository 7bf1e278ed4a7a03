/*
 * Builds the recordings card: a heading over the recordings section, both on a panel from
 * CardStyle, plus the delete confirmations. A delete asked for in the section travels through the
 * callbacks set here to the prompts, which work on the same store.
 */
#include "UI/Recordings/Qt/RecordingsCard.h"

#include "Recording/RecordingStore.h"
#include "UI/Kit/Qt/CardStyle.h"
#include "UI/Kit/Qt/SectionLabel.h"
#include "UI/Recordings/Qt/RecordingDeletePrompts.h"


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

    // Made before the section, because inputs is moved from when the section is built and
    // inputs.store would then be empty.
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
    // The card has no parent yet, so the caller has to place it in a widget or delete it.
    return new RecordingsCard(
        RecordingsSection::applicationInputs(std::move(store), std::move(receiver), queue), queue);
}

}  // namespace lumetra
