#pragma once

#include "app/AppRecords.h"
#include "core/Async.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class AccountStore;
class SelectionStore;
class UserDefaults;

// The folders and pins of each workspace and the import of chosen folders, with the outcome of the last one.
// Created once by the application store and kept for the run. Main thread only; where the user must choose a
// folder it asks through a signal and the view answers.
class FolderStore : public QObject
{
    Q_OBJECT

public:
    static constexpr auto foldersKey = "workspaceFolders";
    static constexpr auto pinsKey = "workspacePins";
    static constexpr auto legacyFoldersKey = "localFolders";
    static constexpr auto legacyPinsKey = "pinnedFolders";

    static constexpr int pinLimit = 5;
    static constexpr int importDepth = 3;

    FolderStore(AccountStore &account, UserDefaults &defaults, SelectionStore &selection, QObject *parent = nullptr);
    ~FolderStore() override;

    // Folders and pins.
    const QMap<QString, QList<LocalFolder>> &workspaceFolders() const { return m_workspaceFolders; }
    const QMap<QString, QSet<QString>> &workspacePins() const { return m_workspacePins; }
    QList<LocalFolder> folders() const;
    // The paths of the workspace's folders that are still folders on this computer, cleaned.
    QStringList existingFolderPaths() const;
    QSet<QString> pins() const;
    std::optional<LocalFolder> selectedFolder() const;
    QList<LocalFolder> sidebarFolders() const;
    void togglePin(const QUrl &folder);
    void migrateLegacyFolders();
    void saveFolders();
    void savePins();
    void removeFolders(const QList<LocalFolder> &folders);
    QList<LocalFolder> addFolders(const QList<LocalFolder> &folders, const QString &workspace);

    // Folder import.
    const std::optional<FolderImport> &runningImport() const { return m_runningImport; }
    std::optional<FolderImport> currentImport() const;
    const std::optional<FolderAddition> &folderAddition() const { return m_folderAddition; }
    void setFolderAddition(std::optional<FolderAddition> addition);
    // The job of the last chosen folder; cancelling it stops the import between two repositories.
    const std::optional<CancellationToken> &importTask() const { return m_importTask; }
    // Asks the view for a folder through folderChoiceRequested, unless a search is under way.
    void chooseFolders(bool forReview);
    // The view's answer: imports the chosen folder as the job kept in importTask.
    void startImport(QUrl folder, bool forReview);
    QCoro::Task<> importFolder(QUrl folder, bool forReview, CancellationToken cancel = {});

signals:
    void workspaceFoldersChanged();
    void workspacePinsChanged();
    void folderAdditionChanged();
    void runningImportChanged();
    void importTaskChanged();

    // The view shows a chooser of one folder and answers with startImport.
    void folderChoiceRequested(bool forReview);

private:
    std::optional<QString> currentWorkspace() const;
    bool isStillIn(const std::optional<QString> &workspace) const;
    void setRunningImport(std::optional<FolderImport> import);
    void setImportStep(int row, FolderImport::Step step);
    QCoro::Task<> searchFolder(QUrl folder, QString shown, QString workspace, CancellationToken cancel);

    AccountStore &m_account;
    UserDefaults &m_defaults;
    SelectionStore &m_selection;

    QMap<QString, QList<LocalFolder>> m_workspaceFolders;
    QMap<QString, QSet<QString>> m_workspacePins;
    std::optional<FolderAddition> m_folderAddition;
    std::optional<FolderImport> m_runningImport;
    std::optional<CancellationToken> m_importTask;
};
