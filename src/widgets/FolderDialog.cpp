/*
 * Opens a folder chooser without blocking and turns its two possible endings, a chosen folder or a
 * dismissal, into one call of `answer`.
 */
#include "widgets/FolderDialog.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>

#include <memory>

void chooseFolderDialog(QWidget *parent, FolderAnswer answer)
{
    auto *chooser = new QFileDialog(parent, QStringLiteral("Choose a folder"), QDir::homePath());
    chooser->setObjectName(QStringLiteral("folderChooser"));
    chooser->setFileMode(QFileDialog::Directory);
    chooser->setOption(QFileDialog::ShowDirsOnly);
    chooser->setLabelText(QFileDialog::Accept, QStringLiteral("Choose Folder"));
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    // Both the desktop's dialog and Qt's own send fileSelected for a local folder.
    const auto answered = std::make_shared<bool>(false);
    // Both handlers outlive this function, so they share the flag through the pointer. It keeps a
    // rejection that follows a selection from answering a second time.
    QObject::connect(chooser, &QFileDialog::fileSelected, chooser, [answer, answered](const QString &folder) {
        *answered = true;
        answer(folder.isEmpty() ? std::nullopt : std::optional(QFile::encodeName(folder)));
    });
    QObject::connect(chooser, &QDialog::rejected, chooser, [answer, answered] {
        if (!*answered)
            answer(std::nullopt);
    });
    // Returns at once; the dialog lives on the heap and deletes itself when it closes.
    chooser->open();
}
