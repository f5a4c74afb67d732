// What the add-repositories page and its two cards say: the provider buttons for each connection state,
// the outcome of an addition, and the progress of an import. Pure rules over the stores' values, so each
// sentence can be checked without a window.
#pragma once

#include "app/AppRecords.h"

#include "mirelo/v1/connections.pb.h"

#include <QSet>
#include <QString>

#include <optional>

// One provider's button on the page.
struct ProviderButtonLook
{
    QString label;
    // The button's tooltip: why it can or cannot be pressed.
    QString help;
    bool linked = false;
    bool enabled = false;
    // What pressing does: a provider that is not connected yet starts the connect flow, a connected one
    // links the member's own account.
    bool connects = false;
};

// `waiting` is set while some connect or link flow waits for the browser, whatever its provider.
ProviderButtonLook providerButtonLook(mirelo::v1::Provider provider, const std::optional<mirelo::v1::Connection> &connection,
                                      bool waiting);

namespace AdditionTexts {

QString eyebrow(const FolderAddition &addition);
// The badge's symbol: "plus" when something was added, "checkmark" when all was there already.
QString badgeSymbol(const FolderAddition &addition);
QString title(const FolderAddition &addition);
// `pinned` holds the paths that the sidebar pins: the sentence sends the user to the sidebar only for those.
QString description(const FolderAddition &addition, const QSet<QString> &pinned);

} // namespace AdditionTexts

namespace ImportTexts {

inline constexpr auto eyebrow = "ADDING TO MIRELO";

QString title(const FolderImport &progress);
QString description(const FolderImport &progress);
// "<checked> of <rows> checked" and "<added> added", under the bar.
QString checkedLine(const FolderImport &progress);
QString addedLine(const FolderImport &progress);
// What a row says of its step: "Waiting", "Opening with Git…", and the chips' "Added", "Already added" and
// "Skipped: Git cannot open it".
QString stepText(FolderImport::Step step);

} // namespace ImportTexts
