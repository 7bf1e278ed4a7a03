#pragma once

#include "Platform/Image/Color.h"

#include <string>
#include <string_view>

namespace lumetra {

// What the media library's folder chips and the empty-state pill show, apart from any widget
// toolkit: colours, texts and insets in points. Any thread.
namespace MediaFolderChipLooks {

struct FolderChip {
    Color text;
    Color fill;
    Color border;
    Color countText;
    Color countFill;
};

// Selected: filled with the accent; otherwise the surface. Size and layout never change.
FolderChip folderChip(bool selected, Color accent);

inline constexpr double chipHorizontalInset = 9;
inline constexpr double chipVerticalInset = 6;
inline constexpr double folderChipSpacing = 5;
inline constexpr double countHorizontalInset = 4;
inline constexpr double countVerticalInset = 1;
inline constexpr double labelPointSize = 9;
inline constexpr double countPointSize = 8;
inline constexpr double letterTracking = 1;

// The count in decimal digits.
std::string countText(long long count);

inline constexpr std::string_view newFolderHelp = "Create new folder under Media/";
inline constexpr std::string_view newFolderText = "NEW";
inline constexpr std::string_view newFolderSymbol = "folder.badge.plus";
inline constexpr double newFolderSpacing = 4;
inline constexpr double newFolderSymbolPointSize = 10;
// The border: the accent at half opacity, dashed 3 on, 3 off.
inline constexpr double newFolderDash = 3;
Color newFolderBorder(Color accent);

// The label upper-cased with Unicode's full mapping, otherwise unchanged.
std::string emptyStatePillText(std::string_view label);
inline constexpr double pillHorizontalInset = 11;
inline constexpr double pillVerticalInset = 7;
Color emptyStatePillFill();

}  // namespace MediaFolderChipLooks

}  // namespace lumetra
