/*
 * Patches single tables of a font held in memory, leaving its size and layout as they are. Each
 * public function walks the table directory through forEachTable with a visitor that picks its
 * tables by tag and edits a copy of the bytes. A visitor that returns false stops the walk, and
 * the function then answers nullopt; a font without the wanted table comes back unchanged.
 */
#include "ui/FontTables.h"

#include <QtEndian>

#include <functional>

namespace {

constexpr qsizetype kDirectoryStart = 12;
constexpr qsizetype kRecordSize = 16;

struct TableRecord
{
    qsizetype recordOffset;
    QByteArray tag;
    qsizetype offset;
    qsizetype length;
};

bool fits(const QByteArray &font, qsizetype offset, qsizetype size)
{
    // Subtracts instead of adding offset and size, so the check itself cannot overflow; a size of
    // 0 at the very end still fits.
    return offset >= 0 && size >= 0 && offset <= font.size() && size <= font.size() - offset;
}

// Calls `visit` for every table record; false when the directory does not fit in the file.
bool forEachTable(const QByteArray &font, const std::function<bool(const TableRecord &)> &visit)
{
    if (!fits(font, 0, kDirectoryStart))
        return false;
    const auto *bytes = reinterpret_cast<const uchar *>(font.constData());
    const qsizetype count = qFromBigEndian<quint16>(bytes + 4);
    // The count is a 16-bit field, so a font with 10 tables needs 12 + 10 * 16 = 172 bytes here.
    // Only the directory is checked; a visitor must check the table's own range before it touches
    // it.
    if (!fits(font, kDirectoryStart, count * kRecordSize))
        return false;
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype at = kDirectoryStart + i * kRecordSize;
        const TableRecord record{at, font.mid(at, 4), qsizetype(qFromBigEndian<quint32>(bytes + at + 8)),
                                 qsizetype(qFromBigEndian<quint32>(bytes + at + 12))};
        if (!visit(record))
            return false;
    }
    return true;
}

struct FieldWrite
{
    // Counted from the start of the table, not of the file.
    qsizetype offset;
    qint16 value;
};

bool writeFields(QByteArray &font, const TableRecord &table, std::initializer_list<FieldWrite> fields)
{
    // All fields are checked before the first is written, so a table that fails keeps its old
    // values.
    for (const FieldWrite &field : fields) {
        if (!fits(font, table.offset + field.offset, 2))
            return false;
    }
    auto *bytes = reinterpret_cast<uchar *>(font.data());
    for (const FieldWrite &field : fields)
        qToBigEndian<qint16>(field.value, bytes + table.offset + field.offset);
    return true;
}

} // namespace

std::optional<QByteArray> rewriteMetrics(QByteArray font, int ascender, int descender)
{
    // The fields are 16 bits wide, so both values must fit a signed 16-bit number.
    const auto a = qint16(ascender);
    const auto d = qint16(descender);
    // Checked on the unchanged copy first, so a refused file is never half rewritten.
    QByteArray rewritten = font;
    const bool ok = forEachTable(font, [&](const TableRecord &table) {
        if (table.tag == "hhea")
            return writeFields(rewritten, table, {{4, a}, {6, qint16(-d)}, {8, 0}});
        // The typographic descent is negative below the baseline, while the Windows descent at 76
        // is a positive distance: 950 and 250 give 950, -250, 0, 950 and 250.
        if (table.tag == "OS/2")
            return writeFields(rewritten, table, {{68, a}, {70, qint16(-d)}, {72, 0}, {74, a}, {76, d}});
        return true;
    });
    if (!ok)
        return std::nullopt;
    return rewritten;
}

// Changes just the last letter of the tag in the directory, GSUB to GSUA; the table's data and all
// offsets stay in place.
std::optional<QByteArray> withoutSubstitutions(QByteArray font)
{
    const bool ok = forEachTable(font, [&](const TableRecord &table) {
        if (table.tag != "GSUB")
            return true;
        if (!fits(font, table.offset, table.length))
            return false;
        // A tag that sorts where GSUB did keeps the directory ordered; nothing asks for it.
        font[table.recordOffset + 3] = 'A';
        return true;
    });
    if (!ok)
        return std::nullopt;
    return font;
}

std::optional<QByteArray> withFamilyRenamed(QByteArray font, const QByteArray &from, const QByteArray &to)
{
    // Equal lengths keep the table's size, and with it the string offsets and the directory, valid
    // after the replacement.
    if (from.size() != to.size() || from.isEmpty())
        return std::nullopt;
    QByteArray wideFrom;
    QByteArray wideTo;
    for (qsizetype i = 0; i < from.size(); ++i) {
        // A zero byte before each character makes UTF-16BE of an ASCII name: "Ab" becomes 00 41 00
        // 62.
        wideFrom.append('\0').append(from[i]);
        wideTo.append('\0').append(to[i]);
    }
    const bool ok = forEachTable(font, [&](const TableRecord &table) {
        if (table.tag != "name")
            return true;
        if (!fits(font, table.offset, table.length))
            return false;
        // Names are stored as 8-bit text (Macintosh records) or UTF-16BE (Windows records).
        QByteArray names = font.mid(table.offset, table.length);
        names.replace(wideFrom, wideTo).replace(from, to);
        font.replace(table.offset, table.length, names);
        return true;
    });
    if (!ok)
        return std::nullopt;
    return font;
}
