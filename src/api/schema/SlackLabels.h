// The words by which the client keeps and shows a Slack destination's kind.
#pragma once

#include "mirelo/v1/slack.pb.h"

#include <QString>

namespace SlackLabels {

// "thread", "channel" or "person"; anything unnamed is kept as a channel.
QString destinationKind(mirelo::v1::SlackDestinationKind kind);

} // namespace SlackLabels
