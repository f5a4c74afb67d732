/*
 * Describes the painted messages of TranscriptRows to Qt's accessibility. The factory makes an
 * AccessibleTranscript for the widget, which creates an AccessibleMessage for a row when one is
 * first asked for. A message stores only its row index and reads text and place from the widget at
 * each call, so changed rows need no update here. The announce functions send the events for
 * changes, with offsets into the same text that whole() builds. The factory must be installed
 * before Qt first looks up the widget's interface.
 */
#include "agents/widgets/TranscriptAccessible.h"

#include "agents/widgets/TranscriptRows.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QWindow>

namespace {

// One message of the transcript. It holds no object of its own: Qt owns it once registered, and the
// transcript's interface deletes it when it goes.
class AccessibleMessage : public QAccessibleInterface
{
public:
    AccessibleMessage(TranscriptRows *rows, int index)
        : m_rows(rows)
        , m_index(index)
    {
    }

    // The index names a place, not a certain message: after rows come in at the front it describes
    // another one. With 5 rows, index 5 is invalid until a sixth arrives.
    bool isValid() const override { return m_rows && m_index < m_rows->rowCount(); }
    QObject *object() const override { return nullptr; }
    // With no object to start from, the window has to be found through the transcript widget.
    QWindow *window() const override { return m_rows ? m_rows->window()->windowHandle() : nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override { return m_rows ? QAccessible::queryAccessibleInterface(m_rows) : nullptr; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }

    QString text(QAccessible::Text kind) const override
    {
        if (kind != QAccessible::Name || !isValid())
            return {};
        return m_rows->spokenText(m_index);
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const qreal top = m_rows->rowTop(m_index);
        // A row reaches down to the top of the next, and the last one to the widget's bottom. With
        // tops at 0, 40 and 100, row 1 is 60 high.
        const qreal bottom = m_index + 1 < m_rows->rowCount() ? m_rows->rowTop(m_index + 1) : m_rows->height();
        const QRect local(0, int(top), m_rows->width(), int(bottom - top));
        return QRect(m_rows->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.readOnly = true;
        state.invisible = !m_rows || !m_rows->isVisible();
        return state;
    }

private:
    QPointer<TranscriptRows> m_rows;
    int m_index;
};

// The transcript: a list of its messages, and the text of them one a line for what arrives.
class AccessibleTranscript : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit AccessibleTranscript(TranscriptRows *rows)
        : QAccessibleWidget(rows, QAccessible::List)
    {
    }

    ~AccessibleTranscript() override
    {
        for (const QAccessible::Id id : std::as_const(m_messages))
            QAccessible::deleteAccessibleInterface(id);
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override
    {
        // A name set on the widget wins over this default.
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return QStringLiteral("Conversation");
        return QAccessibleWidget::text(kind);
    }

    int childCount() const override { return rows()->rowCount(); }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= rows()->rowCount())
            return nullptr;
        // The id is kept by index, so asking twice gives the same interface. Entries stay in the
        // hash when rows go and serve again when the count grows back; the hash is mutable because
        // this lookup is const.
        auto found = m_messages.constFind(index);
        if (found == m_messages.constEnd())
            found = m_messages.insert(index, QAccessible::registerAccessibleInterface(new AccessibleMessage(rows(), index)));
        return QAccessible::accessibleInterface(*found);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (auto at = m_messages.constBegin(); at != m_messages.constEnd(); ++at) {
            // A message whose row has gone may still be in the hash, and counts as no child.
            if (QAccessible::accessibleInterface(at.value()) == child)
                return at.key() < rows()->rowCount() ? at.key() : -1;
        }
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface *message = child(i);
            // The point is in screen coordinates, as are the rectangles that the messages give.
            if (message && message->rect().contains(x, y))
                return message;
        }
        return nullptr;
    }

    // The text: each message as it is read, one a line. Nothing in it is selected or edited.
    QString text(int startOffset, int endOffset) const override
    {
        const QString all = whole();
        // Offsets 3 and 8 give five characters; a range that runs past the end is cut short there.
        return all.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(whole().size()); }
    void selection(int, int *startOffset, int *endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return {};
    }

private:
    TranscriptRows *rows() const { return static_cast<TranscriptRows *>(widget()); }
    // Joined anew at each call, so every request for text or its length reads all rows. The single
    // line feed between rows must match TranscriptRows::spokenFrom, or announced offsets would
    // miss: "You: hi" and "Agent: ok" make 7 + 1 + 9 = 17 characters, with the second starting at
    // 8.
    QString whole() const
    {
        QStringList lines;
        for (int i = 0; i < rows()->rowCount(); ++i)
            lines.append(rows()->spokenText(i));
        return lines.join(QLatin1Char('\n'));
    }

    mutable QHash<int, QAccessible::Id> m_messages;
};

QAccessibleInterface *transcriptAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1StringView("TranscriptRows"))
        return new AccessibleTranscript(static_cast<TranscriptRows *>(object));
    // Null leaves the object to Qt's other factories.
    return nullptr;
}

} // namespace

namespace TranscriptAccessible {

void install()
{
    // The initialiser of a static local runs at the first call only, so later transcripts do not
    // add the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(transcriptAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

void announceChange(TranscriptRows *rows, int position, const QString &before, const QString &after)
{
    if (before == after)
        return;
    // Text that only grew is announced by its new part: "Agent: ok" at position 8 becoming "Agent:
    // ok then" is an insertion of " then" at 17. An empty `before` makes all of `after` the
    // insertion.
    if (after.startsWith(before)) {
        QAccessibleTextInsertEvent inserted(rows, position + int(before.size()), after.mid(before.size()));
        QAccessible::updateAccessibility(&inserted);
        return;
    }
    // Any other change, such as a removal or an edit in the middle, is told as a replacement of
    // the whole stretch.
    QAccessibleTextUpdateEvent updated(rows, position, before, after);
    QAccessible::updateAccessibility(&updated);
}

void announceMessagesChanged(TranscriptRows *rows)
{
    QAccessibleEvent reordered(rows, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&reordered);
}

} // namespace TranscriptAccessible
