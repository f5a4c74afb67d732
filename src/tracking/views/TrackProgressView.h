// The track sheet once the user chose: the run's caption, title and progress, a card per provider and
// owner with each repository's state, and the buttons of the moment (Stop, Close, or Done and Try Again).
#pragma once

#include "tracking/TrackRun.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QWidget>

class BusySpinner;
class ElidedLabel;
class ProgressBar;
class QListView;
class StyledButton;
class ThemedLabel;

// The run's rows grouped under their owners' headers.
class TrackProgressModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { KindRole = Qt::UserRole + 1 };
    enum class Kind { owner, repository };
    struct Entry
    {
        Kind kind = Kind::repository;
        // The run's row of a repository, or the first row of an owner's group.
        qsizetype row = 0;
        bool firstGroup = false;
        // The group's last row, which closes its card.
        bool last = false;
    };

    explicit TrackProgressModel(TrackRun &run, QObject *parent = nullptr);

    const TrackRun &run() const { return m_run; }
    const Entry &entry(int index) const { return m_entries[index]; }
    // The list position of a run's row.
    int indexOfRow(qsizetype row) const;
    // "Waiting", "Checking with GitHub…", "Tracked" or "Not tracked".
    static QString statusText(const TrackRun::Row &row);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    TrackRun &m_run;
    std::vector<Entry> m_entries;
};

class TrackProgressDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // A failed row shows at most this many lines of its error; the whole text is its tooltip.
    static constexpr int errorLineCount = 2;

    using QStyledItemDelegate::QStyledItemDelegate;
    // The error as it is drawn in `width`: wrapped at words, the last line elided when more is left.
    static QStringList errorLines(const QString &error, const QFont &font, int width);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

class TrackProgressView : public QWidget
{
    Q_OBJECT
public:
    // Starts tracking at once; `run` is owned by the view.
    explicit TrackProgressView(TrackRun *run, QWidget *parent = nullptr);

    TrackRun &run() const { return *m_run; }
    ThemedLabel *captionLabel() const { return m_caption; }
    ThemedLabel *titleLabel() const { return m_title; }
    ThemedLabel *noteLabel() const { return m_note; }
    StyledButton *closeButton() const { return m_close; }
    StyledButton *tryAgainButton() const { return m_tryAgain; }
    QListView *list() const { return m_list; }

signals:
    // Done, Stop, Close, or a run that tracked everything.
    void closeRequested();

private:
    void follow();

    TrackRun *m_run;
    TrackProgressModel *m_model;
    ThemedLabel *m_caption;
    ThemedLabel *m_title;
    ThemedLabel *m_subtitle;
    QWidget *m_progress;
    ProgressBar *m_bar;
    ThemedLabel *m_counts;
    ElidedLabel *m_currentName;
    BusySpinner *m_spinner;
    ThemedLabel *m_checking;
    QListView *m_list;
    ThemedLabel *m_note;
    StyledButton *m_close;
    StyledButton *m_tryAgain;
    std::optional<qsizetype> m_shownCurrent;
};
