#include "ui/FolderDialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPointer>

#include <memory>

void chooseFolderDialog(QWidget *parent, FolderAnswer answer, FolderDialogTexts texts)
{
    auto *chooser = new QFileDialog(parent, texts.title, QDir::homePath());
    chooser->setObjectName(QStringLiteral("folderChooser"));
    chooser->setFileMode(QFileDialog::Directory);
    chooser->setOption(QFileDialog::ShowDirsOnly);
    chooser->setLabelText(QFileDialog::Accept, texts.accept);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    // Both the desktop's dialog and Qt's own send fileSelected for a local folder; only the desktop's
    // sends urlsSelected.
    const auto chosen = std::make_shared<std::optional<QByteArray>>();
    QObject::connect(chooser, &QFileDialog::fileSelected, chooser, [chosen](const QString &folder) {
        if (!folder.isEmpty())
            *chosen = QFile::encodeName(folder);
    });
    // The answer waits for the dialog to have finished closing: what it does may delete the page
    // that holds the dialog, and with it the dialog inside its own accept().
    // A parent gone by then takes no answer.
    QObject::connect(chooser, &QDialog::finished, chooser, [answer = std::move(answer), chosen, holder = QPointer(parent)](int) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [answer, chosen, holder, hadParent = !holder.isNull()] {
                if (!hadParent || holder)
                    answer(*chosen);
            },
            Qt::QueuedConnection);
    });
    chooser->open();
}
