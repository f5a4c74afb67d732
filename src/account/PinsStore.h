// Pins that the user keeps for every pair of account and workspace that used this computer, all in
// one user default, and read for the signed-in account's active workspace. Main thread only; nothing
// here waits.
#pragma once

#include "account/AccountStore.h"
#include "core/OwnedRecords.h"
#include "core/UserDefaults.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>

#include <algorithm>
#include <optional>

// The signal of every pins store: a template class cannot declare its own.
class PinsStoreSignals : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

Q_SIGNALS:
    void savedChanged();
};

// `Format` names one kind of pin: its user default (`storageKey`), how a pin is read and written
// (`decodePin` from a QJsonValue to an optional pin, `encodePin` to a QJsonObject), and when two
// pins are one (`isSamePin`).
template<class Pin, class Format>
class PinsStore : public PinsStoreSignals
{
public:
    using Owner = RecordOwner;
    using Saved = OwnedRecords<Pin>;

    static constexpr const char *storageKey = Format::storageKey;

    PinsStore(AccountStore &account, UserDefaults &defaults, QObject *parent = nullptr)
        : PinsStoreSignals(parent)
        , m_account(account)
        , m_defaults(defaults)
    {
        const QVariant stored = m_defaults.value(QLatin1StringView(storageKey));
        if (stored.isValid())
            m_saved = decode(stored.toByteArray()).value_or(Saved());
    }

    const Saved &saved() const { return m_saved; }

    // The pins of the signed-in account's active workspace, oldest first.
    QList<Pin> pins() const
    {
        const std::optional<Owner> current = owner();
        if (!current)
            return {};
        const auto found = m_saved.find(*current);
        return found == m_saved.end() ? QList<Pin>() : found->second;
    }

    bool isPinned(const Pin &pin) const
    {
        const QList<Pin> current = pins();
        return std::ranges::any_of(current, [&pin](const Pin &stored) { return Format::isSamePin(stored, pin); });
    }

    // Pins the pin, or unpins it when it is pinned.
    void toggle(const Pin &pin)
    {
        const std::optional<Owner> current = owner();
        if (!current)
            return;
        QList<Pin> list = pins();
        if (isPinned(pin))
            list.removeIf([&pin](const Pin &stored) { return Format::isSamePin(stored, pin); });
        else
            list.append(pin);
        setOwnerPins(*current, std::move(list));
    }

    // The stored form: owners and their pin arrays, one after the other. An odd array gives nothing;
    // an owner or a pin that cannot be read is skipped and the others are kept.
    static std::optional<Saved> decode(const QByteArray &json)
    {
        return decodeOwnedRecords<Pin>(json, Format::decodePin);
    }
    static QByteArray encode(const Saved &saved) { return encodeOwnedRecords(saved, Format::encodePin); }

protected:
    std::optional<Owner> owner() const
    {
        const Account *account = m_account.account();
        if (!account || !account->workspaceID)
            return std::nullopt;
        return Owner{account->email, *account->workspaceID};
    }

    // The current owner's stored list, when it has one; an owner without one has nothing to update.
    const QList<Pin> *ownerPins(const Owner &owner) const
    {
        const auto found = m_saved.find(owner);
        return found == m_saved.end() ? nullptr : &found->second;
    }

    void setOwnerPins(const Owner &owner, QList<Pin> pins)
    {
        m_saved[owner] = std::move(pins);
        Q_EMIT savedChanged();
        save();
    }

    // Removes the pins that `drop` matches from every owner's list.
    template<class Drop>
    void removeFromEveryOwner(Drop drop)
    {
        for (auto &[owner, pins] : m_saved)
            pins.removeIf(drop);
        Q_EMIT savedChanged();
        save();
    }

private:
    void save() { m_defaults.setValue(QLatin1StringView(storageKey), encode(m_saved)); }

    AccountStore &m_account;
    UserDefaults &m_defaults;
    Saved m_saved;
};
