// The input side of TerminalView: keys, the input method, the mouse, the clipboard and focus.
#include "terminal/views/TerminalView.h"

#include "terminal/views/KeyWriteAhead.h"
#include "terminal/views/TerminalKeys.h"

#include "ui/ExternalLinks.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMenu>

#include <algorithm>
#include <cmath>

namespace {

// More keys written ahead than Qt has left to deliver: the oldest went somewhere else.
constexpr size_t kWriteAheadLimit = 64;

// Negative values become 0 before the cast, which would otherwise wrap them to huge unsigned
// numbers. Halves round up: 10.5 gives 11.
uint32_t roundToPixels(double value)
{
    return static_cast<uint32_t>(std::lround(std::max(0.0, value)));
}

// Joins a surrogate pair into one code point. A high surrogate without its partner comes back as
// its own value, and empty text gives 0.
char32_t firstCodePoint(const QString &text)
{
    if (text.isEmpty())
        return 0;
    const QChar first = text.front();
    if (first.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(first, text.at(1));
    return first.unicode();
}

} // namespace

// ---- Keyboard ------------------------------------------------------------------------------

bool TerminalView::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Keys belong to the child before any shortcut, except the application's own.
        if (isRunning() && !TerminalKeys::isApplicationShortcut(*key)) {
            // Accepting the override makes Qt deliver the key as an ordinary press to
            // keyPressEvent instead of triggering a shortcut.
            key->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

bool TerminalView::focusNextPrevChild(bool)
{
    // Returning false keeps QWidget from moving the focus, so it passes Tab on to keyPressEvent.
    return false; // Tab is the child's
}

void TerminalView::keyPressEvent(QKeyEvent *event)
{
    // Keys come in the order they were pressed: one written ahead and not delivered yet went elsewhere.
    const auto written = std::find(m_wroteAhead.begin(), m_wroteAhead.end(),
                                   std::pair(event->timestamp(), event->nativeScanCode()));
    if (written != m_wroteAhead.end()) {
        // The bytes of this key went out in writeAhead, so sending them here would type it twice.
        // Everything older than the match goes too: with A, B and C queued, the delivery of B
        // leaves only C.
        m_wroteAhead.erase(m_wroteAhead.begin(), written + 1);
        return;
    }
    // Comes before the early returns below, so keys that end up ignored or swallowed by a
    // composition are reported as well.
    if (auto *ahead = KeyWriteAhead::forApplication())
        ahead->keyDelivered(*event);
    if (!isRunning())
        return;
    if (TerminalKeys::isApplicationShortcut(*event)) {
        // An ignored event travels on to the parent widget.
        event->ignore();
        return;
    }
    // While the input method composes, the key is part of the composition; the finished text
    // arrives through inputMethodEvent.
    if (!m_markedText.isEmpty())
        return;
    // Control characters and function keys are encoded from the key itself.
    QString text = event->text();
    const char32_t first = firstCodePoint(text);
    // Only the first code point decides. Ctrl+C carrying U+0003 loses its text, so the encoder
    // works from the key and its modifiers, while "a" (97) keeps its text.
    if (first < 32 || first == 127 || (first >= 0xF700 && first <= 0xF8FF))
        text.clear();
    sendKey(*event, event->isAutoRepeat() ? KeyAction::Repeat : KeyAction::Press, text);
}

void TerminalView::keyReleaseEvent(QKeyEvent *event)
{
    // A held key produces releases between its repeats. They are dropped here so that the program
    // sees one press, repeats, and a single release at the end.
    if (!isRunning() || event->isAutoRepeat() || TerminalKeys::isApplicationShortcut(*event)) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    sendKey(*event, KeyAction::Release, QString());
}

// Takes the key only if keyPressEvent would send the same bytes for it, then records it in
// m_wroteAhead so that the later delivery is recognised and skipped. Returning false has no side
// effect, which leaves the delivery to handle the key in full.
bool TerminalView::writeAhead(const QKeyEvent &event)
{
    if (!isRunning() || !m_focused || !m_markedText.isEmpty() || TerminalKeys::isApplicationShortcut(event))
        return false;
    // Only a key that the program reads as its text: a keyboard protocol that reports keys as
    // sequences reads them from Qt's own event.
    const QByteArray bytes = m_emulator.encodeKey(terminalKey(event, KeyAction::Press, event.text()));
    // A plain "a" encodes to "a" and goes ahead; a key that encodes to an escape sequence differs
    // from its text and waits. The empty check is separate because a key with neither text nor
    // bytes would compare equal.
    if (bytes.isEmpty() || bytes != event.text().toUtf8())
        return false;
    send(bytes);
    // Timestamp and scan code must be the same pair that keyPressEvent looks up, or the key is
    // sent a second time.
    m_wroteAhead.emplace_back(event.timestamp(), event.nativeScanCode());
    if (m_wroteAhead.size() > kWriteAheadLimit)
        m_wroteAhead.pop_front();
    return true;
}

TerminalKeyEvent TerminalView::terminalKey(const QKeyEvent &event, KeyAction action, const QString &text) const
{
    TerminalKeyEvent key;
    key.key = TerminalKeys::key(event);
    key.action = action;
    key.mods = TerminalKeys::mods(event.modifiers()) | TerminalKeys::locks(event);
    // Shift that went into making the text, as in "A", is marked as used up. Without text, as for
    // a release or a function key, it stays an unused modifier for the encoder.
    key.consumedMods = !text.isEmpty() && (event.modifiers() & Qt::ShiftModifier) ? KeyMod::Shift : 0;
    key.text = text;
    key.unshifted = TerminalKeys::unshifted(event);
    return key;
}

void TerminalView::sendKey(const QKeyEvent &event, KeyAction action, const QString &text)
{
    const QByteArray bytes = m_emulator.encodeKey(terminalKey(event, action, text));
    // A release is not typing: going through send, it would leave the history, drop the selection
    // and wait for an echo.
    if (action == KeyAction::Release)
        writeDirect(bytes);
    else
        send(bytes);
}

void TerminalView::send(const QByteArray &bytes)
{
    // A key that encodes to nothing must not move the view out of the history or clear the
    // selection.
    if (bytes.isEmpty())
        return;
    // The bytes go first: the program answers while the rest is done. Its answer is read on this
    // thread, so the screen stays as the key found it until this returns.
    writeToProgram(bytes);
    // Typing ends reading the history and drops the selection. Only then is there something to
    // repaint before the echo comes.
    const auto bar = m_emulator.scrollbar();
    // The view is at the bottom when the visible part ends at the total. With 500 rows in total
    // and 24 visible, offset 476 is the bottom, and 400 is history because 424 < 500.
    const bool readingHistory = bar && bar->offset + bar->length < bar->total;
    if (readingHistory || m_emulator.selection()) {
        m_emulator.scrollToBottom();
        m_emulator.setSelection(std::nullopt);
        updateOutput(Paint::Later);
    }
    awaitEcho();
}

// For bytes that are not typed text, such as mouse reports, key releases and focus changes:
// history position, selection and the awaited echo stay as they are.
void TerminalView::writeDirect(const QByteArray &bytes)
{
    writeToProgram(bytes);
}

void TerminalView::inputMethodEvent(QInputMethodEvent *event)
{
    const QString committed = event->commitString();
    // Stored even when nothing runs. While it is not empty, keyPressEvent and writeAhead hold keys
    // back, so the event that ends a composition has to empty it.
    m_markedText = event->preeditString();
    update();
    if (!committed.isEmpty() && isRunning())
        send(committed.toUtf8());
}

QVariant TerminalView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        // Lets the input method place its window beside the cursor.
        return cellRect(m_cursorCell.x(), m_cursorCell.y());
    case Qt::ImFont:
        return m_metrics.regular;
    default:
        return QWidget::inputMethodQuery(query);
    }
}

// ---- Mouse ---------------------------------------------------------------------------------

bool TerminalView::reportsMouse(Qt::KeyboardModifiers modifiers) const
{
    // Holding Shift takes the mouse back from a program that tracks it, so selecting, scrolling
    // and the context menu work in the view again.
    return isRunning() && m_emulator.tracksMouse() && !(modifiers & Qt::ShiftModifier);
}

void TerminalView::sendMouse(MouseAction action, std::optional<MouseButton> button, Qt::KeyboardModifiers modifiers,
                             QPointF position)
{
    if (!m_channel)
        return;
    // View size, cell size and position must all be in device pixels. At scale 2, a view 800 wide
    // is reported as 1600, and the position is doubled too, after gridPoint has allowed for
    // sideways scrolling and doubled rows.
    const MouseGeometry geometry{roundToPixels(width() * m_metrics.scale), roundToPixels(height() * m_metrics.scale),
                                 cellPixelWidth(), cellPixelHeight()};
    const TerminalMouseEvent event{action, button, TerminalKeys::mods(modifiers), gridPoint(position) * m_metrics.scale};
    writeDirect(m_emulator.encodeMouse(event, geometry));
}

namespace {

// No value for other buttons: a press or release of one is not reported, while a motion is
// reported as made with no button held.
std::optional<MouseButton> mouseButton(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton: return MouseButton::Left;
    case Qt::RightButton: return MouseButton::Right;
    case Qt::MiddleButton: return MouseButton::Middle;
    default: return std::nullopt;
    }
}

} // namespace

void TerminalView::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    const auto button = mouseButton(event->button());
    if (reportsMouse(event->modifiers()) && button) {
        if (*button == MouseButton::Left && m_emulator.selection()) {
            m_emulator.setSelection(std::nullopt);
            update();
        }
        sendMouse(MouseAction::Press, button, event->modifiers(), event->position());
        return;
    }
    // Ctrl+click opens a link where a click would select.
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier)) {
        if (const auto link = linkUnder(event->position())) {
            // Only remembered here; the release opens it. Returning now also keeps a selection
            // from starting on the link.
            m_pressedLink = link->number;
            return;
        }
    }
    if (event->button() == Qt::LeftButton)
        selectionGesture(TerminalEmulator::GesturePhase::Press, *event);
    else
        QWidget::mousePressEvent(event);
}

void TerminalView::mouseMoveEvent(QMouseEvent *event)
{
    // A move event names no button of its own, so the held one is read from the button state. With
    // several down, left wins over right, and right over middle.
    const Qt::MouseButton held = event->buttons() & Qt::LeftButton     ? Qt::LeftButton
                                 : event->buttons() & Qt::RightButton  ? Qt::RightButton
                                 : event->buttons() & Qt::MiddleButton ? Qt::MiddleButton
                                                                       : Qt::NoButton;
    // Done before the mouse is reported, so links light up in programs that track the mouse too.
    hoverLink(linkUnder(event->position()));
    if (m_pressedLink != 0)
        return;
    if (reportsMouse(event->modifiers())) {
        sendMouse(MouseAction::Motion, mouseButton(held), event->modifiers(), event->position());
        return;
    }
    if (held == Qt::LeftButton)
        selectionGesture(TerminalEmulator::GesturePhase::Drag, *event);
}

void TerminalView::mouseReleaseEvent(QMouseEvent *event)
{
    const auto button = mouseButton(event->button());
    // Stops ahead of every return below, so scrolling ends with the button even if the release
    // goes to a link or to the program.
    if (button == MouseButton::Left)
        m_autoscroll.stop();
    if (button == MouseButton::Left && m_pressedLink != 0) {
        const auto link = linkUnder(event->position());
        // Releasing anywhere but on the pressed link cancels the click.
        if (link && link->number == m_pressedLink)
            openExternalUrl(link->uri, this); // web addresses only: a program's link may name anything
        m_pressedLink = 0;
        return;
    }
    if (reportsMouse(event->modifiers()) && button) {
        sendMouse(MouseAction::Release, button, event->modifiers(), event->position());
        return;
    }
    if (button == MouseButton::Left)
        selectionGesture(TerminalEmulator::GesturePhase::Release, *event);
    else
        QWidget::mouseReleaseEvent(event);
}

void TerminalView::leaveEvent(QEvent *event)
{
    hoverLink(std::nullopt);
    QWidget::leaveEvent(event);
}

std::optional<TerminalEmulator::Hyperlink> TerminalView::linkUnder(QPointF position) const
{
    // Floor instead of a plain cast, which rounds toward zero: with cells 8 wide, x = -3 gives
    // column -1, not a false hit on column 0.
    const int column = static_cast<int>(std::floor(gridPoint(position).x() / m_metrics.cellWidth));
    const int row = static_cast<int>(std::floor(position.y() / m_metrics.cellHeight));
    return m_emulator.linkAt(column, row);
}

void TerminalView::hoverLink(std::optional<TerminalEmulator::Hyperlink> link)
{
    const uint32_t number = link ? link->number : 0;
    // Runs on each mouse move, so an unchanged link must not cost a rebuild of the rows.
    if (number == m_hoveredLink)
        return;
    m_hoveredLink = number;
    setCursor(number != 0 ? Qt::PointingHandCursor : Qt::IBeamCursor);
    // The link's underline is part of the stored row drawings; a repaint alone would show the old
    // ones again.
    forgetDrawnRows();
    update();
}

void TerminalView::selectionGesture(TerminalEmulator::GesturePhase phase, const QMouseEvent &event)
{
    using Phase = TerminalEmulator::GesturePhase;
    const QPointF position = event.position();
    const int column = static_cast<int>(std::floor(gridPoint(position).x() / m_metrics.cellWidth));
    const int row = static_cast<int>(std::floor(position.y() / m_metrics.cellHeight));
    const QPointF pixel = position * m_metrics.scale;

    TerminalEmulator::GestureEvent gesture;
    gesture.phase = phase;
    gesture.cell = m_emulator.gridReference(column, row);
    gesture.pixel = pixel;
    // Qt counts in milliseconds and the gesture in nanoseconds: a 400 ms double-click interval
    // becomes 400,000,000.
    gesture.timeNs = event.timestamp() * 1'000'000ull;
    gesture.doubleClickNs = static_cast<uint64_t>(QApplication::doubleClickInterval()) * 1'000'000ull;
    gesture.viewHeightPixels = roundToPixels(height() * m_metrics.scale);
    const auto selection = m_emulator.applyGesture(gesture);
    // A press that selects nothing clears the old selection. Any other failure, or a drag without
    // a result, leaves it standing.
    if (selection)
        m_emulator.setSelection(*selection);
    else if (selection.error() == VtStatus::NoValue && phase == Phase::Press)
        m_emulator.setSelection(std::nullopt);
    update();

    if (phase != Phase::Drag)
        return;
    // Kept for autoscrollTick, which has no mouse event to read a position from.
    m_lastDrag = Drag{column, row, pixel};
    if (m_emulator.gestureWantsAutoscroll()) {
        // Starting a running timer again would restart its interval, and steady mouse movement
        // could then put off the tick indefinitely.
        if (!m_autoscroll.isActive())
            m_autoscroll.start();
    } else {
        m_autoscroll.stop();
    }
}

// Replays the last drag position on each tick, so the selection keeps growing while the pointer
// rests.
void TerminalView::autoscrollTick()
{
    if (!m_lastDrag) {
        m_autoscroll.stop();
        return;
    }
    TerminalEmulator::GestureEvent gesture;
    gesture.phase = TerminalEmulator::GesturePhase::AutoscrollStep;
    gesture.viewportColumn = std::clamp(m_lastDrag->column, 0, 65535);
    // The pointer may be outside the view: with 24 rows, row 30 becomes 23 and row -2 becomes 0.
    // The inner max keeps the upper bound from dropping below the lower one, which std::clamp does
    // not allow.
    gesture.viewportRow = std::clamp(m_lastDrag->row, 0, std::max(m_emulator.rows() - 1, 0));
    gesture.pixel = m_lastDrag->pixel;
    gesture.viewHeightPixels = roundToPixels(height() * m_metrics.scale);
    if (const auto selection = m_emulator.applyGesture(gesture))
        m_emulator.setSelection(*selection);
    update();
    if (!m_emulator.gestureWantsAutoscroll())
        m_autoscroll.stop();
}

void TerminalView::wheelEvent(QWheelEvent *event)
{
    // Sideways motion, or the wheel with Shift, scrolls a grid wider than the view.
    const QPoint angle = event->angleDelta();
    const bool sideways = angle.x() != 0 || (event->modifiers() & Qt::ShiftModifier);
    if (maxScrollX() > 0 && sideways) {
        // One wheel notch is 120 units: at 3 lines per notch it moves 3 cells, or 24 pixels with
        // cells 8 wide. Pixel deltas, where the device gives them, are used as they are.
        const double cells = (angle.x() != 0 ? angle.x() : angle.y()) / 120.0 * QApplication::wheelScrollLines();
        const double pixels = !event->pixelDelta().isNull()
                                  ? (event->pixelDelta().x() != 0 ? event->pixelDelta().x() : event->pixelDelta().y())
                                  : cells * m_metrics.cellWidth;
        scrollSideways(-pixels);
        return;
    }
    const double lines = !event->pixelDelta().isNull()
                             ? event->pixelDelta().y() / m_metrics.cellHeight
                             : event->angleDelta().y() / 120.0 * QApplication::wheelScrollLines();
    m_scrollRemainder += lines;
    // Small deltas add up until they make a line: 5 pixels on cells 20 high is 0.25, so the fourth
    // event scrolls. Truncation treats both directions alike: -1.5 scrolls one line and keeps
    // -0.5.
    const int whole = static_cast<int>(std::trunc(m_scrollRemainder));
    if (whole == 0)
        return;
    m_scrollRemainder -= whole;

    if (reportsMouse(event->modifiers())) {
        const MouseButton button = whole > 0 ? MouseButton::WheelUp : MouseButton::WheelDown;
        for (int i = 0; i < std::abs(whole); ++i) {
            sendMouse(MouseAction::Press, button, event->modifiers(), event->position());
            sendMouse(MouseAction::Release, button, event->modifiers(), event->position());
        }
        return;
    }
    // On the alternate screen, a program that asked for it gets one arrow key per line. A mode
    // that cannot be read counts as off.
    if (isRunning() && m_emulator.isAlternateScreen()
        && m_emulator.mode(TerminalEmulator::alternateScrollMode).value_or(false)) {
        TerminalKeyEvent arrow;
        arrow.key = whole > 0 ? TerminalKey::ArrowUp : TerminalKey::ArrowDown;
        for (int i = 0; i < std::abs(whole); ++i)
            writeDirect(m_emulator.encodeKey(arrow));
        return;
    }
    // Wheel up is positive here, while scrollBy takes steps toward the history as negative.
    m_emulator.scrollBy(-whole);
    update();
}

void TerminalView::contextMenuEvent(QContextMenuEvent *event)
{
    if (reportsMouse(event->modifiers()))
        return; // the right button is the child's
    // Selection and clipboard may have changed since the menu was last shown.
    refreshActions();
    QMenu menu(this);
    menu.addAction(m_copyAction);
    menu.addAction(m_pasteAction);
    menu.addAction(m_selectAllAction);
    menu.exec(event->globalPos());
}

// ---- Clipboard -----------------------------------------------------------------------------

void TerminalView::refreshActions()
{
    m_copyAction->setEnabled(m_emulator.selection().has_value());
    m_pasteAction->setEnabled(isRunning() && !QGuiApplication::clipboard()->text().isEmpty());
}

void TerminalView::copy()
{
    const auto selection = m_emulator.selection();
    if (!selection)
        return;
    const QString text = m_emulator.copyText(*selection);
    // putOnClipboard clears first, so an empty copy would wipe what the user had there.
    if (!text.isEmpty())
        putOnClipboard(text);
}

void TerminalView::putOnClipboard(const QString &text)
{
    // Only plain text: whatever a program asks for, nothing richer is handed to other applications.
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    if (!text.isEmpty())
        clipboard->setText(text);
}

void TerminalView::paste()
{
    const QString text = QGuiApplication::clipboard()->text();
    if (!isRunning() || text.isEmpty())
        return;
    // Goes the way of typed text, so pasting also returns to the bottom and drops the selection.
    send(m_emulator.encodePaste(text));
}

void TerminalView::selectAll()
{
    if (const auto selection = m_emulator.selectAll())
        m_emulator.setSelection(*selection);
    update();
}

// ---- Focus ---------------------------------------------------------------------------------

void TerminalView::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    updateFocus();
}

void TerminalView::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    updateFocus();
}

void TerminalView::updateFocus()
{
    const bool focused = hasFocus() && isActiveWindow();
    // Focus events can arrive without a change in the combined state; the program is told only of
    // real changes.
    if (focused == m_focused)
        return;
    m_focused = focused;
    // Only the focused view may have keys written ahead to it, so the target follows each change.
    if (auto *ahead = KeyWriteAhead::forApplication())
        focused ? ahead->setTarget(this) : ahead->dropTarget(this);
    if (isRunning() && m_emulator.mode(TerminalEmulator::focusEventsMode).value_or(false))
        writeDirect(m_emulator.encodeFocus(focused));
    update();
}
