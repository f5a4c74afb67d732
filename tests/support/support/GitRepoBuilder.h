// Builds real git repositories in a temporary folder for tests, driving the real `git`.
#pragma once

#include "support/ScratchDir.h"

#include <QString>
#include <QStringList>

class GitRepoBuilder
{
public:
    // Creates an empty repository with the branch "main" in a fresh temporary folder.
    GitRepoBuilder();

    QString path() const { return m_dir.path(); }
    QString filePath(const QString &relativePath) const;

    // Writes `contents` to a file of the working tree, creating folders as needed.
    GitRepoBuilder &write(const QString &relativePath, const QByteArray &contents);
    // The same for a path given as its bytes, which may not be UTF-8.
    GitRepoBuilder &writeBytesPath(const QByteArray &relativePath, const QByteArray &contents);
    GitRepoBuilder &remove(const QString &relativePath);
    // Stages everything and commits; returns the new commit's hash.
    QString commit(const QString &message);
    GitRepoBuilder &branch(const QString &name);
    GitRepoBuilder &checkout(const QString &name);
    // Adds a linked worktree at `worktreePath` on a new branch `branchName`.
    GitRepoBuilder &worktreeAdd(const QString &worktreePath, const QString &branchName);

    // Runs git in the repository; the test fails when git does. Returns standard output.
    QString git(const QStringList &arguments) const;

    // Runs git in `directory` with a fixed identity; the test fails when git does.
    static QString runGit(const QString &directory, const QStringList &arguments);
    // Makes `directory` (and the folders above it) a repository on `main` with one commit of a README.
    static void initWithCommit(const QString &directory);

private:
    ScratchDir m_dir;
};
