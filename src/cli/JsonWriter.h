#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// One JSON object, its fields in the order they are added (a backup file reads as the module's
// settings are listed; QJsonObject would sort them). On one line, or one field a line.
class TJsonWriter {
public:
    explicit TJsonWriter(bool indented = false) : indented_(indented) {}

    void Add(const char* name, const QString& text);
    void Add(const char* name, std::int64_t number);
    void Add(const char* name, bool value);

    // The object, ending in a line feed.
    QByteArray Finish();

private:
    void Key(const char* name);

    bool indented_;
    QByteArray text_;
};
