#pragma once

#include <QString>

// The base, head and title with which a review of a folder was last started.
struct FolderComparison {
    QString base;
    QString head;
    QString title;

    bool operator==(const FolderComparison &) const = default;
};
