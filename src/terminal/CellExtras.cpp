/*
 * Gives out small numbers for colour-and-link pairs and for hyperlinks, and takes them back by a
 * mark-and-sweep pass. Both intern() and addLink() reuse a freed number first, grow their table
 * otherwise, and return 0 when neither is possible. When a table is full they go through
 * collectWhenDue(), whose countdown they share. The sweep relies on markInUse to report what is
 * still referenced.
 */
#include "terminal/CellExtras.h"

#include <algorithm>

namespace {

// Bytes from 0x80 up fail whether char is signed or not. Empty text passes.
bool isPrintableAscii(QByteArrayView text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}

} // namespace

QByteArray CellExtras::linkKey(QByteArrayView uri, QByteArrayView id)
{
    // An id holds no ';' (it ends the parameters), so it cannot run into the address.
    return id.toByteArray() + ';' + uri.toByteArray();
}

uint16_t CellExtras::intern(Entry entry)
{
    if (entry == Entry{})
        return 0;
    if (const auto found = m_entryMap.find(entry); found != m_entryMap.end())
        return found->second;
    // The new entry is not stored yet, so its link is pinned; otherwise the sweep could free the
    // link it is about to name.
    if (m_freeEntries.empty() && m_entries.size() > kMaxEntries)
        collectWhenDue(entry.link);
    uint16_t number = 0;
    if (!m_freeEntries.empty()) {
        number = m_freeEntries.back();
        m_freeEntries.pop_back();
        m_entries[number] = entry;
    } else if (m_entries.size() <= kMaxEntries) {
        // Slot 0 counts towards the size, so the last number given is 65535, which still fits 16
        // bits.
        number = static_cast<uint16_t>(m_entries.size());
        m_entries.push_back(entry);
    } else {
        return 0;
    }
    m_entryMap.emplace(entry, number);
    return number;
}

uint32_t CellExtras::addLink(QByteArrayView uri, QByteArrayView id)
{
    if (uri.isEmpty() || uri.size() > kMaxUriLength || !isPrintableAscii(uri))
        return 0;
    // A bad id costs only the grouping: the link is still made, as one of its own.
    if (id.size() > kMaxIdLength || !isPrintableAscii(id))
        id = {};
    if (!id.isEmpty()) {
        if (const auto found = m_linksById.constFind(linkKey(uri, id)); found != m_linksById.cend())
            return *found;
    }
    const size_t bytes = static_cast<size_t>(uri.size() + id.size());
    auto full = [&] {
        return m_linkCount >= kMaxLinks || m_linkBytes + bytes > kMaxLinkBytes;
    };
    if (full())
        collectWhenDue(0);
    // Asked again because the sweep may have been put off or freed too little.
    if (full())
        return 0;
    uint32_t number = 0;
    if (!m_freeLinks.empty()) {
        number = m_freeLinks.back();
        m_freeLinks.pop_back();
    } else {
        number = static_cast<uint32_t>(m_links.size());
        m_links.emplace_back();
    }
    m_links[number] = Link{uri.toByteArray(), id.toByteArray()};
    if (!id.isEmpty())
        m_linksById.insert(linkKey(uri, id), number);
    ++m_linkCount;
    m_linkBytes += bytes;
    return number;
}

// The pointer goes into m_links, so use it before the next intern() or addLink(), which may sweep
// or move the table.
const CellExtras::Link *CellExtras::link(uint32_t number) const
{
    if (number >= m_links.size() || !m_links[number])
        return nullptr;
    return &*m_links[number];
}

void CellExtras::collectWhenDue(uint32_t pinned)
{
    // A table full of numbers still in use would otherwise be swept again for every new one.
    if (m_missesBeforeCollect > 0) {
        --m_missesBeforeCollect;
        return;
    }
    const size_t freeBefore = m_freeEntries.size() + m_freeLinks.size();
    collect(pinned);
    const size_t freed = m_freeEntries.size() + m_freeLinks.size() - freeBefore;
    // A sweep that frees fewer than 4095 numbers makes the next 4095 calls return without
    // sweeping.
    if (freed < kMaxEntries / 16)
        m_missesBeforeCollect = kMaxEntries / 16;
}

void CellExtras::collect(uint32_t pinned)
{
    InUse inUse{std::vector<char>(m_entries.size(), 0), std::vector<char>(m_links.size(), 0)};
    markInUse(inUse);
    inUse.markLink(pinned);

    // Rebuilt from scratch, since numbers already free are unmarked and get added again below.
    m_freeEntries.clear();
    for (size_t number = 1; number < m_entries.size(); ++number) {
        if (inUse.entries[number]) {
            // Entries go before links because a link may be in use only through an entry that is.
            inUse.markLink(m_entries[number].link);
            continue;
        }
        if (const auto found = m_entryMap.find(m_entries[number]);
            found != m_entryMap.end() && found->second == number)
            m_entryMap.erase(found);
        m_entries[number] = Entry{};
        m_freeEntries.push_back(static_cast<uint16_t>(number));
    }

    for (size_t number = 1; number < m_links.size(); ++number) {
        std::optional<Link> &link = m_links[number];
        if (!link || inUse.links[number])
            continue;
        // The key is built from the link's own strings, so this must come before the reset.
        if (!link->id.isEmpty())
            m_linksById.remove(linkKey(link->uri, link->id));
        m_linkBytes -= static_cast<size_t>(link->uri.size() + link->id.size());
        --m_linkCount;
        link.reset();
        m_freeLinks.push_back(static_cast<uint32_t>(number));
    }
}
