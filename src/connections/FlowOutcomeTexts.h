// What the last step of a connect or link flow says about its outcome: a title, one to three
// paragraphs and which buttons follow. Pure rules over the outcome, so every status tests as a table.
#pragma once

#include "connections/FlowStep.h"

#include <QString>

#include <optional>
#include <vector>

struct OutcomeParagraph
{
    QString text;
    // A note is set smaller and quieter than a plain paragraph.
    bool note = false;
    bool operator==(const OutcomeParagraph &) const = default;
};

// The primary button of the outcome, beside "Close".
enum class OutcomeAction {
    // Only "Close", the default button.
    none,
    chooseAnother,
    track,
    tryAgain,
    tryAnotherAccount,
    linkAnotherAccount,
};

struct OutcomeButtons
{
    // "Switch to <workspace> to continue." before "Close" when the outcome is another workspace's.
    std::optional<QString> switchNote;
    OutcomeAction action = OutcomeAction::none;
    // "Choose Another Organization", "Track Repositories…", "Try Again"...; empty without an action.
    QString actionTitle;
    bool operator==(const OutcomeButtons &) const = default;
};

namespace OutcomeTexts {

// The login as the provider shows it: trackers and knowledge sources as given, everyone else with "@".
QString login(const FlowOutcome &outcome);
// The title; `connectionName` names the connection the outcome made (the provider when it is not listed).
QString title(const FlowOutcome &outcome, const QString &connectionName);
std::vector<OutcomeParagraph> paragraphs(const FlowOutcome &outcome);
// Whether the two rows of the chosen account and the connection it belongs to are shown.
bool showsDetailRows(const FlowOutcome &outcome);
// `current` says whether the outcome belongs to the workspace signed in now.
OutcomeButtons buttons(const FlowOutcome &outcome, bool current);
// Whether the outcome's workspace is `workspaceID` (none when signed out); an outcome without one always is.
bool isCurrentWorkspace(const FlowOutcome &outcome, const std::optional<QString> &workspaceID);

} // namespace OutcomeTexts
