#pragma once

#include "Platform/Image/Color.h"

#include <QToolButton>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMenu;

namespace lumetra {

struct PipelineTemplate;
class UUID;

// The capsule of the presets row: a symbol and an upper-case word, padded 11 by 7, painted
// without chrome. Main thread.
class StackCapsuleButton : public QToolButton {
    Q_OBJECT
public:
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    const std::string& symbol() const { return symbol_; }
    virtual Color foreground() const = 0;

protected:
    StackCapsuleButton(std::string symbol, int symbolSide, int spacing, const QString& word,
                       QWidget* parent);
    virtual Color fill() const = 0;
    virtual std::optional<Color> border() const = 0;
    void paintEvent(QPaintEvent* event) override;

private:
    std::string symbol_;
    int symbolSide_;
    int spacing_;
};

// PRESETS: a menu of every preset, the current one checked; "No presets" and disabled when
// there are none; choosing one runs onApply.
class TemplateMenuButton final : public StackCapsuleButton {
    Q_OBJECT
public:
    explicit TemplateMenuButton(std::function<void(const PipelineTemplate&)> onApply,
                                QWidget* parent = nullptr);
    void setTemplates(const std::vector<PipelineTemplate>& templates,
                      const std::optional<UUID>& currentID);
    QMenu* presetMenu() const { return menu_; }
    Color foreground() const override;

protected:
    Color fill() const override;
    std::optional<Color> border() const override;

private:
    std::function<void(const PipelineTemplate&)> onApply_;
    QMenu* menu_;
    bool hasTemplates_ = false;
};

// SAVE: starts saving the live stack as a preset.
class SaveTemplateButton final : public StackCapsuleButton {
    Q_OBJECT
public:
    explicit SaveTemplateButton(std::function<void()> action, QWidget* parent = nullptr);
    Color foreground() const override;

protected:
    Color fill() const override;
    std::optional<Color> border() const override;
};

// RESET: clears the live stack; enabled while it is active.
class ResetLiveStackButton final : public StackCapsuleButton {
    Q_OBJECT
public:
    explicit ResetLiveStackButton(std::function<void()> action, QWidget* parent = nullptr);
    Color foreground() const override;

protected:
    Color fill() const override;
    std::optional<Color> border() const override;
};

}  // namespace lumetra
