// The comments of a ticket as a thread: each comment is a bubble with its author and time over its
// body, beside the author's initials, and a thin line runs from each badge down to the next one.
// Also the small pieces the details share with it: the initials badge and the times and sizes as
// the ticket views write them.
#pragma once

#include "mirelo/v1/tickets.pb.h"

#include <QLocale>
#include <QWidget>

class RenderedHtmlView;

// "Dec 17, 2026, 10:05 AM" in the user's locale: the date with the month abbreviated, then the short time.
QString ticketTime(const google::protobuf::Timestamp &stamp, const QLocale &locale = QLocale());
// A file's size as file managers write it: "512 bytes", "24 KB", "1.3 MB" (1,000 bytes to the kilobyte).
QString fileSize(qint64 bytes);
// The upper-cased first letters of at most the first two words of a name.
QString initialsOf(const QString &name);

// A round badge with a person's initials.
class InitialsBadge : public QWidget
{
    Q_OBJECT
public:
    InitialsBadge(const QString &name, int size, QWidget *parent = nullptr);
    const QString &initials() const { return m_initials; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_initials;
};

class CommentView : public QWidget
{
    Q_OBJECT
public:
    // The gap between two comments, which the thread line crosses.
    static constexpr int gap = 18;

    CommentView(const mirelo::v1::TicketComment &comment, bool last, QWidget *parent = nullptr);
    bool isLast() const { return m_last; }
    RenderedHtmlView *body() const { return m_body; }
    // The thread line in this view's coordinates; empty for the last comment.
    QRectF threadLine() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_last;
    RenderedHtmlView *m_body;
};
