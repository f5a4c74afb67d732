// vttest, the VT100/xterm test program, run on a pseudo-terminal with the emulator as its screen.
// Each menu walks through its pages; after every key the screen must be the one in the menu's
// file under vttest/, screens that were checked by eye against what xterm shows for them (vttest
// describes on most pages what a right screen looks like). A menu run on a terminal that allows
// 132 columns goes through its pages at 80 columns and again at 132, as the terminal widens
// when vttest asks, as the view does. Skipped without vttest, or with a version whose pages differ
// from those files.
#include "ScreenRows.h"
#include "support/Eventually.h"
#include "terminal/TerminalEmulator.h"
#include "terminal/TerminalProcess.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

constexpr int kColumns = 80;
constexpr int kRows = 24;
// The version the screens were taken with: another version words its pages differently.
const QByteArray kVersion = "VT100 test program, version 2.7 (20221229)";
const QString kScreensFolder = QStringLiteral(MIRELO_VTTEST_SCREENS);

// What vttest shows when it waits for a key.
const QByteArray kPrompts[] = {"Push <RETURN>", "Enter choice number", "Push the RETURN key"};

QString vttestProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("vttest"));
}

QByteArray versionOf(const QString &program)
{
    QProcess process;
    process.start(program, {QStringLiteral("-V")});
    if (!process.waitForFinished(int(eventLimit.count())))
        return {};
    return process.readAllStandardOutput().trimmed();
}

QString lineSizeName(LineSize size)
{
    switch (size) {
    case LineSize::DoubleWidth:
        return QStringLiteral("double-width");
    case LineSize::DoubleTop:
        return QStringLiteral("double-height top");
    case LineSize::DoubleBottom:
        return QStringLiteral("double-height bottom");
    case LineSize::Single:
        break;
    }
    return {};
}

// vttest on a terminal of kColumns by kRows that the emulator shows and answers for, which takes
// up to `maxColumns` columns when vttest switches (80 or 132).
class VttestRun
{
public:
    VttestRun(const QString &program, int maxColumns)
    {
        emulator.reply = [this](const QByteArray &bytes) {
            if (process)
                process->write(bytes);
        };
        // As the view grants the switch: the grid takes the columns and the program learns its
        // new width from the terminal.
        QObject::connect(&emulator, &TerminalEmulator::columnsRequested, [this, maxColumns](uint16_t columns) {
            if (columns > maxColumns)
                return;
            emulator.resize(columns, kRows, 10, 20);
            if (process)
                process->resize(windowSize(columns));
        });
        TerminalProcess::Launch launch{program,
                                       {QStringLiteral("vttest"), QStringLiteral("24x80.%1").arg(maxColumns)},
                                       {{"TERM", "xterm"}, {"LC_ALL", "C"}, {"PATH", "/usr/bin:/bin"}},
                                       QDir::tempPath(),
                                       windowSize(kColumns)};
        auto started = TerminalProcess::start(
            std::move(launch),
            [this](const QByteArray &bytes) {
                emulator.feed(bytes);
                m_sinceKey += bytes;
            },
            [this](std::optional<int>) { m_exited = true; });
        if (!started) {
            ADD_FAILURE() << started.error().message.toStdString();
            return;
        }
        process = std::move(*started);
    }

    // Types `keys`, Return as the keyboard sends it; the page they bring is awaited with
    // waitForPage().
    void type(const QByteArray &keys)
    {
        m_sinceKey.clear();
        TerminalKeyEvent enter;
        enter.key = TerminalKey::Enter;
        for (const char key : keys)
            process->write(key == '\r' ? emulator.encodeKey(enter) : QByteArray(1, key));
    }

    // Waits until vttest shows a prompt and sits reading the terminal for a key, and then until
    // `shown` holds, which a page drawn after its prompt needs. Keys typed earlier could be lost:
    // vttest empties its input before some pages.
    bool waitForPage(const std::function<bool()> &shown, std::chrono::milliseconds limit)
    {
        const auto done = [&] { return prompted() && readsAKey() && shown(); };
        if (done())
            return true;
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        // Whether vttest has gone to read is only seen in /proc, so that is looked at often.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done() || m_exited)
                loop.quit();
        });
        deadline.start(limit);
        poll.start(10ms);
        loop.exec();
        return done();
    }

    // The screen's rows, trailing blanks left out; a doubled line's row goes on with a tab and
    // the line's size.
    QStringList screen()
    {
        QStringList rows = screenRows(emulator);
        const auto frame = emulator.frame(true);
        for (const auto &row : frame.rows) {
            if (row.size != LineSize::Single && row.index < rows.size())
                rows[row.index] += QLatin1Char('\t') + lineSizeName(row.size);
        }
        return rows;
    }

    TerminalEmulator emulator{kColumns, kRows};
    std::unique_ptr<TerminalProcess> process;

private:
    static struct winsize windowSize(int columns)
    {
        struct winsize size {};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = kRows;
        return size;
    }

    bool prompted() const
    {
        return std::ranges::any_of(kPrompts, [this](const QByteArray &prompt) { return m_sinceKey.contains(prompt); });
    }

    // Blocked in read(2) on its standard input, the terminal.
    bool readsAKey() const
    {
        QFile syscall(QStringLiteral("/proc/%1/syscall").arg(process->pid()));
        return syscall.open(QIODevice::ReadOnly) && syscall.readAll().startsWith("0 0x0 ");
    }

    QByteArray m_sinceKey;
    bool m_exited = false;
};

// A menu's pages as kept in its file: each page a line "## <keys typed>" and then its rows.
struct Page
{
    QByteArray keys;
    QStringList rows;
};

QString screensPath(const char *menu)
{
    return QDir(kScreensFolder).filePath(QString::fromLatin1(menu) + QStringLiteral(".txt"));
}

std::vector<Page> readPages(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    std::vector<Page> pages;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("## ")) {
            pages.push_back({QByteArray::fromPercentEncoding(line.mid(3)), {}});
        } else if (!pages.empty() && pages.back().rows.size() < kRows) {
            // Each row is kept between bars so that trailing blanks stay visible in the file; a
            // doubled line's size follows the closing bar.
            const qsizetype closing = line.lastIndexOf('|');
            QString row = QString::fromUtf8(line.mid(1, closing - 1));
            while (row.endsWith(QLatin1Char(' ')))
                row.chop(1);
            if (const QString size = QString::fromUtf8(line.mid(closing + 1)).trimmed(); !size.isEmpty())
                row += QLatin1Char('\t') + size;
            pages.back().rows.push_back(row);
        }
    }
    return pages;
}

QByteArray printable(const QByteArray &keys)
{
    return keys.toPercentEncoding("*<>");
}

void writePages(const QString &path, const std::vector<Page> &pages)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    for (const Page &page : pages) {
        file.write("## " + printable(page.keys) + "\n");
        for (const QString &row : page.rows) {
            const QStringList parts = row.split(QLatin1Char('\t'));
            file.write("|" + parts.front().leftJustified(kColumns).toUtf8() + "|");
            if (parts.size() > 1)
                file.write(" " + parts.back().toUtf8());
            file.write("\n");
        }
    }
}

struct MenuCase
{
    const char *name;
    // The keys of each page in turn, from the main menu back to it.
    std::vector<QByteArray> keys;
    // 132 lets vttest switch to 132 columns and run its pages at both widths.
    int maxColumns = 80;
};

class Vttest : public testing::TestWithParam<MenuCase>
{
protected:
    void SetUp() override
    {
        m_program = vttestProgram();
        if (m_program.isEmpty())
            GTEST_SKIP() << "vttest is not installed";
        if (const QByteArray version = versionOf(m_program); version != kVersion)
            GTEST_SKIP() << "the screens were taken with " << kVersion.constData() << ", not " << version.constData();
    }

    QString m_program;
};

TEST_P(Vttest, ShowsThePagesXtermShows)
{
    const MenuCase &menu = GetParam();
    const QString path = screensPath(menu.name);
    // Taking the screens again (after a change of vttest) means checking each one by eye.
    const bool taking = qEnvironmentVariableIsSet("MIRELO_VTTEST_TAKE_SCREENS");
    const std::vector<Page> want = taking ? std::vector<Page>() : readPages(path);
    if (!taking) {
        ASSERT_EQ(want.size(), menu.keys.size()) << "a page for every key in " << path.toStdString();
    }

    VttestRun run(m_program, menu.maxColumns);
    ASSERT_TRUE(run.process);
    ASSERT_TRUE(run.waitForPage([] { return true; }, eventLimit)) << "no menu";

    std::vector<Page> seen;
    for (size_t index = 0; index < menu.keys.size(); ++index) {
        const QByteArray &keys = menu.keys[index];
        run.type(keys);
        if (taking) {
            const bool paged = run.waitForPage([] { return true; }, eventLimit);
            // A moment for output still on its way; the pages taken are checked by eye anyway.
            QTest::qWait(300);
            seen.push_back({keys, run.screen()});
            writePages(path, seen);
            ASSERT_TRUE(paged) << "no page after key " << seen.size();
            continue;
        }
        SCOPED_TRACE("page " + std::to_string(index + 1) + " after " + printable(keys).toStdString());
        ASSERT_EQ(keys, want[index].keys);
        // A wrong page shows for the whole limit: vttest has nothing more to draw.
        const bool shown = run.waitForPage([&] { return run.screen() == want[index].rows; }, eventLimit);
        EXPECT_TRUE(shown);
        if (!shown) {
            EXPECT_EQ(run.screen().join(QLatin1Char('\n')).toStdString(), want[index].rows.join(QLatin1Char('\n')).toStdString());
            return;
        }
    }
}

std::vector<QByteArray> returns(int count)
{
    return std::vector<QByteArray>(static_cast<size_t>(count), "\r");
}

std::vector<QByteArray> operator+(std::vector<QByteArray> keys, const std::vector<QByteArray> &more)
{
    keys.insert(keys.end(), more.begin(), more.end());
    return keys;
}

INSTANTIATE_TEST_SUITE_P(
    Menus, Vttest,
    testing::Values(MenuCase{"cursor_movements", std::vector<QByteArray>{"1\r"} + returns(6)},
                    MenuCase{"screen_features", std::vector<QByteArray>{"2\r"} + returns(15)},
                    MenuCase{"character_sets", {"3\r", "8\r", "\r", "0\r"}},
                    MenuCase{"terminal_reports", {"6\r", "2\r", "\r", "\r", "\r", "3\r", "\r", "4\r", "\r", "5\r", "\r", "6\r", "\r", "7\r", "\r", "0\r"}},
                    MenuCase{"insert_delete", std::vector<QByteArray>{"8\r"} + returns(14)},
                    MenuCase{"cursor_movements_132", std::vector<QByteArray>{"1\r"} + returns(6), 132},
                    MenuCase{"screen_features_132", std::vector<QByteArray>{"2\r"} + returns(15), 132},
                    MenuCase{"double_sized", std::vector<QByteArray>{"4\r"} + returns(6), 132}),
    [](const testing::TestParamInfo<MenuCase> &info) { return std::string(info.param.name); });

} // namespace
