// The user's settings: plain values and JSON-encoded records under fixed keys, kept with
// QSettings in the XDG config folder. Every default lives in the code that reads the key.
#pragma once

#include <QJsonArray>
#include <QJsonValue>
#include <QObject>
#include <QSettings>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class UserDefaults : public QObject
{
    Q_OBJECT
public:
    // The user's own store: $XDG_CONFIG_HOME/mirelo/mirelo.conf. The file holds saved agent
    // transcripts, so only its owner may read it.
    explicit UserDefaults(QObject *parent = nullptr);
    // A store kept in `filePath`, for tools and tests.
    explicit UserDefaults(const QString &filePath, QObject *parent = nullptr);
    ~UserDefaults() override;

    bool contains(const QString &key) const;
    // Every key that holds a value.
    QStringList keys() const;
    QVariant value(const QString &key, const QVariant &defaultValue = {}) const;
    bool boolValue(const QString &key, bool defaultValue) const;
    int intValue(const QString &key, int defaultValue) const;
    QString stringValue(const QString &key, const QString &defaultValue = {}) const;

    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);

    // A JSON-encoded record; undefined when the key is missing or its text is not JSON.
    QJsonValue json(const QString &key) const;
    void setJson(const QString &key, const QJsonValue &value);

    // Decodes a stored array one element at a time. An element that `decode` rejects is
    // skipped, so one damaged record never costs the user the others.
    template<typename T>
    std::vector<T> records(const QString &key, const std::function<std::optional<T>(const QJsonValue &)> &decode) const
    {
        std::vector<T> decoded;
        const QJsonArray array = json(key).toArray();
        decoded.reserve(array.size());
        for (const QJsonValue &element : array) {
            if (auto record = decode(element))
                decoded.push_back(std::move(*record));
        }
        return decoded;
    }

Q_SIGNALS:
    void changed(const QString &key);

private:
    std::unique_ptr<QSettings> m_settings;
};
