#pragma once

#include "UI/Kit/Qt/CapsuleButton.h"
#include "UI/Recordings/RecordingLooks.h"

namespace lumetra {

// The capsule buttons of the recordings UI: a look set from outside (text, symbol, colours,
// tooltip), a fixed height and the text's width plus padding, in a black-weight face. Its look
// says when it is disabled, so it is not faded then. Main thread.
class RowButton final : public CapsuleButton {
    Q_OBJECT
public:
    struct Metrics {
        int padding = 9;
        int height = 24;
        int pixelSize = 9;
        double tracking = 0.8;
        // This width, at the height, instead of text width plus padding (a square at 24); 0 for
        // none.
        int square = 0;
    };

    RowButton(Metrics metrics, QWidget* parent = nullptr);

    void setLook(const RowButtonLook& look);
    const RowButtonLook& rowLook() const { return look_; }
    bool isOn() const override { return false; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    CapsuleLook look() const override { return look_.capsule; }
    QString iconName() const override { return QString::fromStdString(look_.symbol); }
    bool fadesWhenDisabled() const override { return false; }

private:
    Metrics metrics_;
    RowButtonLook look_;
};

}  // namespace lumetra
