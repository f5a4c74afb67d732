#pragma once

#include <QString>
#include <QUuid>

// A fresh identifier for a session, a request or a message, in the form the agents use.
inline QString newIdentifier()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}
