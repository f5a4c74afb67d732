/*
 * Hashes a page in two steps: the number of its variant case is mixed into the seed, then the
 * payload is hashed with that result. The fields used match those compared by operator==, so equal
 * items get equal hashes.
 */
#include "app/SidebarItem.h"

#include <QHash>

namespace {

// Payload fields in declaration order; cases without payload add nothing.
struct PayloadHash {
    size_t seed;

    // Takes the cases without fields; a new case with fields needs its own overload, or std::visit
    // does not compile.
    template<class Case>
        requires std::is_empty_v<Case>
    size_t operator()(const Case &) const { return seed; }

    size_t operator()(const SidebarItem::Review &item) const { return qHash(item.id, seed); }
    size_t operator()(const SidebarItem::Folder &item) const { return qHash(item.url, seed); }
    size_t operator()(const SidebarItem::Repository &item) const { return qHash(item.key, seed); }
    size_t operator()(const SidebarItem::WorkConnection &item) const { return qHash(item.id, seed); }
    size_t operator()(const SidebarItem::LinearTicket &item) const { return qHash(item.id, seed); }
    size_t operator()(const SidebarItem::WorkSettings &item) const { return qHash(item.connectionID, seed); }
    size_t operator()(const SidebarItem::KnowledgeConnection &item) const { return qHash(item.id, seed); }
    size_t operator()(const SidebarItem::KnowledgeVault &item) const { return qHash(item.folder, seed); }
    size_t operator()(const SidebarItem::KnowledgeContainer &item) const
    {
        return qHashMulti(seed, item.source, item.id, item.title);
    }
    size_t operator()(const SidebarItem::KnowledgePage &item) const
    {
        const size_t page = qHashMulti(seed, item.source, item.id);
        // The 1 or 0 keeps an empty anchor apart from no anchor, as equality does.
        return item.anchor ? qHashMulti(page, 1, *item.anchor) : qHashMulti(page, 0);
    }
    size_t operator()(const SidebarItem::Ticket &item) const { return qHashMulti(seed, item.connection, item.key); }
    size_t operator()(const SidebarItem::Agent &item) const { return qHash(item.id, seed); }
    size_t operator()(const SidebarItem::InstalledAgent &item) const
    {
        return qHash(agentKindRawValue(item.kind), seed);
    }
    size_t operator()(const SidebarItem::RemoteAgent &item) const { return qHash(item.id, seed); }
};

}

size_t qHash(const SidebarItem &item, size_t seed)
{
    // WorkConnection and LinearTicket both hash just an id; with the same id "a" they still start
    // from different case numbers, 9 and 10.
    return std::visit(PayloadHash{qHash(item.value.index(), seed)}, item.value);
}
