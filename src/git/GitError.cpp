#include "git/GitError.h"

QString GitError::message() const
{
    switch (m_kind) {
    case Kind::notARepository:
        return m_detail + QStringLiteral(" is not a Git repository.");
    case Kind::commandFailed:
        return m_detail.isEmpty() ? QStringLiteral("Git could not finish the command.") : m_detail;
    case Kind::gitMissing:
        return QStringLiteral("Git is not installed. Install git with your package manager, then try again.");
    case Kind::launchFailed:
        return m_detail;
    }
    return m_detail;
}
