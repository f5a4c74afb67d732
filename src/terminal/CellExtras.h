#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

// What few cells carry besides their glyph and colours: an underline colour and a hyperlink. Each
// different pair is kept once and named from the cells by a 16-bit number, 0 for neither, so a
// cell stays 16 bytes and a blank one all zero bytes. Numbers that no cell uses any more are taken
// back when the table fills up, so a long session of linked output never runs it out.
class CellExtras
{
public:
    struct Entry
    {
        uint32_t underlineColor = 0; // a CellColor; Default for the text's own colour
        uint32_t link = 0;           // a link number; 0 for none
        bool operator==(const Entry &) const = default;
    };

    struct Link
    {
        QByteArray uri;
        QByteArray id; // empty: a link of its own, not joined to others
    };

    // Which entries and links are still in use, filled in by the owner of the cells.
    struct InUse
    {
        std::vector<char> entries;
        std::vector<char> links;
        void markEntry(uint16_t number)
        {
            if (number < entries.size())
                entries[number] = 1;
        }
        void markLink(uint32_t number)
        {
            if (number < links.size())
                links[number] = 1;
        }
    };

    // As common terminals bound addresses; longer ones make no link.
    static constexpr qsizetype kMaxUriLength = 2083;
    static constexpr qsizetype kMaxIdLength = 256;
    static constexpr size_t kMaxEntries = 0xffff; // numbers 1 to 65535
    static constexpr size_t kMaxLinks = 0xffff;
    static constexpr size_t kMaxLinkBytes = 16 * 1024 * 1024;

    // Called when the table is full: marks everything the cells and the pens still use.
    std::function<void(InUse &)> markInUse = [](InUse &) {};

    // The number of `entry`: 0 for the empty entry, and 0 when the table has no room even after
    // taking back unused numbers (the cell then shows neither).
    uint16_t intern(Entry entry);
    const Entry &entry(uint16_t number) const
    {
        static const Entry none;
        return number < m_entries.size() ? m_entries[number] : none;
    }

    // A new link number for `uri`; with an id, the same number for the same id and address.
    // 0 when the address is empty, too long or not printable ASCII, or no room is left.
    uint32_t addLink(QByteArrayView uri, QByteArrayView id);
    const Link *link(uint32_t number) const;

    size_t entryCount() const { return m_entryMap.size(); }
    size_t linkCount() const { return m_linkCount; }
    size_t linkBytes() const { return m_linkBytes; }

private:
    struct EntryHash
    {
        size_t operator()(const Entry &entry) const
        {
            return std::hash<uint64_t>()(uint64_t(entry.underlineColor) << 32 | entry.link);
        }
    };

    // Takes back the numbers nothing uses; `pinned` is a link about to be used.
    void collect(uint32_t pinned);
    void collectWhenDue(uint32_t pinned);
    static QByteArray linkKey(QByteArrayView uri, QByteArrayView id);

    std::vector<Entry> m_entries{Entry{}}; // number 0 is the empty entry
    std::vector<uint16_t> m_freeEntries;
    std::unordered_map<Entry, uint16_t, EntryHash> m_entryMap;

    std::vector<std::optional<Link>> m_links{std::nullopt}; // number 0 is no link
    std::vector<uint32_t> m_freeLinks;
    QHash<QByteArray, uint32_t> m_linksById;
    size_t m_linkCount = 0;
    size_t m_linkBytes = 0;
    size_t m_missesBeforeCollect = 0;
};
