// The protobuf runtime reports a rejected body on stderr unless told otherwise; the client
// writes no log, so the report must go nowhere while the decode still fails.
#include "WireBytes.h"

#include "api/schema/ProtobufLog.h"
#include "mirelo/v1/connections.pb.h"

#include <gtest/gtest.h>

#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

namespace {

class StderrCapture
{
public:
    StderrCapture()
    {
        m_file.open();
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

} // namespace
