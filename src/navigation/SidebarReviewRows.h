// The two-line contents of the "In progress" rows for reviews, and of the repositories' folder rows.
// Each is only a row's content: the sidebar row around it draws selection and hover and takes the click.
#pragma once

#include "mirelo/v1/reviews.pb.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class BusySpinner;
class ElidedLabel;
class ReviewSession;
class ThemedLabel;
struct LocalFolder;

// The last part of "owner/name"; a name without a slash unchanged.
QString repositoryName(const QString &repository);
// "Queued", "Preparing" or "Analyzing" while the latest job runs, else "<read> of <analysed> read".
QString serverReviewStatus(const mirelo::v1::Review &review);

// "<read> of <total> read" for an open review.
QString sessionReadCount(const ReviewSession &session);

// A review open in the application: its title and number, then its repository and how much of it was
// read, following the session as the reader marks files.
class SessionRowContent : public QWidget
{
    Q_OBJECT
public:
    explicit SessionRowContent(const ReviewSession &session, QWidget *parent = nullptr);
    QString readCountText() const;

private:
    void follow();

    QPointer<const ReviewSession> m_session;
    ElidedLabel *m_title;
    ThemedLabel *m_number;
    ElidedLabel *m_repository;
    ThemedLabel *m_local;
    ThemedLabel *m_readCount;
};

// A review in progress on the server that no open review shows: its title, the spinner while it opens,
// then its repository and how far it is.
class ServerReviewRowContent : public QWidget
{
    Q_OBJECT
public:
    ServerReviewRowContent(const mirelo::v1::Review &review, bool opening, QWidget *parent = nullptr);
    bool spinnerShown() const;

private:
    BusySpinner *m_spinner = nullptr;
};

// A local folder: its symbol, its name, "Missing" when it has gone, and a check mark just after adding.
class FolderRowContent : public QWidget
{
    Q_OBJECT
public:
    FolderRowContent(const LocalFolder &folder, bool exists, bool highlighted, QWidget *parent = nullptr);
};
