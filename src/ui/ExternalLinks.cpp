/*
 * Passes pages, folders and addresses to a DesktopOpener together with a callback that shows a
 * failure sentence in a FailureSheet. The callback holds the asking widget weakly, because it may
 * run after the call has returned.
 */
#include "ui/ExternalLinks.h"

#include "core/ExternalUrl.h"
#include "ui/FailureSheet.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

namespace {

// The widget may be gone by the time a command fails; its window then has nothing to show.
DesktopOpener::Failed failureOver(QWidget *from)
{
    return [from = QPointer<QWidget>(from)](const QString &sentence) { showOutsideFailure(from, sentence); };
}

} // namespace

bool openExternalUrl(const QString &text, QWidget *from, const DesktopOpener &desktop)
{
    const QUrl page = openableExternalUrl(text);
    // Asked before the page is handed over; openPage is called either way, so that a refusal can
    // reach the failure callback.
    const bool handed = desktop.canOpenPage(page);
    desktop.openPage(page, failureOver(from));
    return handed;
}

void showFolderOutside(const QString &folder, QWidget *from, const DesktopOpener &desktop)
{
    desktop.showFolder(folder, failureOver(from));
}

void openInObsidian(const QUrl &address, QWidget *from, const DesktopOpener &desktop)
{
    desktop.openInObsidian(address, failureOver(from));
}

void showOutsideFailure(QWidget *from, const QString &sentence)
{
    if (!from)
        return;
    auto *sheet = new FailureSheet(sentence, from->window());
    // open() returns at once and nobody keeps the pointer, so the sheet deletes itself when
    // closed.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}
