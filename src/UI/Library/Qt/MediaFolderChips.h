#pragma once

#include "Platform/Image/Color.h"
#include "UI/Kit/Qt/CapsuleButton.h"

#include <QWidget>

#include <functional>
#include <string>

namespace lumetra {

// One folder filter of the media library's row: the folder's label on one line (cut with an
// ellipsis when too long), then its file count in a small inner capsule. Selected, it fills
// with the accent; the size never changes with the selection. A click runs the action once.
class FolderChip final : public CapsuleButton {
    Q_OBJECT
public:
    FolderChip(std::string label, long long count, bool selected, Color accent,
               std::function<void()> action, QWidget* parent = nullptr);

    bool isOn() const override { return selected_; }
    void setSelected(bool selected);
    // Widest the label may grow before it is cut.
    static constexpr int maxLabelWidth = 160;

    QSize sizeHint() const override;
    QString shownText() const override;

protected:
    CapsuleLook look() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    QFont countFont() const;

    long long count_;
    bool selected_;
    Color accent_;
};

// The dashed chip at the end of the row that starts a new folder: the folder symbol and "NEW"
// in the accent, the tooltip "Create new folder under Media/".
class NewFolderChip final : public CapsuleButton {
    Q_OBJECT
public:
    NewFolderChip(Color accent, std::function<void()> action, QWidget* parent = nullptr);

    bool isOn() const override { return false; }
    QSize sizeHint() const override;

protected:
    CapsuleLook look() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    Color accent_;
};

// The muted, upper-cased label a library list shows in place of rows when it has none. Not
// interactive. A label longer than the list is wide wraps onto more lines, in a rounded box.
class EmptyStatePill final : public QWidget {
    Q_OBJECT
public:
    explicit EmptyStatePill(const std::string& label, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

}  // namespace lumetra
