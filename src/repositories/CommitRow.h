// One commit in a list of a repository's commits: its title on one line and, under it, who wrote it,
// when and its short SHA. The row has no action of its own; the list that holds it makes it clickable.
#pragma once

#include "mirelo/v1/connections.pb.h"

#include <QDateTime>
#include <QWidget>

class ElidedLabel;
class ThemedLabel;

class CommitRow : public QWidget
{
    Q_OBJECT
public:
    // `now` places the authored time relative to the moment the list was drawn.
    CommitRow(const mirelo::v1::Commit &commit, const QDateTime &now, QWidget *parent = nullptr);

    QString title() const;
    QString subtitle() const;

private:
    ElidedLabel *m_title;
    ThemedLabel *m_subtitle;
};
