// Confirms that repositories leave the workspace's list. The sheet names them and says that only
// the tracking ends; the presenter's action removes them and closes the sheet.
#pragma once

#include "app/AppRecords.h"
#include "repositories/RepositoriesSheet.h"

#include <QList>

#include <functional>

class RemovalSheet : public RepositoriesSheet
{
    Q_OBJECT
public:
    RemovalSheet(QList<LocalFolder> folders, std::function<void()> remove, QWidget *parent);

    QString message() const;
    StyledButton *removeButton() const { return m_remove; }

    static QString titleFor(const QList<LocalFolder> &folders);
    static QString messageFor(qsizetype count);

private:
    QWidget *folderList(const QList<LocalFolder> &folders) const;

    QLabel *m_message;
    StyledButton *m_remove;
};
