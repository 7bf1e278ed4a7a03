/*
 * Covers how the support mail link is built and what happens when it is opened. The link tests
 * compare encoded text for given versions, builds and bodies. The opening tests replace the
 * handler lookup, the opener, the clipboard and the alert with recording lambdas, so no mail
 * program is started. In the background variant the lookup runs on a work queue and the opener
 * later on the main queue, so the two queues have to be run in that order.
 */
#include "UI/Diagnostics/SupportContact.h"

#include "Platform/Process/SubprocessRunner.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Platform/Runtime/SerialQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumetra {
namespace {

TEST(SupportContact, TheSubjectNamesTheVersionAndBuild) {
    const std::string to = "mailto:" + SupportContact::supportAddress() + "?subject=";
    struct Case {
        std::string version;
        std::optional<std::string> build;
        std::string subject;
    };
    // An empty build counts as no build: version 1.2.0 with "" gives only (v1.2.0). Spaces turn
    // into %20 and a plus into %2B, so 1.0+beta becomes v1.0%2Bbeta, while parentheses and commas
    // stay as they are.
    for (const auto& [version, build, subject] : std::vector<Case>{
             {"1.2.0", "abc123", "LUMETRA%20support%20(v1.2.0,%20build%20abc123)"},
             {"dev", std::nullopt, "LUMETRA%20support%20(vdev)"},
             {"1.2.0", "", "LUMETRA%20support%20(v1.2.0)"},
             {"1.0+beta", "a+b", "LUMETRA%20support%20(v1.0%2Bbeta,%20build%20a%2Bb)"},
         }) {
        // The comparison covers the whole link, so it also shows that a missing body adds no body
        // parameter.
        EXPECT_EQ(SupportContact::mailURL(version, build, std::nullopt), to + subject);
    }
}

TEST(SupportContact, TheBodyAsksItsQuestionsAndNamesTheRecord) {
    const std::string base =
        "What happened:\n\nWhen (date/time):\nWas a show running? (yes/no):\nCameras "
        "connected:\n\nPlease attach the support bundle (Help \u2192 Export Support Bundle\u2026).";
    EXPECT_EQ(SupportContact::bodyTemplate(std::nullopt), base);
    // An empty record name adds no crash line, just like a missing one.
    EXPECT_EQ(SupportContact::bodyTemplate(""), base);
    EXPECT_EQ(SupportContact::bodyTemplate("crash-1+2.log"),
              base + "\nCrash report: crash-1+2.log");

    // The text holds characters that would change the link if left raw: an unescaped & would start
    // a new parameter and cut the body after "c+d". They come out as %26 for &, %3D for =, %2B for
    // + and %0A for the line break.
    const auto link = SupportContact::mailURL("1", std::nullopt, "a b\nc+d&e=f");
    EXPECT_TRUE(link.ends_with("&body=a%20b%0Ac%2Bd%26e%3Df")) << link;
    EXPECT_EQ(SupportContact::currentMailURL("crash-1+2.log").find('+'), std::string::npos);
    EXPECT_NE(SupportContact::currentMailURL("crash-1+2.log").find("crash-1%2B2.log"),
              std::string::npos);
}

TEST(SupportContact, WithoutAMailApplicationTheAddressIsCopiedAndTheAlertShows) {
    struct Case {
        bool handler;
        bool opens;
        SupportContact::Outcome outcome;
    };
    // The second case has an opener that would succeed, yet it must not be called without a
    // handler. In the third the opener is called once and fails, and the result is the same
    // fallback: address copied, alert shown.
    for (const auto& [handler, opens, outcome] : std::vector<Case>{
             {true, true, SupportContact::Outcome::openedMail},
             {false, true, SupportContact::Outcome::copiedAddress},
             {true, false, SupportContact::Outcome::copiedAddress},
         }) {
        // Fresh lists for each case keep the counts from adding up across the loop.
        std::vector<std::string> opened, copied, alerts;
        SupportContact::Actions actions;
        actions.handlerExists = [&](const std::string&) { return handler; };
        actions.opener = [&](const std::string& url) {
            opened.push_back(url);
            return opens;
        };
        actions.pasteboard = [&](const std::string& text) { copied.push_back(text); };
        actions.alert = [&](const std::string& text) { alerts.push_back(text); };
        EXPECT_EQ(SupportContact::open("crash-a.log", actions), outcome);
        EXPECT_EQ(opened.size(), handler ? 1u : 0u);
        if (outcome == SupportContact::Outcome::copiedAddress) {
            EXPECT_EQ(copied, std::vector<std::string>{SupportContact::supportAddress()});
            EXPECT_EQ(alerts, std::vector<std::string>{SupportContact::noMailMessage()});
        } else {
            EXPECT_TRUE(copied.empty());
            EXPECT_TRUE(alerts.empty());
        }
    }
    EXPECT_EQ(SupportContact::noMailMessage(),
              "No email app is set up. " + SupportContact::supportAddress() +
                  " was copied \u2014 paste it into your webmail and attach the support bundle.");
}

TEST(SupportContact, TheLookupRunsOffTheMainThreadAndTheOpenOnIt) {
    // xdg-mime answering a desktop file is a handler; an empty answer or a failure is none.
    for (const auto& [answer, exists] :
         std::vector<std::pair<std::optional<SubprocessRunner::Result>, bool>>{
             {SubprocessRunner::Result{0, "thunderbird.desktop\n"}, true},
             {SubprocessRunner::Result{0, "\n"}, false},
             {SubprocessRunner::Result{4, ""}, false},
             {std::nullopt, false}}) {
        // The replacement applies to static calls and lasts beyond the loop body, so it captures
        // answer by copy and is taken out after the loop.
        SubprocessRunner::replace([answer](const std::string& path,
                                           const std::vector<std::string>& arguments,
                                           const SubprocessRunner::Options&) {
            EXPECT_EQ(path, "/usr/bin/xdg-mime");
            EXPECT_EQ(arguments,
                      (std::vector<std::string>{"query", "default", "x-scheme-handler/mailto"}));
            return answer;
        });
        EXPECT_EQ(SupportContact::mailHandlerExists(), exists);
    }
    SubprocessRunner::replace({});

    ManualMainQueue main;
    SerialQueue work("contact.test");
    std::vector<std::string> opened;
    SupportContact::Actions actions;
    actions.handlerExists = [&](const std::string&) {
        EXPECT_TRUE(work.isCurrentThread());
        return true;
    };
    actions.opener = [&](const std::string& url) {
        EXPECT_FALSE(work.isCurrentThread());
        opened.push_back(url);
        return true;
    };
    SupportContact::openInBackground("crash-b.log", work, main, actions);
    // Draining finishes the lookup on the work queue, but the open is only posted to main. That is
    // why nothing is opened until runUntilIdle runs it on this thread.
    work.drain();
    EXPECT_TRUE(opened.empty());
    main.runUntilIdle();
    // The ASSERT stops the test here if nothing was opened, before opened[0] is read.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0].find("Crash%20report:%20crash-b.log"), std::string::npos) << opened[0];
}

}  // namespace
}  // namespace lumetra
