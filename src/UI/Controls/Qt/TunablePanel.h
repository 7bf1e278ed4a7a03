#pragma once

#include "Platform/Runtime/Signal.h"
#include "Styles/TunableParameter.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QSlider;
class QVBoxLayout;

namespace lumetra {

class PipelineControlActions;
class Tunable;

// One parameter's row: the title upper-cased, the value in the parameter's format, and a
// continuous slider over its range (10,000 steps). Moving it writes at once. Main thread.
class ParameterSlider final : public QWidget {
    Q_OBJECT
public:
    ParameterSlider(const TunableParameter& parameter, std::function<void(double)> write,
                    QWidget* parent = nullptr);
    // Reads the value afresh without writing it back.
    void sync();
    double value() const;
    // Moves as a drag would: the value written and shown.
    void moveTo(double value);
    QSlider* slider() const { return slider_; }
    QString valueText() const;

private:
    void show(double value);

    TunableParameter parameter_;
    std::function<void(double)> write_;
    QLabel* valueLabel_;
    QSlider* slider_;
};

// The parameter panel of one look: the name with the person-mask badge and CUSTOM while the
// look has saved defaults; an effect's Amount; the visible parameters with SAVE AS DEFAULT and
// RESET, or "No parameters.". 320 wide and 48 a row plus 110 high, at most 540, scrolling
// beyond. Every write goes through the actions. Main thread.
class TunablePanel final : public QWidget {
    Q_OBJECT
public:
    TunablePanel(std::shared_ptr<Tunable> look, PipelineControlActions& actions,
                 QWidget* parent = nullptr);

    int refreshTick() const { return refreshTick_; }
    bool showsCustom() const;
    std::vector<ParameterSlider*> sliders() const;
    // The Amount slider of an effect, else null.
    ParameterSlider* amountSlider() const { return amount_; }
    void saveAsDefault();
    void resetToBuiltIn();

private:
    void rebuild();

    std::shared_ptr<Tunable> look_;
    PipelineControlActions& actions_;
    int refreshTick_ = 0;
    QWidget* body_ = nullptr;
    QLabel* custom_ = nullptr;
    ParameterSlider* amount_ = nullptr;
    std::vector<ParameterSlider*> sliders_;
    Subscription observation_;
};

}  // namespace lumetra
