// The page that brings repositories into the workspace: link the code hosts that hold them, or add Git
// repositories from this computer. While a folder import runs it shows only the import's card; after an
// addition it shows the outcome's card above smaller versions of the two ways in. The page keeps no state
// of its own: it is drawn again from the two stores whenever they change.
#pragma once

#include "ui/PageHeading.h"

#include "mirelo/v1/connections.pb.h"

#include <QList>
#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <optional>

class AppStore;
class ConnectionsStore;
class FolderImportCard;
class QPropertyAnimation;
class QScrollArea;
class QVBoxLayout;

class AddRepositoriesView : public QWidget, public HeadedPage
{
    Q_OBJECT
public:
    // `providers` are offered for linking, one button each, in this order.
    AddRepositoriesView(AppStore &store, ConnectionsStore &connections, QList<mirelo::v1::Provider> providers,
                        QWidget *parent = nullptr);

    PageHeading *pageHeading() override;

private:
    void rebuild();
    void buildSections(bool compact);
    QWidget *providerButton(mirelo::v1::Provider provider, bool compact);
    QWidget *banner() const;
    void scrollToAddition(QWidget *card);
    void followOpeningRow();

    AppStore &m_store;
    ConnectionsStore &m_connections;
    QList<mirelo::v1::Provider> m_providers;
    PageHeading m_heading;
    QVBoxLayout *m_column;
    QScrollArea *m_scroll;
    FolderImportCard *m_importCard = nullptr;
    // What the scroll reactions last saw, so only a later change moves the view.
    std::optional<QUuid> m_additionID;
    std::optional<QUrl> m_openingFolder;
    // The glide towards the row being opened; the outcome stops it, or it would carry the view past the card.
    QPointer<QPropertyAnimation> m_glide;
};
