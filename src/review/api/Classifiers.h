// The review service's two classifiers as plain calls, for the agents' streams and activity feeds, which take a
// call rather than the service.
#pragma once

#include "review/api/ReviewAPI.h"

#include <functional>
#include <utility>

inline std::function<ReviewAPI::Result<mirelo::v1::ClassifyChangesResponse>(mirelo::v1::ClassifyChangesRequest)>
changeClassifier(ReviewAPI api)
{
    return [api](mirelo::v1::ClassifyChangesRequest request) { return api.classifyChanges(std::move(request)); };
}

inline std::function<ReviewAPI::Result<mirelo::v1::ClassifyAgentActivityResponse>(mirelo::v1::ClassifyAgentActivityRequest)>
activityClassifier(ReviewAPI api)
{
    return [api](mirelo::v1::ClassifyAgentActivityRequest request) {
        return api.classifyAgentActivity(std::move(request));
    };
}
