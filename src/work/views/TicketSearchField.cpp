/*
 * Draws a rounded box around a frameless line edit and turns some of its keys into signals. An
 * event filter on the line edit sees the down arrow, Return and Escape before the edit does, and
 * also its focus changes. Text, key and focus meet in follow, which shows or hides the hint and
 * the clear button and repaints the box, so a change of any of the three must end in a call to it.
 */
#include "work/views/TicketSearchField.h"

#include "ui/MireloFont.h"
#include "ui/SmallControls.h"
#include "ui/Symbols.h"
#include "ui/Theming.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

namespace {

constexpr int fieldHeight = 30;

class Glass : public QWidget
{
public:
    explicit Glass(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(12, 12);
        followTheme(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintSymbol(painter, QStringLiteral("magnifyingglass"), QRectF(rect()), currentChrome().muted);
    }
};

} // namespace

TicketSearchField::TicketSearchField(QWidget *parent)
    : QWidget(parent)
    , m_glass(new Glass(this))
    , m_edit(new QLineEdit(this))
    , m_hint(new QLabel(this))
    , m_clear(new ClearTextButton(14, 11, QStringLiteral("Clear the search"), this))
{
    setObjectName(QStringLiteral("ticketSearchField"));
    setFixedHeight(fieldHeight);
    setCursor(Qt::IBeamCursor);
    setToolTip(QStringLiteral("Type words of a summary to filter the list, or a ticket ID such as MIR-12 to open any ticket"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(7);
    row->addWidget(m_glass, 0, Qt::AlignVCenter);
    m_edit->setObjectName(QStringLiteral("ticketSearch"));
    m_edit->setPlaceholderText(QStringLiteral("Find a ticket, or type its ID"));
    m_edit->setAccessibleName(QStringLiteral("Find a ticket"));
    m_edit->setFrame(false);
    m_edit->setFont(MireloFont::regular13());
    // The outer widget paints the box, so the edit has neither a frame nor a background of its
    // own.
    m_edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    m_edit->installEventFilter(this);
    row->addWidget(m_edit, 1, Qt::AlignVCenter);
    m_hint->setObjectName(QStringLiteral("ticketSearchHint"));
    m_hint->setTextFormat(Qt::PlainText);
    m_hint->setFont(MireloFont::mono(11, QFont::Medium));
    row->addWidget(m_hint, 0, Qt::AlignVCenter);
    row->addWidget(m_clear, 0, Qt::AlignVCenter);
    // QLineEdit reports setText and clear here as well as typing, so follow has run before the
    // outside hears of a new text, whatever its source.
    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString &text) {
        follow();
        emit textChanged(text);
    });
    connect(m_clear, &QAbstractButton::clicked, this, [this] { m_edit->clear(); });
    followTheme(this, [this] {
        QPalette hint = m_hint->palette();
        hint.setColor(QPalette::WindowText, currentChrome().faint);
        m_hint->setPalette(hint);
        QPalette edit = m_edit->palette();
        edit.setColor(QPalette::Text, currentChrome().ink);
        edit.setColor(QPalette::PlaceholderText, currentChrome().faint);
        m_edit->setPalette(edit);
    });
    // Hides the hint and the clear button of the still empty field.
    follow();
}

QString TicketSearchField::text() const
{
    return m_edit->text();
}

void TicketSearchField::setText(const QString &text)
{
    m_edit->setText(text);
}

void TicketSearchField::setKey(std::optional<QString> key)
{
    if (key == m_key)
        return;
    m_key = std::move(key);
    follow();
}

bool TicketSearchField::showsHint() const
{
    // isHidden tells what follow asked for even while the window is not shown; isVisible would be
    // false then.
    return !m_hint->isHidden();
}

bool TicketSearchField::showsClear() const
{
    return !m_clear->isHidden();
}

void TicketSearchField::follow()
{
    // The hint needs both a key and the focus. With the key MIR-12 it reads "Open MIR-12" and the
    // return sign; when the focus leaves, the label is hidden and keeps its old text.
    const bool hinted = m_key && m_edit->hasFocus();
    if (hinted)
        m_hint->setText(QStringLiteral("Open %1 \u21B5").arg(*m_key));
    m_hint->setVisible(hinted);
    // A blank alone counts: the text is never trimmed here.
    m_clear->setVisible(!m_edit->text().isEmpty());
    // The colour and width of the border depend on the edit's focus, not on this widget's own, so
    // a focus change needs this repaint.
    update();
}

QSize TicketSearchField::sizeHint() const
{
    return {280, fieldHeight};
}

bool TicketSearchField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit) {
        // Qt has already moved the focus when it sends these events, so hasFocus in follow gives
        // the new state. The event still goes on to the edit.
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            follow();
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Down) {
                emit down();
                // Returning true ends the key here, so the edit does not see it.
                return true;
            }
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                emit submitted();
                return true;
            }
            // Escape is used up even if the text was already empty, so it does not travel on to a
            // parent widget.
            if (key == Qt::Key_Escape) {
                m_edit->clear();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TicketSearchField::mousePressEvent(QMouseEvent *event)
{
    // The whole rounded box takes the click, not only the text.
    m_edit->setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

void TicketSearchField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ChromeColors<QColor> &chrome = currentChrome();
    const bool focused = m_edit->hasFocus();
    paintBox(painter, QRectF(rect()), 6,
             {chrome.raised, focused ? chrome.accent : chrome.controlBorder, focused ? 1.5 : 1.0});
}

#include "moc_TicketSearchField.cpp"
