// The pictures the interface names: line symbols by their symbol name ("checkmark", "doc"...) and
// the logos of providers and agents by their image name ("provider-github", "agent-claude").
// All come from one bundled SVG set; this is the only way views reach it.
#pragma once

#include <QString>

class QColor;
class QPainter;
class QRectF;

bool hasSymbol(const QString &name);

// Draws the symbol `name` tinted in `color`, fitted into `rect` with its aspect kept; an unknown
// name draws "questionmark".
void paintSymbol(QPainter &painter, const QString &name, const QRectF &rect, const QColor &color);

// Draws a logo in its own colours, fitted into `rect` with its aspect kept, in its dark-ground picture
// ("<name>-dark") under the dark scheme when the set has one; false when the set has no such image.
bool paintImage(QPainter &painter, const QString &name, const QRectF &rect);

// Draws the application's bundled logo in its own colours, fitted into `rect` with its aspect kept.
void paintLogo(QPainter &painter, const QRectF &rect);
