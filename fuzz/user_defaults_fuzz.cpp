// Reads any text as a stored record of the settings, alone and between two good records, and checks
// that a damaged record never costs the others and that what is read writes back to itself.
#include "FuzzCheck.h"
#include "account/AccountRecords.h"
#include "agents/AgentConversation.h"
#include "core/PrivateTemp.h"
#include "core/UserDefaults.h"
#include "git/WorktreeSetup.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// One store for the whole run, in a scratch folder that goes with it.
struct ScratchStore {
    // Must stay above the store: members are initialised in order of declaration, and the store's
    // path is built from this folder.
    QString folder = createUniqueScratchDir(QStringLiteral("mirelo-fuzz-defaults")).value();
    std::optional<UserDefaults> store{std::in_place, folder + QStringLiteral("/mirelo.conf")};

    ~ScratchStore()
    {
        // Members are destroyed only after this body has run, so without the reset the store would
        // still be open while its folder is removed, and could write there afterwards.
        store.reset();
        removeTreeNoFollow(folder);
    }
};

// Made on first use and kept for all later inputs. Values stay until a later input overwrites
// them, so each key is written before it is read.
UserDefaults &defaults()
{
    static ScratchStore scratch;
    return *scratch.store;
}

const Account goodAccount{QStringLiteral("Ada"), QStringLiteral("ada@example.com"), std::nullopt, std::nullopt};
const AgentConversation::Message goodMessage{QStringLiteral("m1"), AgentConversation::Message::Role::agent,
                                             QStringLiteral("Done."), false};

// Called for the whole stored value and, when that is an array, for each of its elements.
void checkRecords(UserDefaults &store, const QJsonValue &stored)
{
    // A damaged record sits between two good ones.
    store.setJson(QStringLiteral("accounts"), QJsonArray{accountToJson(goodAccount), stored, accountToJson(goodAccount)});
    const std::vector<Account> accounts =
        store.records<Account>(QStringLiteral("accounts"), [](const QJsonValue &value) { return accountFromJson(value); });
    // The damaged record may turn out to be a valid account, so 2 or 3 records are right. The size
    // is tested first because front() and back() need a non-empty list, and with a single record
    // both would be the same one.
    require(accounts.size() >= 2 && accounts.front() == goodAccount && accounts.back() == goodAccount,
            "a damaged account never costs the others");

    const QList<AgentConversation::Message> messages = AgentConversation::decodeMessages(
        QJsonArray{goodMessage.toJson(), stored, goodMessage.toJson()});
    require(messages.size() >= 2 && messages.front() == goodMessage && messages.back() == goodMessage,
            "a damaged message never costs the others");
    // The second read gives an optional too, so one that fails compares unequal to the message and
    // is caught.
    if (const auto message = AgentConversation::Message::fromJson(stored))
        require(AgentConversation::Message::fromJson(message->toJson()) == message, "a message writes back to itself");
    if (const auto account = accountFromJson(stored))
        require(accountFromJson(accountToJson(*account)) == account, "an account writes back to itself");
    // toObject() gives an empty object for a value of another type, so this reader is tried on
    // every input. The two setups are compared by the JSON they write.
    if (const auto setup = WorktreeSetup::fromJson(stored.toObject())) {
        const auto again = WorktreeSetup::fromJson(setup->toJson());
        require(again && again->toJson() == setup->toJson(), "a worktree setup writes back to itself");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    UserDefaults &store = defaults();
    // Bytes that are not valid UTF-8 become replacement characters here, so the store is given
    // well-formed text whatever the input was.
    const QString text = QString::fromUtf8(fuzzBytes(data, size));
    // Written as plain text and read back as JSON, which lets malformed records into the store.
    // setJson starts from a parsed value and could not put them there.
    store.setValue(QStringLiteral("stored"), text);
    const QJsonValue stored = store.json(QStringLiteral("stored"));
    if (stored.isUndefined())
        return 0;

    // A second key keeps the raw text under "stored" apart from the copy written as JSON.
    store.setJson(QStringLiteral("again"), stored);
    require(store.json(QStringLiteral("again")) == stored, "a record writes back to itself");
    checkRecords(store, stored);
    if (stored.isArray()) {
        // Only one level is opened: an array inside the array is passed on whole as a single
        // damaged record.
        for (const QJsonValue &element : stored.toArray())
            checkRecords(store, element);
    }
    return 0;
}
