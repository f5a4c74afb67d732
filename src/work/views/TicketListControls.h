// The small controls of a Jira ticket list: the board and sprint choosers' buttons, the Filters
// button with its count, a removable filter chip, the flow layout of the chips and the board picker
// shown while no board is chosen.
#pragma once

#include "mirelo/v1/tickets.pb.h"
#include "ui/Buttons.h"

#include <QAbstractButton>
#include <QLayout>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QVBoxLayout;
class ThemedLabel;

// A chooser's button: an optional key chip, an optional active dot, the title, an optional faint
// detail and a chevron, on a raised box 30 high.
class ChooserButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit ChooserButton(QWidget *parent = nullptr);
    void setLabel(QString keyChip, QString title, std::optional<QString> detail, bool activeDot);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont titleFont() const;

    QString m_keyChip;
    std::optional<QString> m_detail;
    bool m_activeDot = false;
};

// "Filters", with a badge that counts the filters in force.
class FiltersButton : public StyledButton
{
    Q_OBJECT
public:
    explicit FiltersButton(QWidget *parent = nullptr);
    void setCount(int count);
    int count() const { return m_count; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_count = 0;
};

// One filter in force; a click removes it.
class FilterChip : public QAbstractButton
{
    Q_OBJECT
public:
    FilterChip(const QString &label, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_hovering = false;
};

// Asks which board the list shows: a search over the boards and one row per board.
class BoardPicker : public QWidget
{
    Q_OBJECT
public:
    BoardPicker(std::vector<mirelo::v1::Board> boards, QWidget *parent = nullptr);
    // The boards that a search text finds, in the given order.
    static std::vector<mirelo::v1::Board> matchingBoards(const std::vector<mirelo::v1::Board> &boards,
                                                         const QString &text);

signals:
    void boardChosen(qint64 id);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showRows();

    std::vector<mirelo::v1::Board> m_boards;
    QLineEdit *m_search = nullptr;
    QVBoxLayout *m_rows;
    QWidget *m_header;
};
