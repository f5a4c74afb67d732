// The push-button looks of the application and the link look.
#pragma once

#include <QAbstractButton>
#include <QUrl>

// `quiet` is a lesser action drawn as text alone; `quietDestructive` is the same for a step that
// removes or deletes, in the danger colour, so that red always means that something goes away.
enum class ButtonKind { primary, secondary, destructive, quiet, quietDestructive, toolbar };

// A push button in one of the six looks: never smaller than a `height` square, as wide as its one
// line of text plus padding. A disabled button is drawn faded and never shows its hover fill.
class StyledButton : public QAbstractButton
{
    Q_OBJECT
public:
    StyledButton(const QString &text, ButtonKind kind, qreal height = 28, QWidget *parent = nullptr);

    ButtonKind kind() const { return m_kind; }
    void setKind(ButtonKind kind);
    // A new title, which a screen reader reads as the name too, unless the button was named apart
    // from its title. (Qt would read the title with its ampersands dropped: "Commit  Push".)
    void setText(const QString &text);
    // Shows a symbol of the bundled set in place of the text; the text stays its tooltip and name.
    void setSymbol(const QString &symbol);
    // Draws the label in the theme's danger colour, whatever the kind, for a button that leads to a
    // destructive step without taking it.
    void setDangerLabel(bool danger);
    bool hovered() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    ButtonKind m_kind;
    qreal m_height;
    QString m_symbol;
    bool m_dangerLabel = false;
    bool m_hovering = false;
};

// A button that reads as a link inside text and rows, in the accent colour. One made with the outside
// `address` it opens reads to a screen reader as a link to it, not as a button.
class LinkButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit LinkButton(const QString &text, QWidget *parent = nullptr);
    LinkButton(const QString &text, QUrl address, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    const QUrl &address() const { return m_address; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QUrl m_address;
    bool m_hovering = false;
};

struct ButtonLook
{
    qreal fontSize;
    QFont::Weight weight;
    qreal radius;
    qreal padding;
    QColor text;
    QColor fill;
    QColor border;
};

// How a button of `kind` draws now; `hovered` counts only for an enabled button.
ButtonLook buttonLook(ButtonKind kind, bool hovered);
// The opacity a button is drawn at: faded when disabled, dimmed while pressed.
qreal buttonOpacity(bool enabled, bool pressed, qreal pressedOpacity = 0.8);
