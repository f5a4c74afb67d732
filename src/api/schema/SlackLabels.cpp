/*
 * Gives a Slack destination kind its lower-case word; channels have no case of their own and share
 * the default branch with every other value.
 */
#include "api/schema/SlackLabels.h"

using namespace mirelo::v1;

namespace SlackLabels {

QString destinationKind(SlackDestinationKind kind)
{
    switch (kind) {
    case SLACK_DESTINATION_KIND_THREAD: return QStringLiteral("thread");
    case SLACK_DESTINATION_KIND_PERSON: return QStringLiteral("person");
    default: return QStringLiteral("channel");
    }
}

} // namespace SlackLabels
