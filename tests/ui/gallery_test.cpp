// Every control of the kit in every theme and appearance, saved as pictures for a person to look at.
#include "ThemedTest.h"

#include "support/Pictures.h"

#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/FileTypeBadge.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"
#include "ui/PageStates.h"
#include "ui/Rules.h"
#include "ui/SmallControls.h"
#include "ui/StatusChips.h"
#include "ui/Theming.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {

class Page : public QWidget
{
public:
    Page() { followTheme(this); }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), currentChrome().ground); }
};

QHBoxLayout *row(QVBoxLayout *column)
{
    auto *layout = new QHBoxLayout;
    layout->setSpacing(8);
    column->addLayout(layout);
    return layout;
}

QWidget *text(const QString &words)
{
    return new ThemedLabel(words, MireloFont::regular13(), &ChromeColors<QColor>::ink, true);
}

void finish(QHBoxLayout *layout)
{
    layout->addStretch(1);
}

std::unique_ptr<QWidget> gallery()
{
    auto page = std::make_unique<Page>();
    auto *split = new QHBoxLayout(page.get());
    split->setContentsMargins(0, 0, 0, 0);
    split->setSpacing(0);
    auto *left = new QWidget;
    auto *column = new QVBoxLayout(left);
    column->setContentsMargins(16, 0, 16, 16);
    column->setSpacing(10);
    split->addWidget(left, 1);
    double sidebar = 300;
    split->addWidget(new ResizeHandle([sidebar] { return sidebar; }, [](double) {}, 240, 460, false));
    split->addWidget(new Rule(Qt::Vertical));
    auto *inspector = new QWidget;
    inspector->setFixedWidth(150);
    split->addWidget(inspector);

    auto *pin = new StyledButton(QStringLiteral("Pin"), ButtonKind::toolbar, 26);
    pin->setSymbol(QStringLiteral("pin"));
    column->addWidget(new IslandHeader(QStringLiteral("Repositories"), QStringLiteral("12 tracked"), pin));
    column->addWidget(new Rule(Qt::Horizontal));

    QHBoxLayout *buttons = row(column);
    buttons->addWidget(new StyledButton(QStringLiteral("Start Review"), ButtonKind::primary));
    buttons->addWidget(new StyledButton(QStringLiteral("Cancel"), ButtonKind::secondary));
    buttons->addWidget(new StyledButton(QStringLiteral("Remove"), ButtonKind::destructive));
    buttons->addWidget(new StyledButton(QStringLiteral("Unlink"), ButtonKind::quiet));
    auto *disabled = new StyledButton(QStringLiteral("Disabled"), ButtonKind::primary);
    disabled->setEnabled(false);
    buttons->addWidget(disabled);
    buttons->addWidget(new LinkButton(QStringLiteral("Open on GitHub")));
    finish(buttons);

    QHBoxLayout *controls = row(column);
    auto *segments = new CapsuleSegments(QStringLiteral("Layout"),
                                         {{1, QStringLiteral("Unified"), {}},
                                          {2, QStringLiteral("Split"), {}},
                                          {3, QStringLiteral("List"), QStringLiteral("list.bullet")}});
    segments->setSelection(1);
    controls->addWidget(segments);
    auto *group = new CapsuleGroup;
    group->addButton(QStringLiteral("Refresh"), QStringLiteral("arrow.clockwise"));
    group->addButton(QStringLiteral("Sidebar"), QStringLiteral("sidebar.left"));
    group->addButton(QStringLiteral("Filter"));
    controls->addWidget(group);
    auto *on = new InlineButton(QStringLiteral("Wrap"), QStringLiteral("checkmark"));
    on->setOn(true);
    controls->addWidget(on);
    controls->addWidget(new InlineButton(QStringLiteral("Whitespace")));
    controls->addWidget(new InlineButton(QString(), QStringLiteral("chevron.down")));
    controls->addWidget(new ActionBadge(QStringLiteral("Needs review")));
    finish(controls);

    QHBoxLayout *chips = row(column);
    for (const DisplayCategory &display :
         {DisplayCategory{DisplayCategory::Category{ChangeCategory::businessBehavior}},
          DisplayCategory{DisplayCategory::Category{ChangeCategory::otherBehavior}},
          DisplayCategory{DisplayCategory::Category{ChangeCategory::mechanicalOnly}},
          DisplayCategory{DisplayCategory::Corrected{ChangeCategory::mixed}},
          DisplayCategory{DisplayCategory::Uncertain{}}, DisplayCategory{DisplayCategory::NotClassified{}}})
        chips->addWidget(new CategoryChip(display, std::nullopt));
    finish(chips);

    QHBoxLayout *status = row(column);
    status->addWidget(sourceChip(QStringLiteral("GitHub")));
    for (int state : {2, 4, 5, 6})
        status->addWidget(analysisChip(state));
    status->addWidget(new ReadingChip(3, 12));
    status->addWidget(new Chip(QStringLiteral("action"), [] { return currentChrome().chips.action; }, false));
    finish(status);

    QHBoxLayout *marks = row(column);
    for (int provider = 0; provider <= 8; ++provider)
        marks->addWidget(providerMark(provider, 18));
    for (const char *agent : {"claude", "codex", "opencode", "gemini", "hermes", "droid"})
        marks->addWidget(agentMark(QLatin1String(agent), 18));
    marks->addWidget(new LogoMark(18));
    for (Confidence confidence : {Confidence::low, Confidence::medium, Confidence::high})
        marks->addWidget(new ConfidenceMeter(confidence, 16, 6));
    for (const char *path : {"a.ts", "a.tsx", "a.js", "a.py", "a.sql", "a.json", "a.md", "a.go", "a.yml", "a.css", "a.png"})
        marks->addWidget(new FileTypeBadge(QLatin1String(path)));
    finish(marks);

    auto *progress = new ProgressBar;
    progress->setProgress(7, 12);
    column->addWidget(progress);
    column->addWidget(new SectionLabel(QStringLiteral("What changes")));
    column->addWidget(new DashLine(QStringLiteral("New pull requests of this repository are no longer reviewed "
                                                  "automatically, and the repository leaves the list of tracked ones.")));
    column->addWidget(new NoteBox(QStringLiteral("Reading state is kept on the server; you can track the repository again at any time.")));
    column->addWidget(new ToneBox(Tone::info, text(QStringLiteral("3 new commits since this revision"))));
    column->addWidget(new ToneBox(Tone::warning, text(QStringLiteral("The source folder is missing"))));
    column->addWidget(new ToneBox(Tone::danger, text(QStringLiteral("The analysis failed"))));
    column->addWidget(new RepositoryRow(QStringLiteral("acme/payments-service"), QStringLiteral("Checked 3 minutes ago"),
                                        analysisChip(4), new StyledButton(QStringLiteral("Untrack"), ButtonKind::secondary)));
    column->addWidget(new EmptyStateView(QStringLiteral("No reviews yet"),
                                         QStringLiteral("Open a pull request or a local folder to start one."),
                                         {new StyledButton(QStringLiteral("New Review"), ButtonKind::primary)}));
    column->addWidget(new ErrorBanner(QStringLiteral("Could not load the reviews"),
                                      QStringLiteral("The server did not answer in time."), QStringLiteral("Try Again"), {}));
    column->addWidget(new LoadingPlaceholder());
    column->addStretch(1);
    page->resize(1000, 980);
    return page;
}

using Gallery = ThemedTest;

TEST_F(Gallery, EveryControlInEveryThemeAndAppearance)
{
    const std::unique_ptr<QWidget> page = gallery();
    int pictures = 0;
    for (const ColorTheme *theme : ColorTheme::all()) {
        for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            if (theme->forcedScheme() && theme->forcedScheme() != scheme)
                continue;
            useTheme(theme->id, scheme);
            ASSERT_EQ(choice.theme().id, theme->id);
            ASSERT_EQ(choice.scheme(), scheme);
            const QImage image = render(*page);
            // The page is drawn in the theme's own window colour.
            EXPECT_TRUE(nearColor(image.pixelColor(image.width() - 2, image.height() - 2), chrome().ground, 1))
                << theme->id.toStdString();
            savePicture(page.get(), QStringLiteral("gallery-%1-%2")
                                        .arg(theme->id, scheme == ColorScheme::dark ? QStringLiteral("dark")
                                                                                    : QStringLiteral("light")));
            ++pictures;
        }
    }
    EXPECT_EQ(pictures, 21);
}

} // namespace
