// The shared shape of the window's modal sheets: a column of items 12 apart, 22 points in from every
// side, on the surface colour, the buttons at the trailing end. Return presses the default button and
// Escape the cancel button.
#pragma once

#include <QDialog>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class StyledButton;

class Sheet : public QDialog
{
    Q_OBJECT
public:
    Sheet(int width, QWidget *parent);

    QVBoxLayout *stack() const { return m_stack; }
    QLabel *addTitle(const QString &text);
    // Body text; an explanation is drawn in ink2.
    QLabel *addText(const QString &text, bool explanation = false);
    // The row of buttons, pushed to the trailing end.
    QHBoxLayout *addButtonRow();
    StyledButton *addDefaultButton(QHBoxLayout *row, const QString &text);
    StyledButton *addCancelButton(QHBoxLayout *row, const QString &text);
    StyledButton *defaultButton() const { return m_default; }
    StyledButton *cancelButton() const { return m_cancel; }
    QSize sizeHint() const override;

protected:
    // The buttons that Return and Escape press; either may be none.
    void setKeyButtons(StyledButton *defaultButton, StyledButton *cancelButton);
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QVBoxLayout *m_stack;
    StyledButton *m_default = nullptr;
    StyledButton *m_cancel = nullptr;
    int m_width;
};

// A one-line text field on the field colour; drawn refused (the error colours) while invalid.
class SheetField : public QWidget
{
    Q_OBJECT
public:
    explicit SheetField(const QString &placeholder, QWidget *parent = nullptr);
    QLineEdit *edit() const { return m_edit; }
    bool invalid() const { return m_invalid; }
    void setInvalid(bool invalid);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLineEdit *m_edit;
    bool m_invalid = false;
};
