#pragma once

#include "Pairing/PairedDevicesStore.h"
#include "UI/Cameras/CameraMetadataTags.h"

#include <QDialog>

#include <functional>

class QLineEdit;
class QWidget;

namespace lumetra {

class FlowLayout;

// The modal sheet that renames and tags one camera, or forgets it after a confirmation. 420 px
// wide; Escape closes it, Return in the name field does nothing, Return in the tag field adds
// the tag. Its result is saved, forgotten or closed. Main thread.
class CameraMetadataSheet final : public QDialog {
    Q_OBJECT
public:
    enum Result { closed = 0, saved = 1, forgotten = 2 };

    CameraMetadataSheet(const PairedDevicesStore::Slot& slot, std::vector<std::string> knownTags,
                        QWidget* parent = nullptr);

    std::string displayName() const;
    const std::vector<std::string>& tags() const { return edit_.tags; }
    QLineEdit* nameField() const { return name_; }
    QLineEdit* tagField() const { return tagInput_; }
    QWidget* tagChips() const { return chips_; }
    QWidget* suggestions() const { return suggestionsBox_; }

    void save();
    // The forget confirmation; replaceable by tests: true forgets.
    std::function<bool(const QString& title, const QString& message)> confirmForget;
    void forget();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuildTags();

    PairedDevicesStore::Slot slot_;
    CameraMetadataTags edit_;
    QLineEdit* name_ = nullptr;
    QLineEdit* tagInput_ = nullptr;
    QWidget* chips_ = nullptr;
    FlowLayout* chipLayout_ = nullptr;
    QWidget* suggestionsBox_ = nullptr;
    FlowLayout* suggestionLayout_ = nullptr;
};

}  // namespace lumetra
