#pragma once

#include "UI/Preview/Qt/PreviewCapsule.h"

namespace lumetra {

// "DETACH" beside its symbol on an outlined capsule: opens the stage output window.
class DetachButton final : public PreviewCapsule {
    Q_OBJECT
public:
    explicit DetachButton(std::function<void()> action, QWidget* parent = nullptr);
};

}  // namespace lumetra
