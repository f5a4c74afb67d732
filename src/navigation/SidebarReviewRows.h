// The two-line contents of the "In progress" rows for reviews, and of the repositories' folder rows.
// Each is only a row's content: the sidebar row around it draws selection and hover and takes the click.
#pragma once

#include "mirelo/v1/reviews.pb.h"

#include <QString>
#include <QWidget>

class BusySpinner;
class ReviewSession;
struct LocalFolder;

// The last part of "owner/name"; a name without a slash unchanged.
QString repositoryName(const QString &repository);
// "Queued", "Preparing" or "Analyzing" while the latest job runs, else "<read> of <analysed> read".
QString serverReviewStatus(const mirelo::v1::Review &review);

// A review open in the application: its title and number, then its repository.
class SessionRowContent : public QWidget
{
    Q_OBJECT
public:
    explicit SessionRowContent(const ReviewSession &session, QWidget *parent = nullptr);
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
