#include "review/views/ReviewTabs.h"

#include "app/AppStore.h"
#include "review/ReviewSession.h"
#include "ui/Buttons.h"
#include "ui/ExternalLinks.h"
#include "ui/FileTypeBadge.h"
#include "ui/FocusRing.h"
#include "ui/Menus.h"
#include "ui/MireloFont.h"
#include "ui/SmallControls.h"
#include "ui/Symbols.h"
#include "ui/Theming.h"
#include "ui/WrapLayout.h"
#include "review/widgets/ReviewTexts.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMenu>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>

#include <algorithm>

namespace {

// The widest the chosen tab's name holds out before it, too, is shortened.
constexpr int chosenNameMost = 260;

// The bar's row, its side margins, the gap between its parts, and the room under controls that wrapped.
constexpr int barRowHeight = 40;
constexpr int barSideMargin = 8;
constexpr int barGap = 6;
constexpr int barStripHeight = 30;
constexpr int barBottomMargin = 6;

// The small cross of a tab: a 14-point square that takes clicks over its whole area.
class TabCloseButton : public QAbstractButton
{
public:
    explicit TabCloseButton(QWidget *parent)
        : QAbstractButton(parent)
    {
        setFixedSize(14, 14);
        setCursor(Qt::ArrowCursor);
        setToolTip(QStringLiteral("Close Tab"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintSymbol(painter, QStringLiteral("xmark"), QRectF(3, 3, 8, 8), currentChrome().muted);
        paintFocusRing(painter, this, QRectF(rect()), 4);
    }
};

}

EditorTab::EditorTab(const QString &path, bool chosen, QWidget *parent)
    : QWidget(parent)
    , m_path(path)
    , m_chosen(chosen)
    , m_close(new TabCloseButton(this))
{
    setObjectName(QStringLiteral("editorTab"));
    setFixedHeight(28);
    const QString name = path.section(u'/', -1);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 5, 0);
    row->setSpacing(6);
    row->addWidget(new FileTypeBadge(path));
    // A narrow strip shortens the name rather than cut a letter at its edge; the file header under the tabs
    // shows the whole path.
    m_name = new ElidedLabel(name, MireloFont::ui(12.5, chosen ? QFont::Medium : QFont::Normal),
                             chosen ? &ChromeColors<QColor>::ink : &ChromeColors<QColor>::ink2, Qt::ElideRight);
    // The chosen tab keeps its whole name, up to a bound a name of any length cannot pass; the other tabs
    // give way first, at their shortest to the first letter and the ellipsis, which still tells one file
    // from another. (Measured as the label elides, in whole pixels.)
    const int shortest = m_name->fontMetrics().horizontalAdvance(name.left(1) + QChar(0x2026)) + 1;
    m_name->setMinimumWidth(chosen ? std::max(shortest, std::min(m_name->sizeHint().width(), chosenNameMost))
                                   : shortest);
    row->addWidget(m_name);
    row->addWidget(m_close);
    m_close->setAccessibleName(QStringLiteral("Close ") + name);
    connect(m_close, &QAbstractButton::clicked, this, &EditorTab::closeRequested);
    setAccessibleName(name);
    setToolTip(path);
    followTheme(this);
    showClose();
}

QString EditorTab::shownName() const
{
    return m_name->shownText();
}

void EditorTab::showClose()
{
    // Hidden but still holding its place, so the tab does not change width under the pointer.
    const bool shown = m_chosen || m_hovering;
    QSizePolicy policy = m_close->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    m_close->setSizePolicy(policy);
    m_close->setVisible(shown);
}

void EditorTab::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_chosen) {
        paintBox(painter, box, 7, {currentChrome().selection, currentChrome().infoBorder});
    } else if (m_hovering) {
        QColor fill = currentChrome().ink;
        fill.setAlphaF(0.07);
        paintBox(painter, box, 7, {fill});
    }
}

void EditorTab::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit openRequested();
}

void EditorTab::enterEvent(QEnterEvent *)
{
    m_hovering = true;
    showClose();
    update();
}

void EditorTab::leaveEvent(QEvent *)
{
    m_hovering = false;
    showClose();
    update();
}

RevisionsButton::RevisionsButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("revisionsButton"));
    setCursor(Qt::PointingHandCursor);
    setFont(MireloFont::mono(11, QFont::Medium));
    followTheme(this);
}

QSize RevisionsButton::sizeHint() const
{
    const qreal textWidth = QFontMetricsF(font()).horizontalAdvance(text());
    return {int(std::ceil(8 + 12 + 5 + textWidth + 5 + 8 + 8)), 26};
}

void RevisionsButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(buttonOpacity(isEnabled(), isDown()));
    const ButtonLook look = buttonLook(ButtonKind::toolbar, m_hovering);
    paintBox(painter, QRectF(rect()), look.radius, {look.fill});
    qreal x = 8;
    const qreal middle = height() / 2.0;
    paintSymbol(painter, QStringLiteral("clock.arrow.circlepath"), QRectF(x, middle - 6, 12, 12), look.text);
    x += 12 + 5;
    const qreal textWidth = QFontMetricsF(font()).horizontalAdvance(text());
    painter.setPen(look.text);
    painter.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    x += textWidth + 5;
    paintSymbol(painter, QStringLiteral("chevron.down"), QRectF(x, middle - 4, 8, 8), look.text);
    paintFocusRing(painter, this, QRectF(rect()), look.radius);
}

void RevisionsButton::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void RevisionsButton::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

ReviewTabs::ReviewTabs(AppStore *store, ReviewSession &session, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_session(&session)
    , m_scroller(new QScrollArea)
    , m_strip(new QWidget)
    , m_stripLayout(new QHBoxLayout(m_strip))
    , m_revisions(new RevisionsButton)
    , m_scope(new CapsuleSegments(QStringLiteral("Diff scope"),
                                  {{QVariant::fromValue(int(DiffScope::focused)), QStringLiteral("Focused"), {}},
                                   {QVariant::fromValue(int(DiffScope::full)), QStringLiteral("Full Diff"), {}}}))
    , m_layout(new CapsuleSegments(QStringLiteral("Diff layout"),
                                   {{QVariant::fromValue(int(DiffLayout::unified)), QStringLiteral("Unified"), QStringLiteral("rectangle")},
                                    {QVariant::fromValue(int(DiffLayout::sideBySide)), QStringLiteral("Side by Side"),
                                     QStringLiteral("rectangle.split.2x1")}}))
{
    setObjectName(QStringLiteral("reviewTabs"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The tab strip and the controls are placed by hand, as a box layout cannot move the controls under
    // the strip; the controls' own row wraps between their groups.
    m_scroller->setParent(this);
    m_controls = new QWidget(this);
    m_controls->setObjectName(QStringLiteral("reviewControls"));
    auto *row = new WrapLayout(barGap, m_controls);

    m_stripLayout->setContentsMargins(0, 0, 0, 0);
    m_stripLayout->setSpacing(2);
    m_stripLayout->addStretch(1);
    QScrollArea *scroller = m_scroller;
    scroller->setObjectName(QStringLiteral("tabStrip"));
    // Tab goes to the tabs' own controls, not to the strip that scrolls them.
    scroller->setFocusPolicy(Qt::NoFocus);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setWidgetResizable(true);
    scroller->setWidget(m_strip);
    scroller->viewport()->setAutoFillBackground(false);
    m_strip->setAutoFillBackground(false);
    scroller->setFixedHeight(barStripHeight);
    scroller->setMinimumWidth(0);

    // First of the controls, so that it stands where the file list went once they wrap under the tabs.
    m_files = new StyledButton(QString(), ButtonKind::toolbar, 26);
    m_files->setObjectName(QStringLiteral("showFilesButton"));
    m_files->setSymbol(QStringLiteral("sidebar.left"));
    m_files->setToolTip(QStringLiteral("Show the file list"));
    m_files->setAccessibleName(QStringLiteral("Show File List"));
    m_files->hide();
    row->addWidget(m_files);

    m_revisions->setToolTip(QStringLiteral("Revisions of this review"));
    connect(m_revisions, &QAbstractButton::clicked, this, [this] {
        QMenu *menu = revisionsMenu();
        menu->popup(m_revisions->mapToGlobal(QPoint(0, m_revisions->height())));
    });
    row->addWidget(m_revisions);

    m_scope->setToolTip(QStringLiteral("Focused hides eligible mechanical blocks. Full Diff shows every changed line."));
    connect(m_scope, &CapsuleSegments::selectionChanged, this, [this](const QVariant &value) {
        if (m_session)
            m_session->setScope(DiffScope(value.toInt()));
    });
    row->addWidget(m_scope);
    connect(m_layout, &CapsuleSegments::selectionChanged, this, [this](const QVariant &value) {
        if (m_session)
            m_session->setLayout(DiffLayout(value.toInt()));
    });
    row->addWidget(m_layout);

    auto *tools = new CapsuleGroup;
    m_collapse = tools->addButton(QStringLiteral("Collapse Eligible"));
    m_collapse->setObjectName(QStringLiteral("collapseEligibleButton"));
    m_collapse->setToolTip(QStringLiteral("Expand every collapsed block, or collapse them again"));
    connect(m_collapse, &QAbstractButton::clicked, this, [this] {
        if (m_session)
            m_session->collapseOrExpandEligible();
    });
    m_provider = tools->addButton(QString(), QStringLiteral("arrow.up.right.square"));
    m_provider->setObjectName(QStringLiteral("providerButton"));
    connect(m_provider, &QAbstractButton::clicked, this, [this] {
        if (!m_session)
            return;
        const Review &review = m_session->review();
        if (review.providerURL && review.providerName)
            openExternalUrl(review.providerURL->toString(), this);
        else if (const auto *local = std::get_if<ReviewSource::LocalFolder>(&review.source.value))
            emit revealFolderRequested(local->folder);
    });
    m_inspector = tools->addButton(QString(), QStringLiteral("sidebar.right"));
    m_inspector->setObjectName(QStringLiteral("inspectorButton"));
    connect(m_inspector, &QAbstractButton::clicked, this, [this] {
        if (m_session)
            m_session->setShowInspector(!m_session->showInspector());
    });
    // The switches and tools keep their size; the tab strip gives up width first, then the controls wrap.
    for (QWidget *kept : std::initializer_list<QWidget *>{m_files, m_revisions, m_scope, m_layout, tools})
        kept->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(tools);

    for (const auto changed : {&ReviewSession::reviewChanged, &ReviewSession::displayChanged, &ReviewSession::marksChanged})
        connect(&session, changed, this, &ReviewTabs::follow);
    connect(&session, &ReviewSession::selectionChanged, this, &ReviewTabs::buildTabs);
    connect(&session, &ReviewSession::reviewChanged, this, &ReviewTabs::buildTabs);
    follow();
}

int ReviewTabs::oneRowWidth() const
{
    return 2 * barSideMargin + m_scroller->minimumWidth() + barGap + m_controls->sizeHint().width();
}

QSize ReviewTabs::minimumSizeHint() const
{
    // The widest of the strip at its least and the control groups, each of which a wrapped row holds whole.
    int widest = m_scroller->minimumWidth();
    for (int i = 0; i < m_controls->layout()->count(); ++i)
        widest = std::max(widest, m_controls->layout()->itemAt(i)->sizeHint().width());
    // One row high: the bar's real height follows its width (heightForWidth), and the height it needs only at its
    // least width would raise the page's least height at every width, so that a short page scrolled as a whole.
    return {2 * barSideMargin + widest, barRowHeight};
}

QSize ReviewTabs::sizeHint() const
{
    return {oneRowWidth(), barRowHeight};
}

int ReviewTabs::heightForWidth(int width) const
{
    if (width >= oneRowWidth())
        return barRowHeight;
    return barRowHeight + m_controls->heightForWidth(width - 2 * barSideMargin) + barBottomMargin;
}

bool ReviewTabs::event(QEvent *event)
{
    // A control that changed its width or came and went, or a chosen tab that changed the strip's least.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        arrange();
    }
    return QWidget::event(event);
}

void ReviewTabs::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void ReviewTabs::arrange()
{
    const int inner = width() - 2 * barSideMargin;
    const int stripTop = (barRowHeight - barStripHeight) / 2;
    if (!wraps()) {
        const QSize controls = m_controls->sizeHint();
        m_scroller->setGeometry(barSideMargin, stripTop, inner - barGap - controls.width(), barStripHeight);
        m_controls->setGeometry(width() - barSideMargin - controls.width(), (barRowHeight - controls.height()) / 2, controls.width(),
                                controls.height());
        return;
    }
    m_scroller->setGeometry(barSideMargin, stripTop, inner, barStripHeight);
    m_controls->setGeometry(barSideMargin, barRowHeight, inner, m_controls->heightForWidth(inner));
}

void ReviewTabs::follow()
{
    if (!m_session)
        return;
    const ReviewSession &session = *m_session;
    const Review &review = session.review();

    m_revisions->setVisible(review.revisions.size() >= 2);
    m_revisions->setText(shortSHA(review.headSHA));
    m_revisions->updateGeometry();
    m_revisions->setAccessibleName(QStringLiteral("Revision ") + shortSHA(review.headSHA));

    m_scope->setSelection(int(session.scope()));
    m_layout->setSelection(int(session.layout()));

    m_collapse->setText(session.canCollapseEligible() ? QStringLiteral("Collapse Eligible") : QStringLiteral("Expand All"));
    m_collapse->setEnabled(!session.collapsibleBlocks().isEmpty());

    if (review.providerURL && review.providerName) {
        m_provider->setVisible(true);
        m_provider->setToolTip(QStringLiteral("Open on ") + *review.providerName
                               + QStringLiteral(". Comments and discussion stay at the provider."));
        m_provider->setAccessibleName(QStringLiteral("Open on ") + *review.providerName);
    } else if (review.source.is<ReviewSource::LocalFolder>()) {
        m_provider->setVisible(true);
        m_provider->setToolTip(QStringLiteral("Show the folder in the file manager"));
        m_provider->setAccessibleName(QStringLiteral("Show in File Manager"));
    } else {
        m_provider->setVisible(false);
    }

    const bool shown = session.showInspector();
    m_inspector->setToolTip(shown ? QStringLiteral("Hide the block details") : QStringLiteral("Show the block details"));
    m_inspector->setAccessibleName(shown ? QStringLiteral("Hide Inspector") : QStringLiteral("Show Inspector"));
}

void ReviewTabs::addTab(const std::optional<QString> &path)
{
    if (!path || m_tabs.contains(*path))
        return;
    m_tabs.append(*path);
    buildTabs();
}

void ReviewTabs::openTab(const QString &path)
{
    if (!m_session)
        return;
    const FileChange *file = fileWithPath(m_session->review(), path);
    if (!file)
        return;
    m_session->select(file->path, file->blocks.isEmpty() ? std::nullopt : std::optional(file->blocks.first().id));
}

void ReviewTabs::closeTab(const QString &path)
{
    if (m_tabs.size() < 2)
        return;
    const qsizetype index = m_tabs.indexOf(path);
    if (index < 0)
        return;
    m_tabs.removeAt(index);
    if (m_session && m_session->selectedFileID() == path) {
        const QString next = m_tabs.at(std::min(index, m_tabs.size() - 1));
        // A neighbour whose file the review no longer has leaves the selection as it is.
        openTab(next);
    }
    buildTabs();
}

QList<EditorTab *> ReviewTabs::editorTabs() const
{
    return m_strip->findChildren<EditorTab *>(Qt::FindDirectChildrenOnly);
}

void ReviewTabs::buildTabs()
{
    for (EditorTab *tab : editorTabs()) {
        tab->hide();
        tab->deleteLater();
        tab->setParent(nullptr);
    }
    m_scroller->setMinimumWidth(0);
    if (!m_session)
        return;
    int at = 0;
    for (const QString &path : std::as_const(m_tabs)) {
        // A path whose file the review no longer has shows no tab but stays in the list.
        if (!fileWithPath(m_session->review(), path))
            continue;
        auto *tab = new EditorTab(path, m_session->selectedFileID() == path, m_strip);
        connect(tab, &EditorTab::openRequested, this, [this, path] { openTab(path); });
        connect(tab, &EditorTab::closeRequested, this, [this, path] { closeTab(path); }, Qt::QueuedConnection);
        m_stripLayout->insertWidget(at++, tab);
        // The strip never gets narrower than the chosen tab at its shortest, so that tab always shows whole.
        if (tab->chosen())
            m_scroller->setMinimumWidth(tab->minimumSizeHint().width());
    }
    // The chosen tab is brought into the strip's view once the strip has laid it out; the tabs are
    // looked up then, as another change may have replaced them meanwhile.
    QTimer::singleShot(0, this, [this] {
        for (EditorTab *tab : editorTabs()) {
            if (!tab->chosen())
                continue;
            // A margin the viewport has no room for would centre the tab, which rounding may shift by a pixel
            // past the strip's edge.
            const int margin = std::clamp((m_scroller->viewport()->width() - tab->width()) / 2, 0, 8);
            m_scroller->ensureWidgetVisible(tab, margin, 0);
        }
    });
}

QMenu *ReviewTabs::revisionsMenu()
{
    delete m_menu;
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("revisionsMenu"));
    m_menu->setMinimumWidth(380);
    if (!m_session)
        return m_menu;
    const Review &review = m_session->review();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    int position = 0;
    for (const RevisionInfo &revision : review.revisions) {
        QAction *action = m_menu->addAction(revisionRowTitle(revision, position++, now));
        action->setCheckable(true);
        action->setChecked(review.revisionID == revision.id);
        connect(action, &QAction::triggered, this, [this, id = revision.id] { chooseRevision(id); });
    }
    styleMenu(m_menu);
    return m_menu;
}

void ReviewTabs::chooseRevision(const QString &revisionID)
{
    if (!m_session || !m_store || m_session->review().revisionID == revisionID)
        return;
    m_store->reviewStore().reloadReview(revisionID, m_session);
}

#include "moc_ReviewTabs.cpp"
