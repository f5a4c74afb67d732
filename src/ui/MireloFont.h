#pragma once

#include <QFont>

// The one place where the application chooses its typefaces. Interface text is Inter and code is
// JetBrains Mono, both bundled, so the look does not depend on what the machine has installed.
//
// Sizes are in logical pixels, the unit every view lays out in. Qt's font engines load whole pixel
// sizes only, so a fractional size (12.5, 10.5, 6.5...) is rounded, halves up, to the next whole
// pixel; `withSize` is the only place that decides, so every view rounds alike. Lengths other than
// font sizes stay fractional and are painted with QRectF.
namespace MireloFont {

QFont withSize(QFont font, qreal pixels);

// Interface text: Inter, or the system's interface font when Inter cannot be loaded.
QFont ui(qreal size, QFont::Weight weight = QFont::Normal);
bool hasInter();

const QFont &regular12();
const QFont &regular13();
const QFont &medium11();
const QFont &semibold11();
const QFont &semibold13();
const QFont &semibold14();
const QFont &semibold15();
const QFont &semibold20();
const QFont &semibold22();

// The extra spacing between lines that sets interface text of `size` in lines of `lineHeight`.
qreal lineSpacing(qreal size, qreal lineHeight);
qreal lineSpacing13();
qreal lineSpacing14();

// Monospaced text: the bundled mono face with taller, gap-free line metrics and no ligatures;
// the system's fixed font when the bundled one cannot be loaded. Light weights give regular and
// heavy ones regular too: the face is bundled in 400, 500, 600 and 700. Safe from any thread.
QFont mono(qreal size, QFont::Weight weight = QFont::Normal);
bool hasBundledMono();
int monoWeightNumber(QFont::Weight weight);
// How many distinct monospaced fonts have been made: each size and weight number once.
int monoCacheSize();

// The sign-in page's display face: a serif, medium, at 26 pixels.
QFont brand();

enum class TerminalFace { Regular, Bold, Italic, BoldItalic };

// The terminal's font at 16 logical pixels: the monospace face the user configured for the desktop
// when it really is fixed-pitch, DejaVu Sans Mono otherwise. Never fails.
QFont terminal(TerminalFace face);

} // namespace MireloFont
