// The frame of the sheets that only show code to read (two revisions compared, one commit): a fixed
// 980 by 700 on the surface colour, a body that shows an error, a result or a progress indicator,
// and a footer strip that ends with "Done", which Return presses. File cards of plain hunks fill
// the result.
#pragma once

#include "git/DiffParser.h"
#include "review/model/ReviewModel.h"
#include "ui/Sheet.h"

class BusySpinner;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class StyledButton;

class ReadingSheet : public Sheet
{
    Q_OBJECT
public:
    explicit ReadingSheet(QWidget *parent = nullptr);

    StyledButton *doneButton() const { return m_done; }
    // The text shown in the body in place of a result; empty while there is none.
    QString errorText() const;
    bool showsResult() const;
    bool showsProgress() const;

protected:
    // Everything above the body (the compare sheet's pickers); added before the body.
    QVBoxLayout *top() const { return m_top; }
    // The footer's leading end, before its flexible space.
    QHBoxLayout *footer() const { return m_footer; }
    void showError(const QString &text);
    void showProgress();
    // Takes a fresh result column: a leading-aligned stack 14 apart, 24 in on every side.
    QVBoxLayout *startResult();
    // Shows the result column made last.
    void showResult();

private:
    QVBoxLayout *m_top;
    QStackedWidget *m_body;
    QLabel *m_error;
    QWidget *m_progress;
    QScrollArea *m_scroll;
    QWidget *m_result = nullptr;
    QHBoxLayout *m_footer;
    StyledButton *m_done;
};

// A rounded card on the raised colour with a hairline border, 12 in, its parts 6 apart.
class ReadingCard : public QWidget
{
    Q_OBJECT
public:
    explicit ReadingCard(QWidget *parent = nullptr);
    QVBoxLayout *column() const { return m_column; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_column;
};

// One line in the interface font, muted: "Binary file", "No line changes to show.".
QLabel *mutedLine(const QString &text);
// The hunks of a file diff, one plain hunk each, coloured by the language of `path`; made when they
// first come into view.
void addHunks(QVBoxLayout *column, const ParsedFileDiff &diff, const QString &path);
