// The review list's status chips and the repositories page's row.
#pragma once

#include "ui/Boxes.h"

#include <QWidget>

// A job-state number as the server sent it: the chip's text and the chip style it takes.
struct AnalysisChipLook
{
    QString text;
    ChipStyle ChipStyles<QColor>::*style;
};
AnalysisChipLook analysisChipLook(int jobState);

// "Not started", or "<read> of <total> files read".
QString readingText(qint64 read, qint64 total);

Chip *sourceChip(const QString &source, QWidget *parent = nullptr);
Chip *analysisChip(int jobState, QWidget *parent = nullptr);

// How much of a review the user has read: a plain label on a strip, not a chip.
class ReadingChip : public QWidget
{
    Q_OBJECT
public:
    ReadingChip(qint64 read, qint64 total, QWidget *parent = nullptr);
    QString text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};

// A repository's name (shortened in the middle when too long), a status view, the time of its
// last check and an action at the trailing end.
class RepositoryRow : public QWidget
{
    Q_OBJECT
public:
    RepositoryRow(const QString &name, const std::optional<QString> &lastCheck, QWidget *status, QWidget *action,
                  QWidget *parent = nullptr);
};
