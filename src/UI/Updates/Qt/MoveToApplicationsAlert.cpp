/*
 * Gathers the facts about this launch, lets the shared prompt rule decide, asks through a modal
 * box or the injected answer, and on consent hands the executable and icons to the mover.
 * offerIfNeeded() stores the suppression before it calls performAdd(), which reports by HUD or
 * warning box. Nothing is held between calls: what lasts is the suppression key in the defaults
 * and the files the mover writes.
 */
#include "UI/Updates/Qt/MoveToApplicationsAlert.h"

#include "Platform/Files/FileSystem.h"
#include "Platform/Files/UserDefaults.h"
#include "Platform/Files/XDGPaths.h"
#include "Platform/Runtime/Log.h"
#include "Resources/AppResources.h"
#include "UI/Kit/Qt/TransientHUD.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

namespace lumetra::MoveToApplicationsAlert {

namespace {

// Bundles are tried in order, and one whose file exists but cannot be read falls through to the
// next. The empty string is the only sign that none had it.
std::string bundled(std::string_view name, std::string_view ext) {
    for (const ResourceBundle& bundle : AppResources::defaultBundles()) {
        if (auto path = bundle.url(name, ext)) {
            if (auto text = readTextFile(*path)) {
                return *text;
            }
        }
    }
    return {};
}

}  // namespace

MoveToApplicationsMover::Icons bundledIcons() {
    return {bundled("AppIcon", "svg"), bundled("AppIcon", "png")};
}

bool offerIfNeeded(const Inputs& inputs) {
    namespace Prompt = MoveToApplicationsPrompt;
    Prompt::Conditions conditions;
    // An unset callback counts as false, here and for the live show.
    conditions.onboardingVisible = inputs.isOnboardingVisible && inputs.isOnboardingVisible();
    conditions.productionConfiguration = inputs.productionConfiguration;
    // A key never written reads as not suppressed. The defaults pointer is used without a check,
    // so the caller has to set it.
    conditions.suppressed = inputs.defaults->boolean(Prompt::suppressedKey).value_or(false);
    conditions.showLive = inputs.isShowLive && inputs.isShowLive();
    conditions.location =
        InstallLocation::classify(inputs.executable, XDGPaths::home(), XDGPaths::downloadFolder());
    conditions.entryStartsThisCopy = MoveToApplicationsMover::entryStartsExecutable(
        MoveToApplicationsMover::Places::under(inputs.dataHome), inputs.executable);
    if (!Prompt::shouldOffer(conditions)) {
        return false;
    }
    bool add = false;
    bool suppress = false;
    if (inputs.answer) {
        std::tie(add, suppress) = inputs.answer();
    } else {
        QMessageBox alert(inputs.window);
        alert.setWindowModality(Qt::WindowModal);
        alert.setText(QString::fromStdString(Prompt::messageText()));
        alert.setInformativeText(
            QString::fromStdString(Prompt::informativeText(conditions.location)));
        QPushButton* yes = alert.addButton(
            QString::fromUtf8(Prompt::addButton.data(), int(Prompt::addButton.size())),
            QMessageBox::AcceptRole);
        alert.addButton(
            QString::fromUtf8(Prompt::notNowButton.data(), int(Prompt::notNowButton.size())),
            QMessageBox::RejectRole);
        alert.setDefaultButton(yes);
        // The message box takes ownership of the check box, so it must be read before the alert
        // leaves this scope.
        auto* box = new QCheckBox(
            QString::fromUtf8(Prompt::suppressionText.data(), int(Prompt::suppressionText.size())));
        alert.setCheckBox(box);
        alert.exec();
        // Only the add button counts as consent; Escape or closing the box does not. The check box
        // counts whichever button was used, so "Not Now" can still suppress later offers.
        add = alert.clickedButton() == yes;
        suppress = box->isChecked();
    }
    if (suppress) {
        inputs.defaults->setBoolean(Prompt::suppressedKey, true);
    }
    // exec() runs a nested event loop, so a show may have gone live while the box was open. It is
    // asked again, and the consent is then dropped, though the result is still true.
    if (add && !(inputs.isShowLive && inputs.isShowLive())) {
        performAdd(inputs);
    }
    return true;
}

void performAdd(const Inputs& inputs) {
    const auto added = MoveToApplicationsMover::add(
        inputs.executable, inputs.icons, MoveToApplicationsMover::Places::under(inputs.dataHome));
    if (!added) {
        Log::updates.error("add to Applications failed: {}", caseName(added.error()));
        // With an injected answer a failure is only logged, since a modal box would wait for a
        // click.
        if (inputs.answer) {
            return;
        }
        QMessageBox failure(inputs.window);
        failure.setIcon(QMessageBox::Warning);
        failure.setWindowModality(Qt::WindowModal);
        failure.setText(QString::fromUtf8(MoveToApplicationsPrompt::failureMessage.data()));
        failure.setInformativeText(QString::fromUtf8(MoveToApplicationsPrompt::failureText.data()));
        failure.exec();
        return;
    }
    Log::updates.notice("added to Applications: {}", added->string());
    const QString hud = QString::fromUtf8(MoveToApplicationsPrompt::successText.data());
    if (inputs.queue != nullptr) {
        TransientHUD::show(hud, 1.5, *inputs.queue);
    } else {
        TransientHUD::show(hud, 1.5);
    }
}

}  // namespace lumetra::MoveToApplicationsAlert
