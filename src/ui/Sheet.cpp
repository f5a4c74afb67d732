#include "ui/Sheet.h"

#include "ui/Buttons.h"
#include "ui/MireloFont.h"
#include "ui/Theming.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// A multi-line field that the user types into keeps Return for its new lines.
bool takesReturn(const QWidget *focused)
{
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(focused))
        return !plain->isReadOnly();
    if (const auto *rich = qobject_cast<const QTextEdit *>(focused))
        return !rich->isReadOnly();
    return false;
}

} // namespace

Sheet::Sheet(int width, QWidget *parent)
    : QDialog(parent)
    , m_stack(new QVBoxLayout(this))
    , m_width(width)
{
    setWindowModality(Qt::WindowModal);
    m_stack->setContentsMargins(22, 22, 22, 22);
    m_stack->setSpacing(12);
    // The layout sets the minimum size so the sheet grows with its wrapped lines; a fixed width would be
    // overwritten by it. The strut holds the minimum at the width, and the maximum holds it there.
    m_stack->addStrut(width - 44);
    setMaximumWidth(width);
    m_stack->setSizeConstraint(QLayout::SetMinimumSize);
    followSurface();
}

Sheet::Sheet(QWidget *parent)
    : QDialog(parent)
{
    followSurface();
}

void Sheet::followSurface()
{
    // A window takes no colour from its parent: the sheet holds the surface itself, whether it was made
    // before the theme changed or after, on the main window, on a page or on nothing.
    const auto takeSurface = [this] {
        QPalette own = palette();
        own.setColor(QPalette::Window, currentChrome().surface);
        setPalette(own);
    };
    takeSurface();
    followTheme(this, takeSurface);
}

QSize Sheet::sizeHint() const
{
    if (!m_stack)
        return QDialog::sizeHint();
    // The height of the wrapped lines at the sheet's own width, not at the width they would like.
    QSize hint = QDialog::sizeHint();
    hint.setWidth(m_width);
    if (layout()->hasHeightForWidth())
        hint.setHeight(layout()->totalHeightForWidth(m_width));
    return hint;
}

bool Sheet::event(QEvent *event)
{
    // A deferred delete ends the sheet inside the base's handling: nothing of it is read after that.
    const bool relayout = event->type() == QEvent::LayoutRequest && m_stack;
    const bool handled = QDialog::event(event);
    // New text may wrap onto more lines: the sheet takes their height at once.
    if (relayout && layout()->hasHeightForWidth()) {
        const int wanted = layout()->totalHeightForWidth(m_width);
        setMinimumHeight(wanted);
        if (height() != wanted)
            resize(m_width, wanted);
    }
    return handled;
}

QLabel *Sheet::addTitle(const QString &text)
{
    auto *label = new ThemedLabel(text, MireloFont::ui(15, QFont::DemiBold), &ChromeColors<QColor>::ink, true);
    label->setObjectName(QStringLiteral("sheetTitle"));
    m_stack->addWidget(label);
    return label;
}

QLabel *Sheet::addText(const QString &text, bool explanation)
{
    auto *label = new ThemedLabel(text, MireloFont::ui(13),
                                  explanation ? &ChromeColors<QColor>::ink2 : &ChromeColors<QColor>::ink, true);
    m_stack->addWidget(label);
    return label;
}

QHBoxLayout *Sheet::addButtonRow()
{
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    m_stack->addLayout(row);
    return row;
}

StyledButton *Sheet::addDefaultButton(QHBoxLayout *row, const QString &text)
{
    m_default = new StyledButton(text, ButtonKind::primary);
    row->addWidget(m_default);
    return m_default;
}

StyledButton *Sheet::addCancelButton(QHBoxLayout *row, const QString &text)
{
    m_cancel = new StyledButton(text, ButtonKind::secondary);
    row->addWidget(m_cancel);
    return m_cancel;
}

void Sheet::endTabOrderWithButtons()
{
    QList<QWidget *> buttons;
    QWidget *last = nullptr;
    for (QWidget *stop = nextInFocusChain(); stop && stop != this; stop = stop->nextInFocusChain()) {
        if (!isAncestorOf(stop) || !(stop->focusPolicy() & Qt::TabFocus))
            continue;
        if (stop == m_cancel || stop == m_default)
            buttons.append(stop);
        else
            last = stop;
    }
    for (QWidget *button : std::as_const(buttons)) {
        if (last)
            setTabOrder(last, button);
        last = button;
    }
}

void Sheet::setKeyButtons(StyledButton *defaultButton, StyledButton *cancelButton)
{
    m_default = defaultButton;
    m_cancel = cancelButton;
}

void Sheet::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), currentChrome().surface);
}

void Sheet::keyPressEvent(QKeyEvent *event)
{
    const bool plain = event->modifiers() == Qt::NoModifier
                       || (event->modifiers() == Qt::KeypadModifier && event->key() == Qt::Key_Enter);
    if (!plain) {
        QDialog::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (takesReturn(focusWidget())) {
            event->ignore();
            return;
        }
        // A disabled default (a change under way, a form not yet valid) answers nothing, so Return never
        // starts twice.
        if (StyledButton *button = defaultButton(); button && button->isEnabled())
            button->click();
        event->accept();
        return;
    case Qt::Key_Escape:
        if (StyledButton *button = cancelButton()) {
            if (button->isEnabled())
                button->click();
        } else if (m_escapeRejects) {
            reject();
        }
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

SheetField::SheetField(const QString &placeholder, QWidget *parent)
    : QWidget(parent)
    , m_edit(new QLineEdit(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->addWidget(m_edit);
    m_edit->setFrame(false);
    m_edit->setPlaceholderText(placeholder);
    m_edit->setFont(MireloFont::ui(13));
    setFixedHeight(30);
    followTheme(this, [this] {
        QPalette palette = m_edit->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, currentChrome().ink);
        palette.setColor(QPalette::PlaceholderText, currentChrome().muted);
        m_edit->setPalette(palette);
    });
    QPalette palette = m_edit->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, currentChrome().ink);
    palette.setColor(QPalette::PlaceholderText, currentChrome().muted);
    m_edit->setPalette(palette);
}

void SheetField::setInvalid(bool invalid)
{
    if (m_invalid == invalid)
        return;
    m_invalid = invalid;
    update();
}

void SheetField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const ChromeColors<QColor> &chrome = currentChrome();
    paintBox(painter, QRectF(rect()), 6,
             {.fill = m_invalid ? chrome.inputErrorBackground : chrome.field,
              .border = m_invalid ? chrome.inputErrorBorder : chrome.controlBorder});
}

#include "moc_Sheet.cpp"
