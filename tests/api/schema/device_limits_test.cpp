// Texts that go to other devices are cut to whole characters within their byte limits.
#include "api/schema/DeviceLimits.h"

#include <gtest/gtest.h>

namespace {

TEST(DeviceLimits, CutsAtWholeCharactersWithinTheByteLimit)
{
    const QString ascii200(200, u'a');
    struct Case
    {
        const char *name;
        QString text;
        qsizetype maxBytes;
        QString kept;
    };
    const Case cases[] = {
        {"empty", {}, 10, {}},
        {"exactly the limit", ascii200, 200, ascii200},
        {"two-byte letter over the limit", QString(199, u'a') + QChar(u'é'), 200, QString(199, u'a')},
        {"three-byte letters", u"日本語"_qs, 7, u"日本"_qs},
        {"surrogate pair never split", u"a😀"_qs, 4, u"a"_qs},
        {"accent stays with its letter", u"xe\u0301"_qs, 3, u"x"_qs},
        {"family emoji kept whole or not at all", u"ab👩\u200d👩\u200d👧"_qs, 19, u"ab"_qs},
        {"family emoji fits", u"ab👩\u200d👩\u200d👧"_qs, 20, u"ab👩\u200d👩\u200d👧"_qs},
        {"nothing fits", u"é"_qs, 1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString kept = DeviceLimits::limitUtf8(c.text, c.maxBytes);
        EXPECT_EQ(kept, c.kept);
        EXPECT_LE(kept.toUtf8().size(), c.maxBytes);
    }
}

} // namespace
