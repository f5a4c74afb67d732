// The protobuf runtime reports a rejected body on stderr unless told otherwise; the client
// writes no log, so the report must go nowhere while the decode still fails.
#include "WireBytes.h"

#include "api/schema/ProtobufLog.h"
#include "mirelo/v1/connections.pb.h"

#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

namespace {

class StderrCapture
{
public:
    StderrCapture()
    {
        // Without its file, stderr would go on where it went and the test would see nothing written.
        if (!m_file.open()) {
            ADD_FAILURE() << "Could not make a file to catch stderr in: " << m_file.errorString().toStdString();
            return;
        }
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(m_file.handle(), STDERR_FILENO);
    }

    ~StderrCapture() { restore(); }

    QByteArray restore()
    {
        if (m_saved >= 0) {
            std::fflush(stderr);
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
            m_saved = -1;
        }
        if (!m_file.isOpen())
            return {};
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};

TEST(ProtobufLog, RejectedTextIsNotReportedOnStderr)
{
    installSilentProtobufLog();
    installSilentProtobufLog();

    StderrCapture capture;
    bool ok = true;
    decoded<mirelo::v1::Connection>(QByteArray::fromHex("1a 02 c3 28"), &ok);
    const QByteArray written = capture.restore();

    EXPECT_FALSE(ok);
    EXPECT_TRUE(written.isEmpty()) << written.toStdString();
}

TEST(StderrCapture, FailsTheTestWithoutAFileToCatchIn)
{
    const bool wasSet = qEnvironmentVariableIsSet("TMPDIR");
    const QByteArray saved = qgetenv("TMPDIR");
    const auto restore = qScopeGuard([&] { wasSet ? qputenv("TMPDIR", saved) : qunsetenv("TMPDIR"); });
    // A file where the temporary folder should be: nothing can be made in it.
    const QString notAFolder = QDir(qEnvironmentVariable("HOME")).filePath(QStringLiteral("not-a-folder"));
    ASSERT_TRUE(QFile(notAFolder).open(QIODevice::WriteOnly));
    qputenv("TMPDIR", QFile::encodeName(notAFolder));
    EXPECT_NONFATAL_FAILURE({ StderrCapture capture; }, "Could not make a file to catch stderr in");
}

} // namespace
