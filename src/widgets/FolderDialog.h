// The system's folder dialog, window-modal over a page, for the pages that ask for one folder.
#pragma once

#include <QByteArray>

#include <functional>
#include <optional>

class QWidget;

// Answers the chosen folder, or none when the user cancelled; answers once, after the dialog closed.
using FolderAnswer = std::function<void(std::optional<QByteArray> folder)>;

void chooseFolderDialog(QWidget *parent, FolderAnswer answer);
