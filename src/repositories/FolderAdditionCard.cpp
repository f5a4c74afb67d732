/*
 * Shows the result of adding folders, laid out once in the constructor from m_addition; nothing is
 * rebuilt later. The rows list the added folders first, then the existing ones. With one folder
 * the footer carries the button that opens it, with several each row carries its own. Both kinds
 * of button end in open(), which moves the selection, while the remaining button asks the folder
 * store for another choice.
 */
#include "repositories/FolderAdditionCard.h"

#include "app/AppStore.h"
#include "app/SidebarItem.h"
#include "repositories/AddRepositoriesTexts.h"
#include "repositories/CardPieces.h"
#include "repositories/RepositoryFolderText.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Passed on as a function or called inside lambdas, so the colours are looked up whenever the
// callback runs and are not frozen when the card is built.
ChipStyle okStyle()
{
    return currentChrome().chips.ok;
}

} // namespace

FolderAdditionCard::FolderAdditionCard(AppStore &store, FolderAddition addition, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_addition(std::move(addition))
{
    setObjectName(QStringLiteral("folderAdditionCard"));
    auto *symbol = new SymbolMark(AdditionTexts::badgeSymbol(m_addition), 16, [] { return okStyle().foreground; });
    symbol->setObjectName(QStringLiteral("additionBadge"));
    auto *badge = new CardBadge([] { return okStyle().background; }, symbol);
    QVBoxLayout *column = cardFrame(this, badge, [] { return okStyle().border; });

    column->addWidget(eyebrowLabel(AdditionTexts::eyebrow(m_addition), [] { return okStyle().foreground; }));
    auto *title = new ThemedLabel(AdditionTexts::title(m_addition), MireloFont::semibold20(), &ChromeColors<QColor>::ink, true);
    title->setObjectName(QStringLiteral("additionTitle"));
    column->addWidget(title);
    // The pins are read here once, so the sentence describes them as they were when the card was
    // built.
    auto *description = new ThemedLabel(AdditionTexts::description(m_addition, m_store.folderStore().pins()), MireloFont::regular13(),
                                        &ChromeColors<QColor>::ink2, true);
    description->setObjectName(QStringLiteral("additionDescription"));
    column->addWidget(description);

    const QList<LocalFolder> folders = m_addition.added + m_addition.existing;
    QList<QWidget *> rows;
    for (const LocalFolder &folder : folders)
        rows.append(folderRow(folder));
    column->addWidget(folderList(rows));

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(0, 4, 0, 0);
    footer->setSpacing(10);
    if (folders.size() == 1) {
        // The click handler keeps its own copy, since `folders` ends with the constructor.
        const LocalFolder only = folders.first();
        auto *openOnly = new StyledButton(QStringLiteral("Open %1").arg(repositoryName(only.url)), ButtonKind::primary, 28);
        connect(openOnly, &QAbstractButton::clicked, this, [this, only] { open(only); });
        footer->addWidget(openOnly);
    }
    auto *another = new StyledButton(QStringLiteral("Choose Another Folder…"), ButtonKind::secondary, 28);
    connect(another, &QAbstractButton::clicked, this, [this] { m_store.folderStore().chooseFolders(false); });
    footer->addWidget(another);
    footer->addStretch(1);
    column->addLayout(footer);
}

QWidget *FolderAdditionCard::folderRow(const LocalFolder &folder)
{
    // The same count the constructor tests on its joined list, so the row leaves out its "Open"
    // button exactly when the footer has one.
    const qsizetype total = m_addition.added.size() + m_addition.existing.size();
    const QString name = repositoryName(folder.url);
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("additionRow"));
    QHBoxLayout *items = folderRowLayout(row);
    items->addWidget(new SymbolMark(QStringLiteral("folder"), 13, &ChromeColors<QColor>::muted));
    items->addWidget(new ThemedLabel(name, MireloFont::mono(12), &ChromeColors<QColor>::ink, false));
    if (total == 1) {
        auto *parentPath = new ElidedLabel(repositoryParentText(folder.url), MireloFont::regular12(),
                                           &ChromeColors<QColor>::muted, Qt::ElideMiddle);
        parentPath->setObjectName(QStringLiteral("additionParent"));
        items->addWidget(parentPath, 1);
        items->addSpacing(8);
        return row;
    }
    items->addStretch(1);
    items->addSpacing(8);
    // Chips appear only when both kinds are present: two added and one existing give "New", "New",
    // "Already added", while three added give no chips.
    if (!m_addition.added.isEmpty() && !m_addition.existing.isEmpty()) {
        if (m_addition.added.contains(folder))
            items->addWidget(new Chip(QStringLiteral("New"), okStyle, false));
        else
            items->addWidget(new Chip(QStringLiteral("Already added"), [] { return currentChrome().chips.mechanical; }, false));
    }
    auto *openButton = new LinkButton(QStringLiteral("Open"));
    openButton->setFont(MireloFont::regular13());
    openButton->setAccessibleName(QStringLiteral("Open %1").arg(name));
    // `folder` is captured by copy because it refers into a list local to the constructor.
    connect(openButton, &QAbstractButton::clicked, this, [this, folder] { open(folder); });
    items->addWidget(openButton);
    return row;
}

// Changes the selection through the store and touches nothing in the card afterwards, which
// matters because the outcome behind the card may be dropped by that very change.
void FolderAdditionCard::open(const LocalFolder &folder)
{
    m_store.selectionStore().setSelection(SidebarItem{SidebarItem::Folder{folder.url}});
}

#include "moc_FolderAdditionCard.cpp"
