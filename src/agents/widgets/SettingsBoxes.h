// The boxes and text pieces that the agents settings page and its sheets share.
#pragma once

#include "agents/AgentKind.h"
#include "ui/Theming.h"

#include <functional>

#include <QIcon>
#include <QStringList>
#include <QWidget>

class QFont;

// A rounded rectangle filled with one theme colour and outlined inside by a 1-point line in another;
// its layout holds what it shows. The colours are read at each paint, so a theme change redraws it.
class RoleBox : public QWidget
{
    Q_OBJECT
public:
    RoleBox(qreal radius, ChromeRole fill, ChromeRole border, QWidget *parent = nullptr);
    void setLook(ChromeRole fill, std::function<QColor()> border);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_radius;
    ChromeRole m_fill;
    std::function<QColor()> m_border;
};

// "A", "A and B", "A, B and C": the pieces are HTML already.
QString joinedPieces(const QStringList &pieces);
// `text` in the monospaced font at 12 points, as HTML; for command names and other fixed code.
QString monoPiece(const QString &text);
// A fixed sentence of the views whose spans in backticks show as code, as HTML.
QString inlineCode(const QString &sentence);

// A label for HTML that the views built from their own sentences and escaped pieces.
ThemedLabel *richLabel(const QString &html, const QFont &font, ChromeRole colour, QWidget *parent = nullptr);


// The agent's mark at 16 points, for the entries of a drop-down list.
QIcon agentMarkIcon(AgentKind kind);
