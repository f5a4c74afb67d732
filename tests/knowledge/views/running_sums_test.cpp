// The running sums under a page's tops: each sum and each place found agree with the plain sums of
// the heights, zero heights and changes included.
#include "knowledge/views/RunningSums.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// The sum before each index, and the place of `sum` found by walking them.
int plainBefore(const std::vector<int> &values, int index)
{
    int sum = 0;
    for (int i = 0; i < index; ++i)
        sum += values[size_t(i)];
    return sum;
}

int plainFind(const std::vector<int> &values, int sum)
{
    int found = 0;
    for (int i = 0; i < int(values.size()); ++i) {
        if (plainBefore(values, i) <= sum)
            found = i;
    }
    return found;
}

void expectAgrees(const RunningSums &sums, const std::vector<int> &values)
{
    ASSERT_EQ(sums.size(), int(values.size()));
    EXPECT_EQ(sums.total(), plainBefore(values, int(values.size())));
    for (int i = 0; i <= int(values.size()); ++i)
        EXPECT_EQ(sums.before(i), plainBefore(values, i)) << "before " << i;
    for (int sum = -3; sum <= sums.total() + 3; ++sum)
        EXPECT_EQ(sums.find(sum), plainFind(values, sum)) << "find " << sum;
}

} // namespace

TEST(RunningSums, SumsAndPlacesFollowEveryChange)
{
    // Zero heights stand at the top of the next one: a place among them finds the last.
    std::vector<int> values{0, 5, 0, 0, 3, 12, 1, 0, 7, 4, 0};
    RunningSums sums;
    sums.assign(values);
    expectAgrees(sums, values);
    for (const auto &[index, value] : std::vector<std::pair<int, int>>{{0, 9}, {5, 0}, {10, 6}, {3, 2}, {7, 0}, {0, 0}}) {
        SCOPED_TRACE(index);
        values[size_t(index)] = value;
        sums.set(index, value);
        expectAgrees(sums, values);
    }
}

TEST(RunningSums, AnEmptyRowFindsNoPlace)
{
    RunningSums sums;
    sums.assign({});
    EXPECT_EQ(sums.total(), 0);
    EXPECT_EQ(sums.find(0), -1);
    sums.assign({4});
    EXPECT_EQ(sums.find(-1), 0);
    EXPECT_EQ(sums.find(100), 0);
}
