// The notices between the review page's tabs and its diff: what happened to the review's source or
// revision since it was analysed, each with the reader's next step, and the footer that names the
// folder whose code is on screen. Each view reads the session; a button either changes a session field
// itself or calls the action the page hands in.
#pragma once

#include "review/ReviewSession.h"

#include <QPointer>
#include <QWidget>

#include <functional>

using NoticeAction = std::function<void()>;

QWidget *newCommitsBanner(ReviewSession &session, const NewCommits &commits, NoticeAction act);
// Draws nothing (none) when no mark was carried and no file needs a second read.
QWidget *readingCarriedNote(const ReviewSession &session, const CarriedMarks &carried, NoticeAction close);
QWidget *newerRevisionNote(const Review &review, const RevisionInfo &newer, NoticeAction open);
QWidget *sourceClosedBanner(const Review &review, const ClosedSource &closed, NoticeAction dismiss);
QWidget *sourceUnavailableBanner(ReviewSession &session, NoticeAction analyzeHead);
QWidget *sourceMissingBanner(const Review &review, NoticeAction choose);

// "Source from <folder> at <head>" with "Change…", for a folder review the server holds; empty otherwise.
class SourceFooter : public QWidget
{
    Q_OBJECT
public:
    SourceFooter(ReviewSession &session, NoticeAction changeClone, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void follow();

    QPointer<ReviewSession> m_session;
    NoticeAction m_changeClone;
    QWidget *m_row = nullptr;
};
