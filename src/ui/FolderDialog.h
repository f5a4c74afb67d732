// The system's folder dialog, window-modal over a page, for the pages that ask for one folder.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// Answers the chosen folder, or none when the user cancelled; answers once, after the dialog closed,
// unless the parent is gone by then.
using FolderAnswer = std::function<void(std::optional<QByteArray> folder)>;

// What the dialog says: its title and its accept button.
struct FolderDialogTexts {
    QString title = QStringLiteral("Choose a folder");
    QString accept = QStringLiteral("Choose Folder");
};

void chooseFolderDialog(QWidget *parent, FolderAnswer answer, FolderDialogTexts texts = {});
