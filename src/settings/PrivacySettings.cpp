// The Privacy pane, fixed text on what leaves this computer and what the server keeps.
#include "settings/SettingsPages.h"

#include "ui/Buttons.h"
#include "ui/ExternalLinks.h"

#include <QVBoxLayout>

// Builds the pane once and keeps no pointer to its parts, so nothing here is refreshed later;
// changing what the pane says means editing these rows.
PrivacySettings::PrivacySettings(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    // No margins here, because SettingsForm already pads its own column and a second margin would
    // set this pane off from the others.
    layout->setContentsMargins(0, 0, 0, 0);
    auto *form = new SettingsForm(this);
    layout->addWidget(form);
    // A pointer to a member of the colour table, not a colour: it names a role, which can be
    // looked up in whichever theme is current.
    const ChromeRole secondary = &ChromeColors<QColor>::muted;

    FormSection *leaves = form->addSection(QStringLiteral("What leaves this computer"));
    leaves->addTextRow(QStringLiteral("When Mirelo analyzes changes, it sends the diff and the full old and new text of "
                                      "each changed file to its server. The server sends parts of it to an external "
                                      "service, the classifier."));
    leaves->addTextRow(QStringLiteral("For each block, the classifier receives the enclosing function in both versions, "
                                      "the imports it uses, and the types and constants it references."),
                       secondary);
    leaves->addTextRow(QStringLiteral("In a ticket session, the ticket text, the paths, the commands and the agent's "
                                      "messages also go to the classifier."),
                       secondary);
    leaves->addTextRow(QStringLiteral("To show this computer's sessions on your other devices, the state of each session "
                                      "goes to the Mirelo server, and what the agent writes while another device shows "
                                      "the session. Settings › Devices turns it off."),
                       secondary);

    FormSection *kept = form->addSection(QStringLiteral("What Mirelo keeps"));
    kept->addTextRow(QStringLiteral("Classifications for each revision: categories, probabilities, model and question "
                                    "versions, and a fingerprint of the context. No source code."));
    kept->addTextRow(QStringLiteral("The code of a block that a reviewer corrects. Mirelo must quote it in later requests."));
    kept->addTextRow(QStringLiteral("Mirelo deletes both after one year."), secondary);

    // With no header given, FormSection hides its header label, so the links stand in a bare box.
    FormSection *links = form->addSection();
    for (const auto &[title, page] : {std::pair{QStringLiteral("Privacy Policy"), SettingsTexts::privacyPage()},
                                      std::pair{QStringLiteral("Terms"), SettingsTexts::termsPage()}}) {
        auto *link = new LinkButton(title);
        // The page is captured by copy because the list the loop runs over is gone by the time of
        // a click.
        connect(link, &QAbstractButton::clicked, this, [this, page] { openExternalUrl(page.toString(), this); });
        // The nullptr becomes a stretch behind the link, which keeps the link at the leading side
        // instead of letting it fill the row. The row takes the link as its child, and the
        // section's box takes the row.
        links->addRow(rowOf({link, nullptr}));
    }
}
