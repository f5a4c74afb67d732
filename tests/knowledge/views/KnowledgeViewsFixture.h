// The stores the knowledge pages read, over a fake server, and a vault folder to fill with notes.
#pragma once

#include "account/AccountFixture.h"
#include "connections/ConnectionsStore.h"
#include "knowledge/KnowledgePins.h"
#include "knowledge/VaultStore.h"
#include "shell/AppNavigation.h"
#include "support/Eventually.h"
#include "support/ScratchDir.h"
#include "ui/FailureSheet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QWidget>

// Whether a page still holds `widget`: rebuilt pages hide what they drop, while what they add shows
// only once the event loop has run.
inline bool standing(const QWidget *widget)
{
    for (; widget; widget = widget->parentWidget())
        if (widget->testAttribute(Qt::WA_WState_ExplicitShowHide) && widget->isHidden())
            return false;
    return true;
}

// The sentences of the failure sheets over `window`, once one is up there.
inline QStringList shownFailures(const QWidget &window)
{
    QStringList sentences;
    if (!eventually([&] { return !window.findChildren<FailureSheet *>().isEmpty(); }))
        return sentences;
    for (const FailureSheet *sheet : window.findChildren<FailureSheet *>())
        sentences.append(sheet->findChild<QLabel *>(QStringLiteral("failureMessage"))->text());
    return sentences;
}

class KnowledgeViewsFixture : public AccountFixture
{
protected:
    KnowledgeViewsFixture() { signIn(); }

    void write(const QString &relative, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(vault.filePath(relative)).path());
        QFile file(vault.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QUrl vaultURL() const { return QUrl::fromLocalFile(vault.path() + QLatin1Char('/')); }
    KnowledgeSource vaultSource() const { return KnowledgeSource::ofVault(vaultURL()); }

    ScratchDir vault;
    NavigationState navigation;
    ConnectionsStore connections{account};
    KnowledgePinsStore pins{account, defaults};
    VaultStore vaults{defaults};
};
