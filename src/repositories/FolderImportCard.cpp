/*
 * Draws a running folder import from a FolderImport value. The constructor builds the fixed parts
 * and an empty slot for the list, and setProgress() swaps in each new state; both finish in
 * showProgress(), which updates the kept widgets and rebuilds the list from nothing. While no
 * repository is found a sweeping bar shows, and from the first one on a counted bar, the totals
 * and the note take its place. stop() only cancels the store's task; the card itself changes when
 * the next state arrives.
 */
#include "repositories/FolderImportCard.h"

#include "app/AppStore.h"
#include "repositories/AddRepositoriesTexts.h"
#include "repositories/CardPieces.h"
#include "repositories/RepositoryFolderText.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/FileTypeBadge.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

using Step = FolderImport::Step;

// The bar of a search whose length nobody knows yet: a short fill that sweeps across the track. It runs
// only while it is on screen.
class SearchingBar : public QWidget
{
public:
    // The animation drives a number from 0 to 1 over and over; each change only asks for a
    // repaint, and paintEvent() turns the number into a position.
    SearchingBar()
        : m_sweep(new QVariantAnimation(this))
    {
        setObjectName(QStringLiteral("searchingBar"));
        setAccessibleName(QStringLiteral("Searching for repositories"));
        setFixedHeight(4);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_sweep->setStartValue(0.0);
        m_sweep->setEndValue(1.0);
        m_sweep->setDuration(1400);
        // The loop has no end of its own; hideEvent() stops it.
        m_sweep->setLoopCount(-1);
        m_sweep->setEasingCurve(QEasingCurve::InOutSine);
        connect(m_sweep, &QVariantAnimation::valueChanged, this, [this] { update(); });
        followTheme(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal radius = height() / 2.0;
        paintBox(painter, rect(), radius, {currentChrome().hairlineSoft});
        // The fill travels from just outside the left edge to just outside the right one. At a
        // width of 200 it is 60 wide, and its left side runs from 260 × 0 − 60 = −60 through 70 at
        // the middle value to 260 × 1 − 60 = 200, so the jump back to the start happens out of
        // sight.
        const qreal fill = width() * 0.3;
        const qreal left = (width() + fill) * m_sweep->currentValue().toReal() - fill;
        // Set after the track is drawn; it cuts off the part of the fill that lies outside the
        // bar.
        painter.setClipRect(rect());
        paintBox(painter, QRectF(left, 0, fill, height()), radius, {currentChrome().primary});
    }
    void showEvent(QShowEvent *event) override
    {
        // start() on a stopped animation begins again at 0, so a new showing starts with the fill
        // off to the left.
        m_sweep->start();
        QWidget::showEvent(event);
    }
    void hideEvent(QHideEvent *event) override
    {
        m_sweep->stop();
        QWidget::hideEvent(event);
    }

private:
    QVariantAnimation *m_sweep;
};

QWidget *stepStatus(Step step)
{
    const QString text = ImportTexts::stepText(step);
    // `text` can be held by reference since this lambda runs only inside stepStatus(). The inner
    // one outlives the call, so it copies the member pointer and looks up the theme's colours each
    // time it runs.
    const auto chip = [&text](ChipStyle ChipStyles<QColor>::*style) {
        return new Chip(text, [style] { return currentChrome().chips.*style; }, false);
    };
    switch (step) {
    case Step::waiting:
        return new ThemedLabel(text, MireloFont::regular12(), &ChromeColors<QColor>::faint, false);
    case Step::opening: {
        auto *opening = new QWidget;
        auto *items = new QHBoxLayout(opening);
        items->setContentsMargins(0, 0, 0, 0);
        items->setSpacing(7);
        items->addWidget(new BusySpinner, 0, Qt::AlignVCenter);
        items->addWidget(new ThemedLabel(text, MireloFont::regular12(), &ChromeColors<QColor>::ink, false), 0,
                         Qt::AlignVCenter);
        return opening;
    }
    case Step::added:
        return chip(&ChipStyles<QColor>::ok);
    case Step::existing:
        return chip(&ChipStyles<QColor>::mechanical);
    case Step::skipped:
        return chip(&ChipStyles<QColor>::failed);
    }
    // Reached only by a value outside the five steps. With no default label, a compiler that
    // checks enum switches can point here when Step gains a value.
    return nullptr;
}

QWidget *importRow(const FolderImport::Row &found)
{
    const ChromeRole shade = found.step == Step::waiting ? &ChromeColors<QColor>::faint : &ChromeColors<QColor>::muted;
    const ChromeRole nameColour = found.step == Step::waiting ? &ChromeColors<QColor>::faint : &ChromeColors<QColor>::ink;
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("importRow"));
    row->setAccessibleName(repositoryName(found.folder.url) + QStringLiteral(", ") + ImportTexts::stepText(found.step));
    QHBoxLayout *items = folderRowLayout(row);
    items->addWidget(new SymbolMark(QStringLiteral("folder"), 13, shade));
    items->addWidget(new ThemedLabel(repositoryName(found.folder.url), MireloFont::mono(12), nameColour, false));
    items->addStretch(1);
    items->addSpacing(8);
    items->addWidget(stepStatus(found.step));
    return row;
}

} // namespace

FolderImportCard::FolderImportCard(AppStore &store, FolderImport progress, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_progress(std::move(progress))
    , m_title(new ThemedLabel(QString(), MireloFont::semibold20(), &ChromeColors<QColor>::ink, true))
    , m_description(new ThemedLabel(QString(), MireloFont::regular13(), &ChromeColors<QColor>::ink2, true))
    , m_searching(new SearchingBar)
    , m_counted(new QWidget)
    , m_bar(new ProgressBar)
    , m_checked(new ThemedLabel(QString(), MireloFont::regular12(), &ChromeColors<QColor>::muted, false))
    , m_added(new ThemedLabel(QString(), MireloFont::regular12(), &ChromeColors<QColor>::muted, false))
    , m_listSlot(new QVBoxLayout)
    , m_note(new ThemedLabel(QStringLiteral("Repositories already added stay in the sidebar."), MireloFont::regular12(),
                             &ChromeColors<QColor>::muted, true))
{
    setObjectName(QStringLiteral("folderImportCard"));
    m_title->setObjectName(QStringLiteral("importTitle"));
    m_description->setObjectName(QStringLiteral("importDescription"));
    m_checked->setObjectName(QStringLiteral("importChecked"));
    m_added->setObjectName(QStringLiteral("importAdded"));
    m_note->setObjectName(QStringLiteral("importNote"));
    m_bar->setObjectName(QStringLiteral("importBar"));
    m_bar->setAccessibleName(QStringLiteral("Repositories checked"));

    auto *spinner = new BusySpinner;
    auto *badge = new CardBadge([] { return currentChrome().note; }, spinner);
    QVBoxLayout *column = cardFrame(this, badge, [] { return currentChrome().hairline; });
    column->addWidget(eyebrowLabel(QString::fromLatin1(ImportTexts::eyebrow), [] { return currentChrome().muted; }));
    column->addWidget(m_title);
    column->addWidget(m_description);
    column->addWidget(m_searching);

    auto *counted = new QVBoxLayout(m_counted);
    counted->setContentsMargins(0, 0, 0, 0);
    counted->setSpacing(6);
    counted->addWidget(m_bar);
    auto *line = new QHBoxLayout;
    line->addWidget(m_checked);
    line->addStretch(1);
    line->addWidget(m_added);
    counted->addLayout(line);
    column->addWidget(m_counted);

    // An empty layout that holds the place between the totals and the footer, so a rebuilt list
    // comes back at the same spot.
    m_listSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_listSlot);

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(0, 4, 0, 0);
    footer->setSpacing(10);
    auto *stopButton = new StyledButton(QStringLiteral("Stop"), ButtonKind::secondary, 28);
    connect(stopButton, &QAbstractButton::clicked, this, &FolderImportCard::stop);
    footer->addWidget(stopButton);
    footer->addWidget(m_note, 1);
    column->addLayout(footer);

    // Comes last because it shows and hides widgets: setVisible(true) on one that has no parent
    // yet would open it as a window of its own.
    showProgress();
}

void FolderImportCard::setProgress(FolderImport progress)
{
    // An unchanged state must not reach showProgress(), which would delete and rebuild the rows
    // for nothing and void the pointers handed out by row().
    if (progress == m_progress)
        return;
    m_progress = std::move(progress);
    showProgress();
}

QWidget *FolderImportCard::row(const QUrl &folder) const
{
    for (qsizetype index = 0; index < m_rows.size(); ++index) {
        // Works because m_rows and m_progress.rows run in step: setProgress() replaces one and has
        // the other rebuilt before it returns. The widget found lives only until the next state
        // that differs.
        if (m_progress.rows[index].folder.url == folder)
            return m_rows[index];
    }
    return nullptr;
}

void FolderImportCard::showProgress()
{
    const qsizetype rows = m_progress.rows.size();
    m_title->setText(ImportTexts::title(m_progress));
    m_description->setText(ImportTexts::description(m_progress));
    m_searching->setVisible(rows == 0);
    m_counted->setVisible(rows > 0);
    m_note->setVisible(rows > 0);
    if (rows > 0) {
        m_bar->setProgress(m_progress.finishedCount(), rows);
        m_bar->setAccessibleDescription(
            QStringLiteral("%1 of %2").arg(m_progress.finishedCount()).arg(rows));
        m_checked->setText(ImportTexts::checkedLine(m_progress));
        m_added->setText(ImportTexts::addedLine(m_progress));
    }

    if (m_list) {
        m_listSlot->removeWidget(m_list);
        delete m_list;
        m_list = nullptr;
        // Emptied together with the list, so row() can't return widgets of the old one.
        m_rows.clear();
    }
    if (rows == 0)
        return;
    for (const FolderImport::Row &found : std::as_const(m_progress.rows))
        m_rows.append(importRow(found));
    m_list = folderList(m_rows);
    m_listSlot->addWidget(m_list);
}

void FolderImportCard::stop()
{
    // Without an import task the click does nothing.
    if (const std::optional<CancellationToken> &task = m_store.folderStore().importTask())
        task->cancel();
}

#include "moc_FolderImportCard.cpp"
