// Feeds the terminal emulator whatever a program could print, between the resizes, selections,
// copies and scrolling a user could do, and checks after every step that the screen is whole.
//
// The input is read as a small program, front to back, so seeds can be written by hand: each step
// is one byte that names it, then its arguments. Bytes to print are a length byte and the bytes.
#include "FuzzCheck.h"
#include "terminal/TerminalEmulator.h"

namespace {

// Small enough that a few inputs reach it and lines start to be dropped.
constexpr uint64_t kScrollbackLimit = 64 * 1024;

// A cursor over the input, which it does not own. Reading a number past the end gives zeros
// instead of failing, so a step cut short still runs with valid arguments.
class Program
{
public:
    Program(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    bool atEnd() const { return m_at >= m_size; }
    uint8_t byte() { return atEnd() ? 0 : m_data[m_at++]; }
    bool flag() { return byte() & 1; }
    uint16_t word()
    {
        // The low byte comes first: 0x2C then 0x01 is 300. The two reads stand in separate
        // statements so that their order is fixed.
        const uint16_t low = byte();
        return static_cast<uint16_t>(low | (byte() << 8));
    }
    // Both ends are included, and low must not exceed high. From -5 to 300 there are 306 values,
    // so a word of 306 wraps to 0 and gives -5. At the end of the input the answer is low.
    int inRange(int low, int high) { return low + word() % (high - low + 1); }
    QByteArrayView bytes()
    {
        const size_t length = std::min<size_t>(byte(), m_size - std::min(m_at, m_size));
        const QByteArrayView view(reinterpret_cast<const char *>(m_data + m_at), static_cast<qsizetype>(length));
        m_at += length;
        return view;
    }
    // Eight bytes with the highest first, the opposite of word(). Eight bytes of 0xFF give -1, so
    // negative and extreme values are as easy to reach as small ones.
    int64_t anyNumber()
    {
        int64_t value = 0;
        for (int i = 0; i < 8; ++i)
            value = (value << 8) | byte();
        return value;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_at = 0;
};

// The position of a name is its byte in the seeds, so a step added in the middle changes what
// existing seeds do. There are 14 steps and the byte is taken modulo 14: both 1 and 15 are Resize.
// kMaxValue has to name the last step, or those after it are never chosen.
enum class Step : uint8_t {
    Feed,
    Resize,
    Press,
    Drag,
    Release,
    Autoscroll,
    DoubleClick,
    TripleClick,
    SelectAll,
    SetSelection,
    Copy,
    ScrollBy,
    ScrollToBottom,
    Frame,
    kMaxValue = Frame,
};

GridRef anyRef(Program &input, const TerminalEmulator &emulator)
{
    // A cell of the viewport, or anything at all, which the emulator must clamp.
    if (input.flag())
        return emulator.gridReference(input.inRange(-5, 300), input.inRange(-5, 100));
    // Braces evaluate from left to right, so the first eight bytes are always the line. The cast
    // to int keeps the low 32 bits, the last four bytes of the second number.
    return {input.anyNumber(), static_cast<int>(input.anyNumber())};
}

// Applies one press and stores the selection it yields. When the gesture yields none, setSelection
// is not called. Callers move the clock themselves, because the gap between two presses decides
// whether they can count as a multiple click.
void press(TerminalEmulator &emulator, GridRef cell, uint64_t timeNs)
{
    TerminalEmulator::GestureEvent event;
    event.phase = TerminalEmulator::GesturePhase::Press;
    event.cell = cell;
    event.timeNs = timeNs;
    // Half a second in nanoseconds. The Press step moves the clock by twice that, the click steps
    // by a microsecond between presses.
    event.doubleClickNs = 500'000'000;
    if (const auto selection = emulator.applyGesture(event))
        emulator.setSelection(*selection);
}

// No edit leaves half of a wide glyph: every first half is followed by its tail, and every tail
// follows a first half.
void checkWideGlyphs(const TerminalEmulator::Frame &frame)
{
    // Width 2 marks the first half and width 0 the tail. Widths 1, 2, 0, 1 pass. A 2 in the last
    // column fails, and so does a second 0 in a row, since the cell before it is not a 2.
    for (const TerminalEmulator::Row &row : frame.rows) {
        const auto &cells = row.cells;
        for (size_t column = 0; column < cells.size(); ++column) {
            if (cells[column].width == 2)
                require(column + 1 < cells.size() && cells[column + 1].width == 0, "a wide glyph has its tail");
            else if (cells[column].width == 0)
                require(column > 0 && cells[column - 1].width == 2, "a tail follows its wide glyph");
        }
    }
}

// Columns and rows are asked for afresh on each call, so after a resize everything is measured
// against the new size.
void checkWhole(TerminalEmulator &emulator)
{
    const QPoint cursor = emulator.cursorCell();
    require(cursor.x() >= 0 && cursor.x() < emulator.columns(), "cursor column inside the screen");
    require(cursor.y() >= 0 && cursor.y() < emulator.rows(), "cursor row inside the screen");
    require(emulator.scrollbackBytes() <= emulator.scrollbackLimit(), "scrollback within its budget");
    const TerminalEmulator::Frame frame = emulator.frame(false);
    for (const TerminalEmulator::Row &row : frame.rows) {
        require(row.index >= 0 && row.index < emulator.rows(), "frame row inside the screen");
        require(row.cells.size() == emulator.columns(), "every row the screen's width");
    }
    if (frame.cursor) {
        require(frame.cursor->column >= 0 && frame.cursor->column < emulator.columns(), "drawn cursor column");
        require(frame.cursor->row >= 0 && frame.cursor->row < emulator.rows(), "drawn cursor row");
    }
    checkWideGlyphs(frame);
    const auto bar = emulator.scrollbar();
    // The visible part must end within the total: with 100 lines in all and 24 shown, the offset
    // may be at most 76.
    require(bar && bar->offset + bar->length <= bar->total, "scrollbar inside its track");

    const CellExtras &extras = emulator.cellExtras();
    // The three bounds are independent: a few links with long addresses can fill the bytes well
    // before the count of links is reached.
    require(extras.entryCount() <= CellExtras::kMaxEntries, "extras table within its size");
    require(extras.linkCount() <= CellExtras::kMaxLinks, "link table within its size");
    require(extras.linkBytes() <= CellExtras::kMaxLinkBytes, "link table within its bytes");
    // Every link a cell names is still in the table, with a bounded address.
    for (const TerminalEmulator::Row &row : frame.rows) {
        for (const TerminalEmulator::Cell &cell : row.cells) {
            // Link 0 means the cell has none, so there is nothing to look up.
            if (cell.link == 0)
                continue;
            const CellExtras::Link *link = extras.link(cell.link);
            require(link != nullptr, "a shown link is in the table");
            require(!link->uri.isEmpty() && link->uri.size() <= CellExtras::kMaxUriLength, "link address bounded");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Program input(data, size);
    // Every input gets a new emulator, so a failing input replays alone, without those that ran
    // before it.
    TerminalEmulator emulator(80, 24, nullptr, kScrollbackLimit);
    emulator.resize(80, 24, 9, 18);
    // A made-up clock that moves only with presses, so click timing is the same on every machine
    // and every replay.
    uint64_t clockNs = 1'000'000'000;
    while (!input.atEnd()) {
        switch (static_cast<Step>(input.byte() % (static_cast<int>(Step::kMaxValue) + 1))) {
        case Step::Feed:
            emulator.feed(input.bytes());
            break;
        case Step::Resize:
            // Mostly sizes people use; now and then a single cell or a very large screen.
            switch (input.byte() % 8) {
            case 0:
                emulator.resize(1, 1, 9, 18);
                break;
            case 1:
                // Sizes may be zero here. checkWhole still requires a cursor inside the screen
                // afterwards, so the emulator has to keep at least one column and one row.
                emulator.resize(static_cast<uint16_t>(input.inRange(0, 400)), static_cast<uint16_t>(input.inRange(0, 150)),
                                9, 18);
                break;
            default:
                emulator.resize(static_cast<uint16_t>(input.inRange(0, 120)), static_cast<uint16_t>(input.inRange(0, 40)),
                                9, 18);
                break;
            }
            break;
        case Step::Press:
            // A full second passes before the press, longer than the double-click window, so it
            // stands apart from the press before it.
            press(emulator, anyRef(input, emulator), clockNs += 1'000'000'000);
            break;
        case Step::Drag:
        case Step::Release: {
            TerminalEmulator::GestureEvent event;
            // The flag chooses the phase, not the step's own name. Nothing requires an earlier
            // press, so drags and releases also arrive with no gesture under way.
            event.phase = input.flag() ? TerminalEmulator::GesturePhase::Drag : TerminalEmulator::GesturePhase::Release;
            event.cell = anyRef(input, emulator);
            event.pixel = QPointF(input.inRange(-100, 3000), input.inRange(-100, 2000));
            // Matches the cell height of 18 given to every resize: 24 rows make 432 pixels. The
            // pixel above ranges past this on both sides, so drags beyond the edges of the view
            // are covered.
            event.viewHeightPixels = 18u * emulator.rows();
            if (const auto selection = emulator.applyGesture(event))
                emulator.setSelection(*selection);
            break;
        }
        case Step::Autoscroll: {
            TerminalEmulator::GestureEvent event;
            event.phase = TerminalEmulator::GesturePhase::AutoscrollStep;
            event.viewportColumn = input.inRange(-5, 300);
            event.viewportRow = input.inRange(-5, 100);
            if (const auto selection = emulator.applyGesture(event))
                emulator.setSelection(*selection);
            break;
        }
        case Step::DoubleClick:
        case Step::TripleClick: {
            const GridRef cell = anyRef(input, emulator);
            const int clicks = input.flag() ? 2 : 3;
            // The jump of a second separates this group from earlier presses. The presses inside
            // it are 1,000 ns apart, far within the window, and all on the same cell.
            clockNs += 1'000'000'000;
            for (int click = 0; click < clicks; ++click)
                press(emulator, cell, clockNs += 1'000);
            break;
        }
        case Step::SelectAll:
            if (const auto selection = emulator.selectAll())
                emulator.setSelection(*selection);
            break;
        case Step::SetSelection:
            // The two ends are drawn independently, so they may come in reverse order or point at
            // lines that do not exist.
            if (input.flag())
                emulator.setSelection(TerminalSelection{anyRef(input, emulator), anyRef(input, emulator), input.flag()});
            else
                emulator.setSelection(std::nullopt);
            break;
        case Step::Copy: {
            const auto selection = emulator.selection();
            // The flag is read first, so the step uses one byte whether or not there is a
            // selection. Without one, whole is true, which keeps the next line from dereferencing
            // an empty optional.
            const bool whole = input.flag() || !selection;
            static_cast<void>(emulator.copyText(whole ? std::nullopt : std::optional<TerminalSelection>(*selection)));
            break;
        }
        case Step::ScrollBy:
            emulator.scrollBy(input.inRange(-500, 500));
            break;
        case Step::ScrollToBottom:
            emulator.scrollToBottom();
            break;
        case Step::Frame:
            // checkWhole only asks for frame(false), so this step is what reaches the other value
            // of the argument.
            checkWideGlyphs(emulator.frame(input.flag()));
            break;
        }
        checkWhole(emulator);
    }
    return 0;
}
