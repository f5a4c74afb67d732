/*
 * Turns what the updater reports into message boxes on the window. A consent request opens a
 * question whose answer goes back as install or decline; a check that has ended opens a box with
 * the updater's own message. The boxes are shown with open(), which returns at once, so the user's
 * choice arrives later, through the finished signal.
 */
#include "entry/UpdateConsent.h"

#include "updates/Updates.h"

#include <QMessageBox>
#include <QPointer>

void askUpdateConsentIn(QWidget *window, Updates &updates)
{
    // The window is the context object, so destroying it also drops this connection and the
    // captured pointer is never used after that.
    QObject::connect(&updates, &Updates::consentRequested, window, [window, &updates](const UpdateOffer &offer) {
        auto *question = new QMessageBox(QMessageBox::Question, QStringLiteral("Software Update"),
                                         QStringLiteral("Mirelo %1 is available. Install it now?").arg(offer.version),
                                         QMessageBox::NoButton, window);
        // The version comes from the feed: it is shown as it is, never as markup.
        question->setTextFormat(Qt::PlainText);
        question->addButton(QStringLiteral("Install Update"), QMessageBox::AcceptRole);
        question->setDefaultButton(question->addButton(QStringLiteral("Not Now"), QMessageBox::RejectRole));
        question->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(question, &QMessageBox::finished, &updates,
                         [question, updates = QPointer<Updates>(&updates)] {
                             if (!updates)
                                 return;
                             // Custom buttons give finished no standard button value, so the
                             // clicked button's role decides. Anything but the accepting button
                             // declines, including Escape, which counts as Not Now.
                             if (question->buttonRole(question->clickedButton()) == QMessageBox::AcceptRole)
                                 updates->install();
                             else
                                 updates->decline();
                         });
        question->open();
    });
    // Only a check the user started ends in a message; none is shown for the idle state.
    QObject::connect(&updates, &Updates::phaseChanged, window, [window, &updates] {
        const Updates::Phase phase = updates.phase();
        if (phase != Updates::Phase::upToDate && phase != Updates::Phase::failed && phase != Updates::Phase::installed)
            return;
        auto *answer = new QMessageBox(phase == Updates::Phase::failed ? QMessageBox::Warning : QMessageBox::Information,
                                       QStringLiteral("Software Update"), updates.message(), QMessageBox::Ok, window);
        answer->setTextFormat(Qt::PlainText);
        answer->setAttribute(Qt::WA_DeleteOnClose);
        answer->open();
    });
}
