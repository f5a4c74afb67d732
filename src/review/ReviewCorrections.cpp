/*
 * Keeps the reader's classification corrections in the session's review, either through the server
 * or on this machine alone. Saving and removing take the server path when the caller allows it, an
 * account is present and the block has a server id; the block that comes back then decides the
 * local correction and visibility. Otherwise a copy of the review is edited and set back on the
 * session. Names of correctors are fetched separately and cached by user id, and the explanation
 * sentence joins them with the correction and the classifier's judgment.
 */
#include "review/ReviewCorrections.h"

#include "account/WebAddresses.h"
#include "review/ReviewSession.h"
#include "review/api/ReviewAPI.h"
#include "review/model/ReviewAnalysis.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QPointer>

#include <algorithm>

namespace v1 = mirelo::v1;

namespace {

const QString needsCode =
    QStringLiteral("Mirelo needs the block's code to keep a correction. Open the code of the review first.");
const QString tooLargeToCorrect = QStringLiteral("The block is too large to keep as a correction.");

} // namespace

QString correctionDatePhrase(const QDateTime &date)
{
    // The day is taken after conversion to local time: 23:30 UTC on 3 May gives " on 4 May" two
    // hours east of UTC. The leading space lets the phrase follow a name directly.
    return QStringLiteral(" on ") + QLocale().toString(date.toLocalTime().date(), QStringLiteral("d MMMM"));
}

ReviewCorrections::ReviewCorrections(ReviewSession &session)
    : QObject(&session)
    , m_session(session)
{
}

// Every exchange below guards on the session: this part goes with it, after its fields are gone.
QCoro::Task<std::expected<void, Error>> ReviewCorrections::save(Block block, ChangeCategory category, bool toServer)
{
    // Tested before the path is chosen, so a correction kept on this machine needs the code too.
    if (block.lines.isEmpty())
        co_return std::unexpected(Error{needsCode});
    AccountStore *account = m_session.account();
    if (toServer && account && block.remoteID) {
        const QString source = block.unifiedText();
        // The limit counts UTF-8 bytes, not characters: 40,000 characters of two bytes each make
        // 80,000 and are refused. Local corrections have no such limit.
        if (source.toUtf8().size() > sourceLimit)
            co_return std::unexpected(Error{tooLargeToCorrect});
        const QPointer<ReviewSession> owner(&m_session);
        const ReviewAPI api(account);
        // The server's category numbers lie one above the local enumerators, so local 0 is sent as
        // 1. Both enumerations must keep the same order for this to hold.
        auto correcting = api.correctBlock(*block.remoteID, v1::Category(int(category) + 1), source);
        const auto answer = co_await std::move(correcting);
        if (!answer)
            co_return std::unexpected(Error{answer.error().message});
        // When the session closed during the wait, the server has still accepted the correction:
        // the result is success and only the local update is skipped.
        if (owner)
            applyServerBlock(*answer, block.id);
        co_return {};
    }
    Review next = m_session.review();
    // With an empty user id and no date, explanation() says "you" and leaves the date out.
    next.corrections.insert(block.id, Correction{category, QString(), std::nullopt});
    m_session.setReview(std::move(next));
    co_return {};
}

QCoro::Task<> ReviewCorrections::remove(Block block, bool toServer)
{
    AccountStore *account = m_session.account();
    if (toServer && account && block.remoteID) {
        const QPointer<ReviewSession> owner(&m_session);
        const ReviewAPI api(account);
        auto removing = api.removeCorrection(*block.remoteID);
        const auto answer = co_await std::move(removing);
        // The session is tested before the answer, because reporting an error writes to it as
        // well.
        if (!owner)
            co_return;
        if (!answer)
            m_session.setServerMessage(answer.error().message);
        else
            applyServerBlock(*answer, block.id);
        co_return;
    }
    Review next = m_session.review();
    next.corrections.remove(block.id);
    m_session.setReview(std::move(next));
}

void ReviewCorrections::applyServerBlock(const v1::Block &block, const QString &blockID)
{
    Review next = m_session.review();
    // The server's answer wins in both directions: a block without a correction, or with one that
    // cannot be converted, removes the local entry.
    const std::optional<Correction> correction =
        block.has_correction() ? correctionFromMessage(block.correction()) : std::nullopt;
    if (correction)
        next.corrections.insert(blockID, *correction);
    else
        next.corrections.remove(blockID);
    const VisibilityDecision decision = visibilityDecisionFromMessage(block);
    for (FileChange &file : next.files) {
        const auto found = std::ranges::find_if(file.blocks, [&blockID](const Block &block) { return block.id == blockID; });
        if (found != file.blocks.end())
            found->decision = decision;
    }
    m_session.setReview(std::move(next));
}

QCoro::Task<> ReviewCorrections::loadCorrectorNames()
{
    const Review &review = m_session.review();
    AccountStore *account = m_session.account();
    if (!review.remoteID || !account)
        co_return;
    // An empty user id is the reader's own correction and needs no name, so a review with only
    // such corrections sends no request.
    const bool needed = std::ranges::any_of(review.corrections, [this](const Correction &correction) {
        return !correction.byUserID.isEmpty() && !m_correctorNames.contains(correction.byUserID);
    });
    // The id comes from the server and must stay one segment of the address, whatever it holds.
    const std::optional<QString> segment = pathSegment(*review.remoteID);
    if (!needed || !segment)
        co_return;
    QueryItems query;
    if (review.revisionID)
        query.append({QStringLiteral("revision"), *review.revisionID});
    const QPointer<ReviewSession> owner(&m_session);
    auto asking = account->webRequest(QStringLiteral("reviews/") + *segment + QStringLiteral("/correctors"),
                                      QStringLiteral("api/app"), query);
    const auto answer = co_await std::move(asking);
    if (!owner || !answer)
        co_return;
    const QJsonValue names = QJsonDocument::fromJson(answer->bytes).object().value(QLatin1String("names"));
    if (!names.isObject())
        co_return;
    const QJsonObject named = names.toObject();
    // All values are checked before one is stored, so a reply such as {"u1": "A", "u2": 7} adds
    // nothing instead of half its names.
    for (auto entry = named.begin(); entry != named.end(); ++entry) {
        if (!entry.value().isString())
            co_return;
    }
    for (auto entry = named.begin(); entry != named.end(); ++entry)
        m_correctorNames.insert(entry.key(), entry.value().toString());
    emit correctorNamesChanged();
}

std::optional<QString> ReviewCorrections::explanation(const Block &block) const
{
    if (!std::holds_alternative<DisplayCategory::Corrected>(m_session.display(block).value))
        return std::nullopt;
    const Review &review = m_session.review();
    const auto correction = review.corrections.constFind(block.id);
    if (correction == review.corrections.cend())
        return std::nullopt;
    // An id without a cached name reads "a member" until loadCorrectorNames() has brought the
    // name.
    QString corrector = m_correctorNames.value(correction->byUserID);
    if (corrector.isEmpty())
        corrector = correction->byUserID.isEmpty() ? QStringLiteral("you") : QStringLiteral("a member");
    const QString date = correction->at ? correctionDatePhrase(*correction->at) : QString();
    const QString label = block.judgment ? changeCategoryLabel(block.judgment->category) : QStringLiteral("Not classified");
    return QStringLiteral("Corrected by ") + corrector + date + QStringLiteral(". The classifier classified this block as ")
           + label + QLatin1Char('.');
}

#include "moc_ReviewCorrections.cpp"
