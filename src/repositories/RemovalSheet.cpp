/*
 * Builds the confirmation from the folders it is given: a title and a message worded for one or
 * several, and a list with one line per folder that scrolls once it is too tall. The texts and
 * rows are made once in the constructor, so the sheet does not follow later changes to the list.
 * The removal itself is the function passed in, which the button's connection holds and calls.
 */
#include "repositories/RemovalSheet.h"

#include "repositories/RepositoryFolderText.h"
#include "ui/Buttons.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"
#include "ui/Rules.h"
#include "ui/Theming.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// A row is at least 34 tall, so five rows use up the 170 before the rules between them are
// counted, and a longer list scrolls.
constexpr int folderListLimit = 170;

// The rounded ground behind the list of folders.
class FolderListGround : public QWidget
{
public:
    explicit FolderListGround(QWidget *parent = nullptr) : QWidget(parent) { followTheme(this); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintBox(painter, QRectF(rect()), 8, {.fill = currentChrome().ground});
    }
};

QWidget *removalRow(const LocalFolder &folder)
{
    auto *row = new QWidget;
    row->setMinimumHeight(34);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(10);
    layout->addWidget(new SymbolMark(QStringLiteral("folder"), 12, &ChromeColors<QColor>::muted), 0, Qt::AlignVCenter);
    auto *name = new ThemedLabel(repositoryName(folder.url), MireloFont::mono(12), &ChromeColors<QColor>::ink, false);
    name->setObjectName(QStringLiteral("folderName"));
    // The name keeps its full width while the parent path, added with the stretch, takes the rest
    // and gives up its middle when space is short.
    name->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    layout->addWidget(name, 0, Qt::AlignVCenter);
    auto *parentPath = new ElidedLabel(repositoryParentText(folder.url), MireloFont::regular12(),
                                       &ChromeColors<QColor>::muted, Qt::ElideMiddle);
    parentPath->setObjectName(QStringLiteral("folderParent"));
    layout->addWidget(parentPath, 1, Qt::AlignVCenter);
    return row;
}

} // namespace

RemovalSheet::RemovalSheet(QList<LocalFolder> folders, std::function<void()> remove, QWidget *parent)
    : RepositoriesSheet(480, titleFor(folders), parent)
    , m_message(new ThemedLabel(messageFor(folders.size()), MireloFont::regular13(), &ChromeColors<QColor>::ink2, true))
    , m_remove(new StyledButton(QStringLiteral("Remove from Mirelo"), ButtonKind::destructive, 28))
{
    column()->addWidget(m_message);
    column()->addWidget(folderList(folders));
    // This appends to the column, so it has to follow the message and the list for the buttons to
    // end up below them.
    addButtons(nullptr, m_remove);
    // The presenter's action closes the sheet; pressing again before it does removes nothing more.
    connect(m_remove, &QAbstractButton::clicked, this, [remove = std::move(remove)] { remove(); });
}

QString RemovalSheet::message() const
{
    return m_message->text();
}

// Being static, it can be called in the initializer list, before the base class exists. One folder
// is named; other counts, zero included, get the plural with the number.
QString RemovalSheet::titleFor(const QList<LocalFolder> &folders)
{
    if (folders.size() == 1)
        return QStringLiteral("Remove ") + repositoryName(folders.first().url) + QStringLiteral(" from Mirelo?");
    return QStringLiteral("Remove %1 repositories from Mirelo?").arg(folders.size());
}

// Each part that depends on the number switches on the same flag, so a changed sentence needs both
// its singular and its plural wording.
QString RemovalSheet::messageFor(qsizetype count)
{
    const bool one = count == 1;
    return QStringLiteral("Mirelo stops tracking ") + (one ? QStringLiteral("it") : QStringLiteral("them"))
           + QStringLiteral(", and ") + (one ? QStringLiteral("it leaves") : QStringLiteral("they leave"))
           + QStringLiteral(" the sidebar. The ")
           + (one ? QStringLiteral("repository and its worktrees stay") : QStringLiteral("repositories and their worktrees stay"))
           + QStringLiteral(" on this computer, unchanged. You can add ") + (one ? QStringLiteral("it") : QStringLiteral("them"))
           + QStringLiteral(" again at any time.");
}

QWidget *RemovalSheet::folderList(const QList<LocalFolder> &folders) const
{
    auto *rows = new QWidget;
    auto *layout = new QVBoxLayout(rows);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (qsizetype i = 0; i < folders.size(); ++i) {
        // The rule goes before each row but the first, so three folders get two rules and none at
        // the edges.
        if (i > 0)
            layout->addWidget(new Rule(Qt::Horizontal));
        layout->addWidget(removalRow(folders.at(i)));
    }

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("folderList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(rows);
    // The ground shows through: the area paints nothing of its own.
    scroll->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget() switches the widget's background fill on, so this has to come after
    // it; earlier, the call would be undone and the rows would cover the rounded ground.
    rows->setAutoFillBackground(false);
    // The height is taken from the finished rows and then fixed, so the rows must be in the layout
    // by now. A short list gets just its own height, a long one the limit.
    scroll->setFixedHeight(qMin(folderListLimit, rows->sizeHint().height()));

    auto *ground = new FolderListGround;
    auto *groundLayout = new QVBoxLayout(ground);
    groundLayout->setContentsMargins(0, 0, 0, 0);
    groundLayout->addWidget(scroll);
    return ground;
}

#include "moc_RemovalSheet.cpp"
