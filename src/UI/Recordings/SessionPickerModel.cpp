/*
 * Computes the picker's next selection and picks theme colors for its buttons and checkboxes,
 * without keeping any state.
 */
#include "UI/Recordings/SessionPickerModel.h"

#include "UI/Kit/Theme.h"

namespace lumetra {

std::set<std::string> SessionPickerModel::toggled(std::set<std::string> selection,
                                                  const std::string& identity) {
    // erase returns how many elements it removed, so 0 means the identity was absent. Toggling b
    // in {a, b} gives {a}; toggling it again gives {a, b}.
    if (selection.erase(identity) == 0) {
        selection.insert(identity);
    }
    return selection;
}

CapsuleLook SessionPickerModel::cancelLook() {
    return {Theme::surface, Theme::border, Theme::textDim};
}

CapsuleLook SessionPickerModel::startLook(bool canStart) {
    if (canStart) {
        return {Theme::danger, std::nullopt, Theme::onLive};
    }
    return {Theme::surface, std::nullopt, Theme::textDisabled};
}

Color SessionPickerModel::checkboxSymbolColor(bool isOn) {
    return isOn ? Theme::brandBlue : Theme::textDim;
}

}  // namespace lumetra
