// One hunk of a parsed diff drawn read-only: its header line, then each line with its old and new
// numbers, its sign and its highlighted code, tinted by kind. It carries no analysis: the compare
// and commit sheets place one per hunk, and the enclosing list scrolls, not the hunk.
#pragma once

#include "git/DiffParser.h"
#include "review/model/ReviewModel.h"

#include <QWidget>

class CodeTextView;
class QLabel;

class PlainHunk : public QWidget
{
    Q_OBJECT
public:
    PlainHunk(ParsedHunk hunk, Language language, QWidget *parent = nullptr);

    CodeTextView *code() const { return m_code; }
    QLabel *header() const { return m_header; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    qreal codeHeight(int width) const;

    ParsedHunk m_hunk;
    QLabel *m_header;
    CodeTextView *m_code;
};
