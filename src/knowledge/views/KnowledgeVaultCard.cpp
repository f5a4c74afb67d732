/*
 * Builds the card once, in the constructor, from its own copy of the vault: header, path, an
 * optional note and a row of buttons. The missing state is read only there, so a vault that goes
 * missing or comes back needs a new card. The buttons act on the copied URL; removal goes through
 * a confirmation sheet, and the stores change only in the task handed to that sheet.
 */
#include "knowledge/views/KnowledgeVaultCard.h"

#include "core/Error.h"
#include "knowledge/KnowledgePins.h"
#include "knowledge/VaultStore.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/ExternalLinks.h"
#include "ui/MireloFont.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QAbstractButton>

KnowledgeVaultCard::KnowledgeVaultCard(KnowledgeStores stores, KnowledgeVault vault, QWidget *parent)
    : QWidget(parent)
    , m_stores(stores)
    , m_vault(std::move(vault))
{
    setObjectName(QStringLiteral("vaultCard"));
    setAccessibleName(folderName(m_vault.url));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(vaultMark(20));
    header->addWidget(headingText(folderName(m_vault.url), 14));
    header->addStretch(1);
    header->addSpacing(8);
    // Each colour is a function that reads the chrome when called, so the chip is not tied to the
    // theme of the moment it was built.
    auto *chip = m_vault.isMissing ? new Chip(QStringLiteral("Missing"), [] { return currentChrome().chips.mechanical; }, false)
                                   : new Chip(QStringLiteral("Available"), [] { return currentChrome().chips.ok; }, false);
    chip->setObjectName(QStringLiteral("vaultState"));
    header->addWidget(chip);
    column->addLayout(header);
    column->addWidget(pathText(abbreviatedPath(m_vault.url)));
    // A missing folder gets only this note, even when it is not an Obsidian vault either; an
    // available Obsidian vault gets none.
    if (m_vault.isMissing)
        column->addWidget(new NoteBox(QStringLiteral("This vault was moved or deleted. Add its new folder to read it again.")));
    else if (!m_vault.isObsidian)
        column->addWidget(new NoteBox(QStringLiteral("Not an Obsidian vault; Mirelo reads its Markdown files.")));

    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    m_show = new StyledButton(QStringLiteral("Show in File Manager"), ButtonKind::secondary, 28);
    m_show->setObjectName(QStringLiteral("showVault"));
    m_show->setEnabled(!m_vault.isMissing);
    connect(m_show, &QAbstractButton::clicked, this, [this] { showFolderOutside(m_vault.url.toLocalFile(), this); });
    actions->addWidget(m_show);
    m_obsidian = new StyledButton(QStringLiteral("Open in Obsidian"), ButtonKind::secondary, 28);
    m_obsidian->setObjectName(QStringLiteral("openVault"));
    m_obsidian->setEnabled(!m_vault.isMissing);
    connect(m_obsidian, &QAbstractButton::clicked, this, [this] { openInObsidian(obsidianAddress(m_vault.url), this); });
    actions->addWidget(m_obsidian);
    actions->addStretch(1);
    actions->addSpacing(8);
    // Unlike the other two buttons, this one stays enabled for a missing vault: removal needs the
    // stores, not the folder on disk.
    auto *remove = new StyledButton(QStringLiteral("Remove…"), ButtonKind::quietDestructive, 28);
    remove->setObjectName(QStringLiteral("removeVault"));
    connect(remove, &QAbstractButton::clicked, this, &KnowledgeVaultCard::confirmRemoval);
    m_remove = remove;
    actions->addWidget(m_remove);
    column->addLayout(actions);
    followTheme(this);
}

QUrl KnowledgeVaultCard::obsidianAddress(const QUrl &folder)
{
    // Cleaning drops a trailing slash, so "/home/ada/Notes/" and "/home/ada/Notes" give the same
    // address.
    return VaultReader::obsidianLink(QDir::cleanPath(folder.toLocalFile()));
}

void KnowledgeVaultCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintBox(painter, QRectF(rect()), 8, BoxLook{currentChrome().surface, currentChrome().hairline, 1});
}

void KnowledgeVaultCard::confirmRemoval()
{
    const QString name = folderName(m_vault.url);
    ConfirmRequest request;
    request.title = QStringLiteral("Remove ") + name + QStringLiteral(" from Mirelo?");
    request.changes = {QStringLiteral("This vault and its pinned pages leave the Knowledge base section on this computer.")};
    request.stays = {QStringLiteral("Every file in ") + abbreviatedPath(m_vault.url), QStringLiteral("The vault in Obsidian")};
    request.note = QStringLiteral("You can add the folder again at any time.");
    request.confirm = QStringLiteral("Remove");
    request.destructive = true;
    request.width = 460;
    // The task takes pointers to the stores and a copy of the URL instead of `this`, so it does
    // not depend on the card still existing when it runs.
    VaultStore *vaults = &m_stores.vaults;
    KnowledgePinsStore *pins = &m_stores.pins;
    const QUrl folder = m_vault.url;
    // The stores outlive the window that shows the sheet.
    request.perform = [vaults, pins, folder]() -> QCoro::Task<std::expected<void, Error>> {
        // Nothing is awaited between the two calls, so the vault and its pins go in one step; the
        // task itself reports no error.
        vaults->remove(folder);
        pins->removePins(folder);
        co_return {};
    };
    // The sheet belongs to the window, not to the card, and deletes itself on closing. `m_sheet`
    // is a QPointer, so it then turns null and openSheet() gives no dangling pointer.
    m_sheet = new ConfirmSheet(std::move(request), window());
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet->open();
}

#include "moc_KnowledgeVaultCard.cpp"
