#include "core/UserDefaults.h"

#include "core/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

namespace {

// QSettings reads "/" in a key as a group, and removing a group removes every key below it: the key
// "a/b" would take "a/b/c" with it. Keys are kept flat, so "/" (and the escape itself) is escaped.
QString stored(const QString &key)
{
    if (!key.contains(QLatin1Char('/')) && !key.contains(QLatin1Char('%')))
        return key;
    QString escaped = key;
    escaped.replace(QLatin1Char('%'), QStringLiteral("%25"));
    escaped.replace(QLatin1Char('/'), QStringLiteral("%2F"));
    return escaped;
}

QString unescaped(const QString &key)
{
    if (!key.contains(QLatin1Char('%')))
        return key;
    QString plain = key;
    plain.replace(QStringLiteral("%2F"), QStringLiteral("/"));
    plain.replace(QStringLiteral("%25"), QStringLiteral("%"));
    return plain;
}

} // namespace

UserDefaults::UserDefaults(QObject *parent)
    : UserDefaults(QDir(Paths::configDir()).filePath(QStringLiteral("mirelo.conf")), parent)
{
}

UserDefaults::UserDefaults(const QString &filePath, QObject *parent)
    : QObject(parent)
    , m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
    // QSettings rewrites the file through a copy that keeps the file's permissions, so the file
    // made private here stays private.
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    QFile file(filePath);
    if (file.open(QIODevice::ReadWrite, QFile::ReadOwner | QFile::WriteOwner))
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

UserDefaults::~UserDefaults() = default;

bool UserDefaults::contains(const QString &key) const
{
    return m_settings->contains(stored(key));
}

QStringList UserDefaults::keys() const
{
    QStringList keys = m_settings->allKeys();
    for (QString &key : keys)
        key = unescaped(key);
    return keys;
}

QVariant UserDefaults::value(const QString &key, const QVariant &defaultValue) const
{
    return m_settings->value(stored(key), defaultValue);
}

bool UserDefaults::boolValue(const QString &key, bool defaultValue) const
{
    return m_settings->value(stored(key), defaultValue).toBool();
}

int UserDefaults::intValue(const QString &key, int defaultValue) const
{
    bool ok = false;
    const int number = m_settings->value(stored(key)).toInt(&ok);
    return ok ? number : defaultValue;
}

QString UserDefaults::stringValue(const QString &key, const QString &defaultValue) const
{
    return m_settings->value(stored(key), defaultValue).toString();
}

void UserDefaults::setValue(const QString &key, const QVariant &value)
{
    const QString name = stored(key);
    if (m_settings->contains(name) && m_settings->value(name) == value)
        return;
    m_settings->setValue(name, value);
    Q_EMIT changed(key);
}

void UserDefaults::remove(const QString &key)
{
    const QString name = stored(key);
    if (!m_settings->contains(name))
        return;
    m_settings->remove(name);
    Q_EMIT changed(key);
}

QJsonValue UserDefaults::json(const QString &key) const
{
    const QByteArray text = m_settings->value(stored(key)).toByteArray();
    if (text.isEmpty())
        return QJsonValue::Undefined;
    // Wrapping the text in an array lets scalar values (a bare string or number) decode too.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson("[" + text + "]", &error);
    if (error.error != QJsonParseError::NoError || document.array().size() != 1)
        return QJsonValue::Undefined;
    return document.array().first();
}

void UserDefaults::setJson(const QString &key, const QJsonValue &value)
{
    QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    text = text.mid(1, text.size() - 2);
    setValue(key, QString::fromUtf8(text));
}

#include "moc_UserDefaults.cpp"
