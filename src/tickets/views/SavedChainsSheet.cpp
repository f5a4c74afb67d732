/*
 * Lists the saved chains in a dialog where one can be renamed in its row and each can be deleted
 * after a question. The rows hold no state of their own: rebuild discards them all and makes them
 * again from the workflow's sorted chains and from m_renaming, m_newName and m_renameFailed. It
 * runs at construction, after each step of a rename and whenever the workflow reports a change.
 * The rename methods therefore change those members first and call rebuild last, and a delete goes
 * through a ConfirmSheet whose perform function calls the workflow.
 */
#include "tickets/views/SavedChainsSheet.h"

#include "core/Error.h"
#include "tickets/views/ChainTexts.h"
#include "tickets/workflow/TicketWorkflow.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/MireloFont.h"
#include "ui/Theming.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>
#include <expected>

namespace {

using Colors = ChromeColors<QColor>;

} // namespace

SavedChainsSheet::SavedChainsSheet(TicketWorkflow &workflow, QWidget *parent)
    : Sheet(parent)
    , m_workflow(workflow)
{
    setObjectName(QStringLiteral("savedChainsSheet"));
    setModal(true);
    setWindowTitle(QStringLiteral("Saved Chains"));
    followTheme(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(22, 20, 22, 18);
    outer->setSizeConstraint(QLayout::SetFixedSize);
    auto *content = new QWidget(this);
    // 600 less the two side margins of 22 gives 556 points. The height measured at the end of
    // rebuild uses the same width, so the two must change together.
    content->setFixedWidth(600 - 44);
    outer->addWidget(content);
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);
    auto *heading = new QVBoxLayout;
    heading->setSpacing(4);
    heading->addWidget(chainText(QStringLiteral("Saved Chains"), MireloFont::semibold15(), &Colors::ink, false, content));
    heading->addWidget(chainText(QStringLiteral("Mirelo keeps these chains on this computer. Every ticket can load them from the "
                                                "Chains menu."),
                                 MireloFont::regular13(), &Colors::ink2, true, content));
    stack->addLayout(heading);

    auto *scroll = new QScrollArea(content);
    m_scroll = scroll;
    scroll->setObjectName(QStringLiteral("savedChainsList"));
    // Clears the background of the scroll area, its viewport and the list, so that the panel box
    // around them shows through.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMaximumHeight(300);
    m_listHolder = new QWidget;
    m_list = new QVBoxLayout(m_listHolder);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(0);
    scroll->setWidget(m_listHolder);
    m_listBox = new PanelBox(QMargins(0, 0, 0, 0), scroll, content);
    stack->addWidget(m_listBox);
    m_empty = chainText(QStringLiteral("No saved chains yet."), MireloFont::regular13(), &Colors::muted, false, content);
    stack->addWidget(m_empty);
    stack->addWidget(chainText(QStringLiteral("Delete asks first. A ticket that loaded a chain keeps its steps."),
                               MireloFont::regular12(), &Colors::muted, true, content));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *done = new StyledButton(QStringLiteral("Done"), ButtonKind::secondary, 28, content);
    done->setObjectName(QStringLiteral("savedChainsDone"));
    connect(done, &QAbstractButton::clicked, this, &QDialog::accept);
    buttons->addWidget(done);
    stack->addLayout(buttons);
    connect(&workflow, &TicketWorkflow::savedChainsChanged, this, &SavedChainsSheet::rebuild);
    rebuild();
}

// Safe to call in the middle of a rename, since the typed text lives in m_newName and the new
// field starts with it.
void SavedChainsSheet::rebuild()
{
    while (QLayoutItem *item = m_list->takeAt(0)) {
        // Hidden now and deleted later: the click that rebuilds may come from a button of the row.
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands the layout item to the caller, and deleting the item does not delete the
        // widget it stood for.
        delete item;
    }
    const QList<SavedChain> sorted = m_workflow.sortedSavedChains();
    // The box and the "No saved chains yet." line take turns: exactly one of them is set visible.
    m_listBox->setVisible(!sorted.isEmpty());
    m_empty->setVisible(sorted.isEmpty());
    bool first = true;
    for (const SavedChain &chain : sorted) {
        // A divider goes before each row except the first, so three chains get two dividers and
        // none at the ends.
        if (!first) {
            auto *divider = new QFrame(m_listHolder);
            divider->setFixedHeight(1);
            divider->setAutoFillBackground(true);
            QPalette line = divider->palette();
            line.setColor(QPalette::Window, currentChrome().hairline);
            divider->setPalette(line);
            divider->setObjectName(QStringLiteral("savedChainDivider"));
            m_list->addWidget(divider);
            // Shown at once for the same reason as the rows: a layout leaves hidden widgets out of
            // its height.
            divider->show();
        }
        first = false;
        auto *row = new QWidget(m_listHolder);
        row->setObjectName(QStringLiteral("savedChainRow"));
        row->setMinimumHeight(56);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(14, 8, 14, 8);
        line->setSpacing(10);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(3);
        // An empty m_renaming equals no id, so without a rename all rows take the plain form.
        const bool renaming = m_renaming == chain.id;
        if (renaming) {
            auto *field = new QLineEdit(m_newName, row);
            field->setObjectName(QStringLiteral("renameField"));
            field->setPlaceholderText(QStringLiteral("Name"));
            field->setAccessibleName(QStringLiteral("Name of the chain"));
            field->setFont(MireloFont::regular13());
            // Copies each edit to m_newName, which commitRename reads and from which the next
            // rebuild fills its new field.
            connect(field, &QLineEdit::textChanged, this, [this](const QString &text) { m_newName = text; });
            connect(field, &QLineEdit::returnPressed, this, &SavedChainsSheet::commitRename);
            m_field = field;
            texts->addWidget(field);
            if (m_renameFailed) {
                auto *failure = chainText(QStringLiteral("Give a name of %1 characters at most that no other chain has.").arg(60),
                                          MireloFont::regular12(), &Colors::danger, true, row);
                failure->setObjectName(QStringLiteral("renameFailure"));
                texts->addWidget(failure);
            }
        } else {
            texts->addWidget(chainText(chain.name, MireloFont::semibold13(), &Colors::ink, false, row));
        }
        auto *steps = chainText(chainStepLine(chain.chainSlots), MireloFont::regular12(), &Colors::muted, true, row);
        // Caps the wrapped steps at two lines plus 2 points: with a line spacing of 15 that is 32
        // points.
        steps->setMaximumHeight(QFontMetrics(MireloFont::regular12()).lineSpacing() * 2 + 2);
        texts->addWidget(steps);
        line->addLayout(texts, 1);
        line->addSpacing(8);
        if (renaming) {
            auto *cancel = new StyledButton(QStringLiteral("Cancel"), ButtonKind::quiet, 28, row);
            connect(cancel, &QAbstractButton::clicked, this, &SavedChainsSheet::cancelRename);
            auto *rename = new StyledButton(QStringLiteral("Rename"), ButtonKind::primary, 28, row);
            rename->setObjectName(QStringLiteral("commitRename"));
            connect(rename, &QAbstractButton::clicked, this, &SavedChainsSheet::commitRename);
            line->addWidget(cancel);
            line->addWidget(rename);
        } else {
            auto *rename = new StyledButton(QStringLiteral("Rename"), ButtonKind::secondary, 28, row);
            rename->setObjectName(QStringLiteral("startRename"));
            // Copied for the lambda, because chain refers into the local sorted list, which is
            // gone when rebuild returns.
            const QUuid id = chain.id;
            connect(rename, &QAbstractButton::clicked, this, [this, id] { startRename(id); });
            auto *remove = new StyledButton(QStringLiteral("Delete %1").arg(chain.name), ButtonKind::quietDestructive, 28, row);
            remove->setObjectName(QStringLiteral("deleteChain"));
            remove->setSymbol(QStringLiteral("xmark"));
            remove->setToolTip(QStringLiteral("Delete this chain"));
            connect(remove, &QAbstractButton::clicked, this, [this, chain] { askDelete(chain); });
            line->addWidget(rename);
            line->addWidget(remove);
        }
        m_list->addWidget(row);
        // Shown at once, so that the list's height below counts the row.
        row->show();
    }
    // The rebuild replaced the field that had the keyboard focus, so the new one has to be given
    // it for typing to go on.
    if (m_field)
        m_field->setFocus();
    // The list is as tall as its rows, up to 300 points; beyond that it scrolls.
    const int width = 600 - 44;
    // Wrapped texts make the height depend on the width, hence the two ways to ask. Four rows at
    // the minimum of 56 with three dividers give 227 points, and the list is that tall; six rows
    // with five dividers give 341 and are held at 300.
    const int height = m_listHolder->hasHeightForWidth() ? m_listHolder->heightForWidth(width) : m_listHolder->sizeHint().height();
    m_scroll->setFixedHeight(std::min(300, height));
}

// An id that is no longer among the saved chains is ignored. Otherwise the field starts with the
// current name, the failure line is cleared, and a rename under way in another row is dropped with
// its typed text.
void SavedChainsSheet::startRename(const QUuid &id)
{
    const auto found = std::ranges::find(m_workflow.savedChains(), id, &SavedChain::id);
    if (found == m_workflow.savedChains().end())
        return;
    m_renaming = id;
    m_newName = found->name;
    m_renameFailed = false;
    rebuild();
}

// Does nothing without a rename under way. When the workflow refuses the name, m_renaming stays
// set, so the row keeps its field with the typed text and gains the failure line.
void SavedChainsSheet::commitRename()
{
    if (!m_renaming)
        return;
    if (m_workflow.renameSavedChain(*m_renaming, m_newName)) {
        // The store's change rebuilds the list without the field.
        m_renaming.reset();
        // A rebuild started by a signal from inside renameSavedChain still finds m_renaming set
        // and draws the field again, so one more is needed after the reset.
        rebuild();
        return;
    }
    m_renameFailed = true;
    rebuild();
}

void SavedChainsSheet::cancelRename()
{
    m_renaming.reset();
    rebuild();
}

void SavedChainsSheet::askDelete(const SavedChain &chain)
{
    ConfirmRequest request;
    request.title = QStringLiteral("Delete \u201C%1\u201D?").arg(chain.name);
    request.message = QStringLiteral("The chain goes from the Chains menu. A ticket that loaded it keeps its steps.");
    request.confirm = QStringLiteral("Delete");
    request.destructive = true;
    // The perform function runs later, from the confirm sheet, so it captures a guarded pointer
    // and a copied id instead of this sheet or the chain. If the workflow is gone by then, it
    // deletes nothing and still reports success.
    const QPointer<TicketWorkflow> workflow(&m_workflow);
    const QUuid id = chain.id;
    request.perform = [workflow, id]() -> QCoro::Task<std::expected<void, Error>> {
        if (workflow)
            workflow->deleteSavedChain(id);
        co_return {};
    };
    auto *sheet = new ConfirmSheet(std::move(request), this);
    sheet->setObjectName(QStringLiteral("deleteChainSheet"));
    // The sheet frees itself when it closes, and m_confirm, a QPointer, then turns null without
    // further work.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_confirm = sheet;
    // Unlike exec, open returns at once, so the answer arrives through request.perform and not
    // here.
    sheet->open();
}

#include "moc_SavedChainsSheet.cpp"
