// Edits of an OpenType file's bytes before the font is loaded. Every offset is checked against the
// file's size first: a file whose table directory or edited fields lie outside it is refused whole.
#pragma once

#include <QByteArray>

#include <optional>

// Sets the vertical metrics so that a line is exactly ascender + descender units high with no
// gap: hhea ascender, descender and line gap; OS/2 typographic ascender, descender and line gap
// and the Windows ascent and descent. A missing table is skipped; checksums are not recomputed.
std::optional<QByteArray> rewriteMetrics(QByteArray font, int ascender, int descender);

// Hides the glyph-substitution table, so that no ligature or contextual alternate is applied:
// code shows the characters typed, "->" as two glyphs.
std::optional<QByteArray> withoutSubstitutions(QByteArray font);

// Renames the family in the naming table, in place: `to` must be as long as `from`. Lets a
// bundled face live beside an installed copy of the same family without either hiding the other.
std::optional<QByteArray> withFamilyRenamed(QByteArray font, const QByteArray &from, const QByteArray &to);
