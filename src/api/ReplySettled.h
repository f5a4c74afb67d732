#pragma once

#include <QCoro/QCoroTask>

class QNetworkReply;

// Waits until `reply` finishes, or until it is destroyed with its session (the store that owns the
// session went away). True when it finished; QCoro alone would never resume after the destruction.
QCoro::Task<bool> replySettled(QNetworkReply *reply);
