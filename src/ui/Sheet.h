// The frame of every modal sheet: drawn on the surface colour, and answering the keys the same way.
// Return presses the default button while it is enabled, except while a multi-line text field has the
// focus, where Return starts a new line. Escape presses the cancel button; a sheet without one is
// rejected, unless it is closed only by what it is about.
// A sheet either takes the kit's column (a width, items 12 apart, 22 points in from every side, the
// buttons at the trailing end) or lays itself out.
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
    // A window-modal sheet with the kit's column, `width` wide, growing with its wrapped lines.
    Sheet(int width, QWidget *parent);
    // A sheet that makes its own layout, size and modality; stack() and the add functions are not for it.
    explicit Sheet(QWidget *parent);

    QVBoxLayout *stack() const { return m_stack; }
    QLabel *addTitle(const QString &text);
    // Body text; an explanation is drawn in ink2.
    QLabel *addText(const QString &text, bool explanation = false);
    // The row of buttons, pushed to the trailing end.
    QHBoxLayout *addButtonRow();
    StyledButton *addDefaultButton(QHBoxLayout *row, const QString &text);
    StyledButton *addCancelButton(QHBoxLayout *row, const QString &text);
    // The buttons that Return and Escape press now; a sheet whose buttons follow its content answers
    // its current ones.
    virtual StyledButton *defaultButton() const { return m_default; }
    virtual StyledButton *cancelButton() const { return m_cancel; }
    QSize sizeHint() const override;

protected:
    // The buttons that Return and Escape press; either may be none.
    void setKeyButtons(StyledButton *defaultButton, StyledButton *cancelButton);
    // Moves the cancel and default buttons back to the end of the Tab order, after content that was made
    // after them (a list filled from a store), so that Tab reaches every control before them.
    void endTabOrderWithButtons();
    // A sheet without a cancel button that only its own answer may close: Escape leaves it open.
    void setEscapeRejects(bool rejects) { m_escapeRejects = rejects; }
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void followSurface();

    QVBoxLayout *m_stack = nullptr;
    StyledButton *m_default = nullptr;
    StyledButton *m_cancel = nullptr;
    int m_width = 0;
    bool m_escapeRejects = true;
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
