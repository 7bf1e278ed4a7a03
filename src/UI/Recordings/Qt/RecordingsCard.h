#pragma once

#include "UI/Recordings/Qt/RecordingsSection.h"

#include <QWidget>

#include <memory>

namespace lumetra {

class LiveKitReceiver;
class RecordingDeletePrompts;
class SectionLabel;

// The library card's place while it holds only the recordings: "Recordings" over the
// recordings section, on the card's background, with the two delete confirmations, which the
// section's deletes open. Main thread.
class RecordingsCard final : public QWidget {
    Q_OBJECT
public:
    RecordingsCard(RecordingsSection::Inputs inputs, MainQueue& queue, QWidget* parent = nullptr);
    // Over the application's store and receiver: reveals through the file manager, else the
    // desktop's opener of the folder; the dots follow the reduced-motion setting.
    static RecordingsCard* forApplication(std::shared_ptr<RecordingStore> store,
                                          std::shared_ptr<LiveKitReceiver> receiver,
                                          MainQueue& queue);

    RecordingsSection& section() const { return *section_; }
    RecordingDeletePrompts& prompts() const { return *prompts_; }
    SectionLabel* heading() const { return heading_; }

private:
    SectionLabel* heading_;
    RecordingsSection* section_;
    RecordingDeletePrompts* prompts_;
};

}  // namespace lumetra
