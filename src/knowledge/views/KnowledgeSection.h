// The sidebar's knowledge area: a row for each cloud knowledge connection of the workspace and each
// vault folder of this computer, each followed by the pages pinned from it; and the upkeep that drops
// the pins of sources that went and moves the selection off a source that is gone.
#pragma once

#include "knowledge/views/KnowledgeViewParts.h"

#include <QList>
#include <QObject>
#include <QWidget>

class QVBoxLayout;
struct KnowledgePin;

class KnowledgeSection : public QWidget
{
    Q_OBJECT
public:
    explicit KnowledgeSection(KnowledgeStores stores, QWidget *parent = nullptr);

private:
    void rebuild();
    QWidget *pinList(const QList<KnowledgePin> &pins);
    QWidget *pinRow(const KnowledgePin &pin);

    KnowledgeStores m_stores;
    QVBoxLayout *m_rows;
};

// Keeps pins and the selection in step with the sources that exist, from its making on.
class KnowledgePinsUpkeep : public QObject
{
    Q_OBJECT
public:
    explicit KnowledgePinsUpkeep(KnowledgeStores stores, QObject *parent = nullptr);

    void react();

private:
    KnowledgeStores m_stores;
};
