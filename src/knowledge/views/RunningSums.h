// A row of heights and the sums of those before each, kept as a Fenwick tree: one height changes and
// a place is found in the row, both in steps of the row's logarithm. A page of a hundred thousand
// blocks lays out one of them at a time, and each one moves the tops of all the blocks below it.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <utility>
#include <vector>

class RunningSums
{
public:
    // All the heights at once, in one pass; none may be negative.
    void assign(std::vector<int> values)
    {
        m_values = std::move(values);
        m_tree.assign(m_values.size() + 1, 0);
        for (size_t i = 1; i < m_tree.size(); ++i) {
            m_tree[i] += m_values[i - 1];
            if (const size_t up = i + (i & -i); up < m_tree.size())
                m_tree[up] += m_tree[i];
        }
        m_total = 0;
        for (const int value : m_values)
            m_total += value;
    }

    int size() const { return int(m_values.size()); }
    int value(int index) const { return m_values[size_t(index)]; }
    int total() const { return m_total; }

    void set(int index, int value)
    {
        const int change = value - m_values[size_t(index)];
        if (change == 0)
            return;
        m_values[size_t(index)] = value;
        m_total += change;
        for (size_t i = size_t(index) + 1; i < m_tree.size(); i += i & -i)
            m_tree[i] += change;
    }

    // The sum of the heights before `index`.
    int before(int index) const
    {
        int sum = 0;
        for (size_t i = size_t(index); i > 0; i -= i & -i)
            sum += m_tree[i];
        return sum;
    }

    // The last index whose sum before it is at most `sum`; 0 for a sum above none, -1 in an empty row.
    int find(int sum) const
    {
        if (m_values.empty())
            return -1;
        size_t at = 0;
        for (size_t step = std::bit_floor(m_values.size()); step > 0; step >>= 1) {
            if (at + step < m_tree.size() && m_tree[at + step] <= sum) {
                at += step;
                sum -= m_tree[at];
            }
        }
        return int(std::min(at, m_values.size() - 1));
    }

private:
    std::vector<int> m_values;
    // 1-based: entry i sums the (i & -i) heights that end at i.
    std::vector<int> m_tree;
    int m_total = 0;
};
