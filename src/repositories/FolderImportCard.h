// A folder import while it runs: the chosen folder, how far the search and the opening have come, every
// repository found with its step, and "Stop". The card follows the import it is given; it keeps nothing
// of its own between two states of the import.
#pragma once

#include "app/AppRecords.h"

#include <QWidget>

class AppStore;
class ProgressBar;
class QLabel;
class QVBoxLayout;

class FolderImportCard : public QWidget
{
    Q_OBJECT
public:
    FolderImportCard(AppStore &store, FolderImport progress, QWidget *parent = nullptr);

    const FolderImport &progress() const { return m_progress; }
    // The import moved on; the bar animates from where it was.
    void setProgress(FolderImport progress);
    // The row of the repository at `folder`, for the page to scroll to; none when it is not listed.
    QWidget *row(const QUrl &folder) const;

private:
    void showProgress();
    void stop();

    AppStore &m_store;
    FolderImport m_progress;
    QLabel *m_title;
    QLabel *m_description;
    QWidget *m_searching;
    QWidget *m_counted;
    ProgressBar *m_bar;
    QLabel *m_checked;
    QLabel *m_added;
    QVBoxLayout *m_listSlot;
    QWidget *m_list = nullptr;
    // The rows of m_list, in the import's order.
    QList<QWidget *> m_rows;
    QLabel *m_note;
};
