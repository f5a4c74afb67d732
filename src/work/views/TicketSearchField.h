// The one-line search above a list of tickets: the user types words of a summary, which filter the
// list, or a ticket's ID (a key, a bare number of the list's project, or a pasted address of a
// tracker's ticket page), which names one ticket. The field only shows and edits the text; the page
// that embeds it decides what Return and the down arrow do, and tells it which key the text names.
#pragma once

#include <QWidget>

#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;

class TicketSearchField : public QWidget
{
    Q_OBJECT
public:
    explicit TicketSearchField(QWidget *parent = nullptr);

    QLineEdit *lineEdit() const { return m_edit; }
    QString text() const;
    void setText(const QString &text);
    // The ticket key the text names, as the embedding page reads it; shown as "Open KEY ↵" while
    // the field has the focus.
    void setKey(std::optional<QString> key);
    const std::optional<QString> &key() const { return m_key; }
    bool showsHint() const;
    bool showsClear() const;

    QSize sizeHint() const override;

signals:
    void textChanged(const QString &text);
    // The down arrow in the field.
    void down();
    // Return in the field.
    void submitted();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void follow();

    std::optional<QString> m_key;
    QWidget *m_glass;
    QLineEdit *m_edit;
    QLabel *m_hint;
    QAbstractButton *m_clear;
};
