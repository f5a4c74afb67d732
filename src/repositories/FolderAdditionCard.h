// The outcome of adding a folder from this computer: which repositories joined the workspace and which
// it had already, each with a way to open it, and a way to choose another folder. It has no close
// button: the application store drops the outcome when the selection moves elsewhere.
#pragma once

#include "app/AppRecords.h"

#include <QWidget>

class AppStore;

class FolderAdditionCard : public QWidget
{
    Q_OBJECT
public:
    FolderAdditionCard(AppStore &store, FolderAddition addition, QWidget *parent = nullptr);

    const FolderAddition &addition() const { return m_addition; }

private:
    QWidget *folderRow(const LocalFolder &folder);
    void open(const LocalFolder &folder);

    AppStore &m_store;
    FolderAddition m_addition;
};
