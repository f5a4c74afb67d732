// The message field of a conversation: grows from one line to eight, and hands Return to its
// view as a submission while Shift-Return breaks the line.
#pragma once

#include <QPlainTextEdit>

class DraftField : public QPlainTextEdit
{
    Q_OBJECT
public:
    static constexpr int maxLines = 8;

    explicit DraftField(QWidget *parent = nullptr);

Q_SIGNALS:
    void submitted();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void recolour();
    void fitLines();
};
