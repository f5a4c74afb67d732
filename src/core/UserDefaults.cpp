#include "core/UserDefaults.h"

#include "core/Paths.h"

#include <QDir>
#include <QJsonDocument>

UserDefaults::UserDefaults(QObject *parent)
    : UserDefaults(QDir(Paths::configDir()).filePath(QStringLiteral("mirelo.conf")), parent)
{
}

UserDefaults::UserDefaults(const QString &filePath, QObject *parent)
    : QObject(parent)
    , m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
}

UserDefaults::~UserDefaults() = default;

bool UserDefaults::contains(const QString &key) const
{
    return m_settings->contains(key);
}

QVariant UserDefaults::value(const QString &key, const QVariant &defaultValue) const
{
    return m_settings->value(key, defaultValue);
}

bool UserDefaults::boolValue(const QString &key, bool defaultValue) const
{
    return m_settings->value(key, defaultValue).toBool();
}

int UserDefaults::intValue(const QString &key, int defaultValue) const
{
    bool ok = false;
    const int stored = m_settings->value(key).toInt(&ok);
    return ok ? stored : defaultValue;
}

QString UserDefaults::stringValue(const QString &key, const QString &defaultValue) const
{
    return m_settings->value(key, defaultValue).toString();
}

void UserDefaults::setValue(const QString &key, const QVariant &value)
{
    if (m_settings->contains(key) && m_settings->value(key) == value)
        return;
    m_settings->setValue(key, value);
    Q_EMIT changed(key);
}

void UserDefaults::remove(const QString &key)
{
    if (!m_settings->contains(key))
        return;
    m_settings->remove(key);
    Q_EMIT changed(key);
}

QJsonValue UserDefaults::json(const QString &key) const
{
    const QByteArray text = m_settings->value(key).toByteArray();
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
