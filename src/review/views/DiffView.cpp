/*
 * Builds the pane of one changed file and keeps it in step with the review session. Input goes one
 * way and state comes back the other: clicks and keys call the session, and its signals make the
 * header, the pane and the holder of the selected file read it again. SelectedFileDiff replaces
 * the whole pane when another file is selected, while DiffView replaces only its body when the
 * same file needs a different one. Both note where the keyboard focus is before they remove a
 * widget and hand it to the successor. The session is held through guarded pointers, so they check
 * it before use.
 */
#include "review/views/DiffView.h"

#include "review/views/DiffCanvas.h"
#include "review/views/DiffTexts.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/MireloFont.h"
#include "ui/PlainLabel.h"
#include "ui/StackingRow.h"
#include "ui/Symbols.h"
#include "ui/Theming.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

QLabel *coloured(const QString &text, const QFont &font, ChromeRole role, QWidget *parent)
{
    return new ThemedLabel(text, font, role, false, parent);
}

// Caps Lock shows as a letter whose case disagrees with Shift; the pane leaves such presses alone.
bool capsLockOn(const QKeyEvent *event)
{
    const QString text = event->text();
    if (text.size() != 1 || !text.front().isLetter())
        return false;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    // Without Shift a "J" disagrees and means Caps Lock is on; with Shift it agrees. With both,
    // the letter comes out as "j" and disagrees again.
    return text.front().isUpper() != shift;
}

} // namespace

FileHeader::FileHeader(ReviewSession *session, const FileChange &file, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_path(file.path)
{
    // The path and its counts, with the read box at the right; where the pane is too narrow for both
    // the box goes under the path rather than cutting either.
    setMinimumHeight(32);
    auto *lead = new QWidget;
    auto *row = new QHBoxLayout(lead);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // A long path gives way in its middle, where the folders are, keeping the file's name; it never
    // widens the page. Hover and the screen reader have it whole.
    auto *path = new ElidedLabel(file.path, MireloFont::mono(12.5, QFont::Medium), &ChromeColors<QColor>::ink,
                                 Qt::ElideMiddle, lead);
    path->setObjectName(QStringLiteral("filePath"));
    path->setToolTip(file.path);
    path->setAccessibleName(file.path);
    row->addWidget(path);
    if (const auto counts = DiffTexts::lineCounts(file)) {
        row->addWidget(coloured(counts->first, MireloFont::mono(11, QFont::Medium), &ChromeColors<QColor>::addedRule, lead));
        row->addWidget(
            coloured(counts->second, MireloFont::mono(11, QFont::Medium), &ChromeColors<QColor>::removedRule, lead));
    }
    // The chip is given a function rather than a colour, so its colours can be asked for again
    // from the chrome of the moment.
    if (const std::optional<QString> note = file.renameNote())
        row->addWidget(new Chip(*note, [] { return currentChrome().chips.context; }, false, lead));
    row->addStretch(1);
    m_read = new QCheckBox(DiffTexts::readCheckbox);
    m_read->setFont(MireloFont::regular12());
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(14, 7, 14, 8);
    outer->addWidget(new StackingRow(lead, m_read, 12));
    followTheme(this, [this] {
        QPalette palette = m_read->palette();
        palette.setColor(QPalette::WindowText, currentChrome().ink2);
        palette.setColor(QPalette::Highlight, currentChrome().primary);
        m_read->setPalette(palette);
    });
    // A click asks the session to flip the mark; the box then shows what the session holds.
    connect(m_read, &QCheckBox::clicked, this, [this] {
        if (!m_session)
            return;
        // The file is looked up by path at each click, since the reference given to the
        // constructor is not kept. The loop stops right after the toggle and so does not walk the
        // list further once the session has acted on it.
        for (const FileChange &candidate : m_session->review().files) {
            if (candidate.path == m_path) {
                m_session->toggleRead(candidate);
                break;
            }
        }
        // The click has already flipped the box by itself; this sets it back if the session did
        // not take the change.
        followMarks();
    });
    connect(session, &ReviewSession::marksChanged, this, &FileHeader::followMarks);
    // No signal has come yet, so the first state is read here.
    followMarks();
}

void FileHeader::followMarks()
{
    if (m_session)
        m_read->setChecked(m_session->readFiles().contains(m_path));
}

void FileHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), currentChrome().surface);
    painter.fillRect(QRectF(0, height() - 1, width(), 1), currentChrome().hairlineSoft);
}

EmptyFileView::EmptyFileView(const FileChange &file, QWidget *parent)
    : QWidget(parent)
{
    const DiffTexts::EmptyFileTexts texts = DiffTexts::emptyFileTexts(file);
    m_symbol = texts.symbol;
    auto *stack = new QVBoxLayout(this);
    stack->setSpacing(10);
    stack->addStretch(1);
    // The symbol is painted above the title, in the space this spacer keeps.
    stack->addSpacing(30);
    auto *title = coloured(texts.title, MireloFont::semibold14(), &ChromeColors<QColor>::ink, this);
    title->setAlignment(Qt::AlignHCenter);
    stack->addWidget(title, 0, Qt::AlignHCenter);
    auto *sentence = new ThemedLabel(texts.sentence, MireloFont::regular13(), &ChromeColors<QColor>::ink2, true, this);
    sentence->setAlignment(Qt::AlignHCenter);
    sentence->setMaximumWidth(420);
    stack->addWidget(sentence, 0, Qt::AlignHCenter);
    stack->addStretch(1);
    followTheme(this);
}

void EmptyFileView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), currentChrome().surface);
    // This finds the title and not the sentence because the title was created first among the
    // children. Creating another label before it would move the symbol.
    const QWidget *title = findChild<QLabel *>();
    const qreal bottom = title ? title->geometry().top() - 10 : height() / 2.0;
    // The symbol is a square of 26 that ends 10 above the title: with the title at 200 it runs
    // from 164 to 190. Only a binary file carries "doc.richtext"; the other texts lead to the
    // plain sheet.
    paintSymbol(painter, m_symbol == QStringLiteral("doc.richtext") ? QStringLiteral("doc.text.magnifyingglass")
                                                                      : QStringLiteral("doc"),
                QRectF(width() / 2.0 - 13, bottom - 26, 26, 26), currentChrome().muted);
}

DiffView::DiffView(ReviewSession *session, const QString &path, AccountStore *account, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_account(account)
    , m_path(path)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // It takes the focus itself while its file has no lines to show, as when the file is binary.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(path);
    if (const FileChange *shown = file()) {
        m_header = new FileHeader(session, *shown, this);
        m_layout->addWidget(m_header);
    }
    // The header must already be in the layout, as the body is appended below it.
    placeBody();
    connect(session, &ReviewSession::marksChanged, this, &DiffView::placeBody);
    connect(session, &ReviewSession::reviewChanged, this, &DiffView::placeBody);
    followTheme(this);
}

// The pointer leads into the session's own list, so callers ask anew each time instead of keeping
// it across a change of the review.
const FileChange *DiffView::file() const
{
    if (!m_session)
        return nullptr;
    for (const FileChange &candidate : m_session->review().files) {
        if (candidate.path == m_path)
            return &candidate;
    }
    return nullptr;
}

bool DiffView::showsEmptyFile() const
{
    return m_shown == Body::empty;
}

bool DiffView::showsNotLoaded() const
{
    return m_shown == Body::notLoaded;
}

// Chooses what the pane shows from the session's present state and swaps the body if that differs.
// It runs once from the constructor and then on each change of marks or review, so it has to be
// cheap and harmless to repeat.
void DiffView::placeBody()
{
    const FileChange *shown = file();
    Body wanted = Body::none;
    // The order matters: a file without blocks counts as empty even if the session could load it,
    // and blocks are drawn only once there is nothing left to load.
    if (shown)
        wanted = shown->blocks.isEmpty() ? Body::empty : m_session->canLoadFile(*shown) ? Body::notLoaded : Body::blocks;
    // A canvas that is still wanted stays, and with it its scroll position and selection. The
    // empty view is made again each time, because it reads its texts from the file only when
    // constructed.
    if (wanted == m_shown && wanted != Body::empty)
        return;
    // Read before the old body is hidden, since hiding a focused widget takes the focus from it.
    const bool hadFocus = m_body && m_body->isAncestorOf(QApplication::focusWidget());
    // Later: the old body may be the one handling the click or key that replaced it.
    if (m_body) {
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = nullptr;
    m_canvas = nullptr;
    m_shown = wanted;
    switch (wanted) {
    case Body::none: return;
    case Body::empty: m_body = new EmptyFileView(*shown, this); break;
    case Body::notLoaded: {
        m_body = new QWidget(this);
        auto *stack = new QVBoxLayout(m_body);
        stack->setSpacing(10);
        stack->addStretch(1);
        auto *sentence = new ThemedLabel(DiffTexts::notLoadedText(*shown), MireloFont::regular13(),
                                         &ChromeColors<QColor>::ink2, false, m_body);
        stack->addWidget(sentence, 0, Qt::AlignHCenter);
        auto *load = new StyledButton(QStringLiteral("Load File"), ButtonKind::secondary, 28, m_body);
        load->setToolTip(QStringLiteral("Load File (E)"));
        // A mouse click leaves the focus where it is, so the reading keys go on working; Tab still
        // reaches the button.
        load->setFocusPolicy(Qt::TabFocus);
        const QString path = m_path;
        // The click only asks the session. The placeholder goes when a later signal runs placeBody
        // and canLoadFile no longer holds.
        connect(load, &QAbstractButton::clicked, this, [this, path] {
            if (m_session)
                m_session->loadFile(path);
        });
        stack->addWidget(load, 0, Qt::AlignHCenter);
        stack->addStretch(1);
        break;
    }
    case Body::blocks:
        m_canvas = new DiffCanvas(m_session, m_path, m_account, this);
        m_body = m_canvas;
        // Focus given to the pane lands on the canvas, so callers need not know which body is
        // shown.
        setFocusProxy(m_canvas);
        break;
    }
    // Without this the pane would pass its focus to the old canvas, which is hidden and waiting to
    // be deleted.
    if (wanted != Body::blocks)
        setFocusProxy(nullptr);
    m_layout->addWidget(m_body, 1);
    m_body->show();
    // The second test covers a pane that held the focus itself over a placeholder; setFocus then
    // passes it on to a new canvas.
    if (hadFocus || hasFocus())
        setFocus();
}

void DiffView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    setFocus();
}

void DiffView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), currentChrome().surface);
}

bool applyReadingKey(ReviewSession &session, const QKeyEvent &event, const std::function<void()> &showShortcuts)
{
    if (event.key() == Qt::Key_Escape) {
        // With no inspector to close, Escape is left to whoever else handles it.
        if (!session.showInspector())
            return false;
        session.setShowInspector(false);
        return true;
    }
    const QString text = event.text();
    static const QString accepted = QStringLiteral("jkevrfJKEVRF?");
    // Both cases are listed because Shift is allowed: Shift+J moves like j. Keys that give no text
    // or several characters stop here.
    if (text.size() != 1 || !accepted.contains(text.front()))
        return false;
    // Any modifier but Shift belongs to the menus and the desktop.
    if ((event.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) || capsLockOn(&event))
        return false;
    switch (text.front().toLower().unicode()) {
    case 'j': session.moveBlock(+1); break;
    case 'k': session.moveBlock(-1); break;
    case 'e': session.expandOrCollapseSelection(); break;
    case 'v': session.toggleKeepSelection(); break;
    case 'r':
        // Without a selected file nothing is toggled, yet the key still counts as handled.
        if (const FileChange *selected = session.selectedFile())
            session.toggleRead(*selected);
        break;
    case 'f': session.setScope(session.scope() == DiffScope::focused ? DiffScope::full : DiffScope::focused); break;
    case '?': showShortcuts(); break;
    default: break;
    }
    return true;
}

void DiffView::keyPressEvent(QKeyEvent *event)
{
    // An event left unaccepted travels on to the parent widget, so the result of applyReadingKey
    // decides whether others see the key. Without a session no key is taken.
    event->setAccepted(m_session && applyReadingKey(*m_session, *event, [this] { Q_EMIT shortcutsRequested(); }));
}

SelectedFileDiff::SelectedFileDiff(ReviewSession *session, AccountStore *account, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_account(account)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    connect(session, &ReviewSession::selectionChanged, this, &SelectedFileDiff::follow);
    connect(session, &ReviewSession::reviewChanged, this, &SelectedFileDiff::follow);
    follow();
}

void SelectedFileDiff::follow()
{
    const std::optional<QString> &path = m_session ? m_session->selectedFileID() : std::nullopt;
    const FileChange *selected = m_session ? m_session->selectedFile() : nullptr;
    // The same file keeps its pane even when the review has changed; the pane listens to
    // reviewChanged itself and updates its body.
    if (m_pane && selected && m_pane->path() == *path)
        return;
    const bool hadFocus = m_pane && m_pane->isAncestorOf(QApplication::focusWidget());
    // Later: the old pane may be the one handling the key that moved the selection.
    if (m_pane) {
        m_pane->hide();
        // Deletion waits for the event loop, so the old pane is taken out of the parent now;
        // otherwise it would stay among the children and in the layout beside the new one.
        m_pane->setParent(nullptr);
        m_pane->deleteLater();
    }
    m_pane = nullptr;
    if (!selected)
        return;
    // The new pane starts from the session's state and inherits nothing from the old one but the
    // focus.
    m_pane = new DiffView(m_session, selected->path, m_account, this);
    connect(m_pane, &DiffView::shortcutsRequested, this, &SelectedFileDiff::shortcutsRequested);
    m_layout->addWidget(m_pane);
    m_pane->show();
    if (hadFocus)
        m_pane->setFocus();
}

#include "moc_DiffView.cpp"
