#pragma once

#include "core/Error.h"
#include "review/model/ReviewModel.h"

#include "mirelo/v1/reviews.pb.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>

#include <expected>
#include <optional>

class ReviewSession;

// " on " with the day of the month and the month's full name, in the user's language.
QString correctionDatePhrase(const QDateTime &date);

// The reader's corrections of one review's classifications, and the names of the members who made
// them. A correction goes to the server when the block is known there, else it stays on this machine.
class ReviewCorrections : public QObject
{
    Q_OBJECT

public:
    // The most of a block's code that a correction carries to the server, in UTF-8 bytes.
    static constexpr qsizetype sourceLimit = 65'536;

    // A part of `session`, which outlives it.
    explicit ReviewCorrections(ReviewSession &session);

    // The answer is the sentence to show when saving failed.
    QCoro::Task<std::expected<void, Error>> save(Block block, ChangeCategory category, bool toServer = true);
    QCoro::Task<> remove(Block block, bool toServer = true);
    // The block as the server holds it after a correction was saved or removed.
    void applyServerBlock(const mirelo::v1::Block &block, const QString &blockID);
    // Asks for the names of correctors not known yet; a failure changes nothing.
    QCoro::Task<> loadCorrectorNames();
    // Who corrected a block shown as corrected, and what the classifier had said.
    std::optional<QString> explanation(const Block &block) const;

signals:
    void correctorNamesChanged();

private:
    ReviewSession &m_session;
    QHash<QString, QString> m_correctorNames;
};
