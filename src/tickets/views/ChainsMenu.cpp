/*
 * Fills a popup with one row per saved chain and, below a rule, the actions that fit the present
 * state, and reports a click through one callback as a Choice. The menu itself loads, saves and
 * deletes nothing. Its rows are built anew whenever the saved chains, the current chain's slots or
 * its saved id change, so a row is never updated in place. The workflow and the chain are held by
 * reference and must outlive the menu.
 */
#include "tickets/views/ChainsMenu.h"

#include "tickets/views/ChainTexts.h"
#include "tickets/workflow/TicketWorkflow.h"
#include "ui/Boxes.h"
#include "ui/MireloFont.h"
#include "ui/Symbols.h"
#include "ui/Theming.h"

#include <QAbstractButton>
#include <QPainter>
#include <QVBoxLayout>

namespace {

using Colors = ChromeColors<QColor>;

// A row of the popover: a saved chain with its check mark and step line, or an action.
class ChainMenuRow : public QAbstractButton
{
public:
    // An empty `steps` marks an action row, which has a title only and takes the shorter size.
    ChainMenuRow(QString title, std::optional<QString> steps, bool current, QWidget *parent)
        : QAbstractButton(parent)
        , m_steps(std::move(steps))
        , m_current(current)
    {
        setText(title);
        setCursor(Qt::PointingHandCursor);
        // `steps` was moved into the member above, so only `m_steps` may be read here.
        setAccessibleName(m_steps ? title + QStringLiteral(", ") + *m_steps : title);
        setFixedWidth(340 - 12);
        followTheme(this);
    }

    // The height must use the same gaps and text width as paintEvent, else the wrapped step line
    // is cut off. The row is 340 less the menu's two margins of 6, so 328; 30 on the left and 10
    // on the right leave 288 for text. A title 16 high over steps 30 high gives 7 + 16 + 2 + 30 +
    // 7 = 62.
    QSize sizeHint() const override
    {
        if (!m_steps)
            return QSize(340 - 12, 7 + QFontMetrics(MireloFont::regular13()).height() + 7);
        const QFontMetrics small(MireloFont::regular12());
        // The 1000 only gives the wrapped text room to grow; the height taken is that of its
        // bounding box.
        const int stepsHeight = small.boundingRect(QRect(0, 0, 340 - 12 - 40, 1000), Qt::TextWordWrap, *m_steps).height();
        return QSize(340 - 12, 7 + QFontMetrics(MireloFont::regular13()).height() + 2 + stepsHeight + 7);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Colors &chrome = currentChrome();
        // Hover wins over the fill of the current chain, and a disabled row does not answer to
        // hover.
        const QColor fill = m_hovering && isEnabled() ? chrome.selection : m_current ? chrome.hover : QColor(Qt::transparent);
        paintBox(painter, QRectF(rect()), 6, BoxLook{.fill = fill});
        // The text starts at 30 with or without a check mark, so that the titles of all rows line
        // up.
        const int left = 10 + 12 + 8;
        if (m_current)
            paintSymbol(painter, QStringLiteral("checkmark"), QRectF(10, 9, 11, 11), chrome.ink);
        painter.setFont(MireloFont::regular13());
        painter.setPen(isEnabled() ? chrome.ink : chrome.faint);
        const int titleHeight = painter.fontMetrics().height();
        painter.drawText(QRect(left, 7, width() - left - 10, titleHeight), Qt::AlignLeft | Qt::AlignVCenter, text());
        if (m_steps) {
            painter.setFont(MireloFont::regular12());
            painter.setPen(chrome.muted);
            painter.drawText(QRect(left, 7 + titleHeight + 2, width() - left - 10, height()), Qt::TextWordWrap, *m_steps);
        }
    }
    void enterEvent(QEnterEvent *) override
    {
        m_hovering = true;
        update();
    }
    void leaveEvent(QEvent *) override
    {
        m_hovering = false;
        update();
    }

private:
    std::optional<QString> m_steps;
    bool m_current;
    bool m_hovering = false;
};

} // namespace

ChainsMenu::ChainsMenu(TicketWorkflow &workflow, TicketChain &chain, std::function<void(Choice)> choose, QWidget *parent)
    : QFrame(parent, Qt::Popup)
    , m_workflow(workflow)
    , m_chain(chain)
    , m_choose(std::move(choose))
{
    setObjectName(QStringLiteral("chainsMenu"));
    setFixedWidth(340);
    m_rows = new QVBoxLayout(this);
    m_rows->setContentsMargins(6, 6, 6, 6);
    m_rows->setSpacing(1);
    // Each of these signals can change which row is current, whether the chain counts as edited or
    // which actions apply, so each leads to a full rebuild.
    connect(&workflow, &TicketWorkflow::savedChainsChanged, this, &ChainsMenu::rebuild);
    connect(&chain, &TicketChain::slotsChanged, this, &ChainsMenu::rebuild);
    connect(&chain, &TicketChain::savedIDChanged, this, &ChainsMenu::rebuild);
    setAutoFillBackground(true);
    followTheme(this, [this] {
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, currentChrome().raised);
        setPalette(palette);
    });
    // Set here as well, so that the first showing does not depend on a theme change.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, currentChrome().raised);
    setPalette(palette);
    rebuild();
}

void ChainsMenu::rebuild()
{
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        // Hidden now and deleted later: the click that rebuilds may come from a button of the row.
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        // takeAt gives up the layout item, which is separate from its widget and can go at once.
        delete item;
    }
    const QList<SavedChain> sorted = m_workflow.sortedSavedChains();
    auto *header = chainText(sorted.isEmpty() ? QStringLiteral("No saved chains yet") : QStringLiteral("Saved chains"),
                             MireloFont::medium11(), &Colors::muted, false, this);
    header->setContentsMargins(10, 6, 10, 4);
    m_rows->addWidget(header);
    std::optional<SavedChain> saved;
    // The chain may carry an id that matches no saved chain. `saved` then stays empty, and the
    // menu treats the chain as one not yet saved.
    for (const SavedChain &chain : m_workflow.savedChains()) {
        if (m_chain.savedID() == chain.id) {
            saved = chain;
            break;
        }
    }
    const bool edited = saved && saved->chainSlots != m_chain.chainSlots();
    for (const SavedChain &chain : sorted) {
        const bool current = m_chain.savedID() == chain.id;
        auto *row = new ChainMenuRow(chain.name, chainStepLine(chain.chainSlots), current, this);
        row->setObjectName(QStringLiteral("savedChainRow"));
        row->setToolTip(current && edited ? QStringLiteral("Load the saved steps again")
                                          : QStringLiteral("Load these steps into the chain"));
        // The chain is captured by copy, because the list it comes from ends with this function.
        connect(row, &QAbstractButton::clicked, this, [this, chain] { m_choose(Choice{Choice::Kind::load, chain}); });
        m_rows->addWidget(row);
    }
    auto *rule = new QWidget(this);
    rule->setFixedHeight(11);
    auto *ruleLine = new QFrame(rule);
    // 320 wide from x = 4 leaves 4 on both sides of the 328 wide row, and y = 5 centres the line
    // in the height of 11.
    ruleLine->setGeometry(4, 5, 340 - 12 - 8, 1);
    ruleLine->setAutoFillBackground(true);
    QPalette rulePalette = ruleLine->palette();
    rulePalette.setColor(QPalette::Window, currentChrome().hairlineSoft);
    ruleLine->setPalette(rulePalette);
    m_rows->addWidget(rule);
    const auto action = [this](const QString &title, const char *name, bool enabled, Choice choice) {
        auto *row = new ChainMenuRow(title, std::nullopt, false, this);
        row->setObjectName(QLatin1StringView(name));
        row->setEnabled(enabled);
        connect(row, &QAbstractButton::clicked, this, [this, choice] { m_choose(choice); });
        m_rows->addWidget(row);
    };
    // This choice carries the chain as last saved; the edited slots are still only in `m_chain`.
    if (saved && edited)
        action(QStringLiteral("Save Changes to \u201C%1\u201D").arg(saved->name), "saveChangesRow", true,
               Choice{Choice::Kind::saveChanges, *saved});
    action(saved ? QStringLiteral("Save as New Chain\u2026") : QStringLiteral("Save Chain\u2026"), "saveChainRow",
           !m_chain.chainSlots().isEmpty(), Choice{Choice::Kind::saveAsNew, {}});
    action(QStringLiteral("Manage Saved Chains\u2026"), "manageChainsRow", !m_workflow.savedChains().isEmpty(),
           Choice{Choice::Kind::manage, {}});
    // The popup is sized by hand, since a rebuild while it is open can add or remove rows.
    adjustSize();
}

#include "moc_ChainsMenu.cpp"
