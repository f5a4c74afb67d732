// The small pieces that the connection pages and the connect steps share: text in a theme role,
// the workspace's name with a fallback, the rounded card, and the state chips.
#pragma once

#include "mirelo/v1/connections.pb.h"
#include "ui/ScrollingColumn.h"
#include "ui/Theming.h"

#include <QWidget>

#include <optional>

class AccountStore;
class Chip;

namespace ConnectionWidgets {

// Plain text (outside text never turns into markup) in the interface font.
ThemedLabel *text(const QString &text, qreal size, ChromeRole colour = &ChromeColors<QColor>::ink, bool wraps = true,
                  QFont::Weight weight = QFont::Normal);
ThemedLabel *title(const QString &text, qreal size);

// The signed-in account's workspace name, or `fallback` when signed out or the workspace has none.
QString workspaceName(const AccountStore &account, const QString &fallback);
// The signed-in account's workspace, none when signed out or without one.
std::optional<QString> workspaceID(const AccountStore &account);

// "Connected", "Action required", "Not available on this Mirelo server"... as a chip in its style.
Chip *chip(const QString &text, ChipStyle ChipStyles<QColor>::*style, QWidget *parent = nullptr);

// Removes and deletes everything in `layout`, nested layouts included.
void clear(class QLayout *layout);

} // namespace ConnectionWidgets

// Content on the surface colour in a rounded rectangle with a hairline inside its edge.
class ConnectionCard : public QWidget
{
    Q_OBJECT
public:
    ConnectionCard(qreal radius, const QMargins &insets, QWidget *parent = nullptr);
    class QVBoxLayout *column() const { return m_column; }
    // A bar in the accent colour over the leading edge, for a notice that asks for action.
    void setAccentBar(bool shown);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    class QVBoxLayout *m_column;
    qreal m_radius;
    bool m_accentBar = false;
};

