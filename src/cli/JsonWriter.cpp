/*
 * Builds a JSON object as UTF-8 text, field by field: the first key brings the opening brace,
 * later ones a comma, and Finish returns the text closed. Keys are not checked for duplicates.
 */
#include "cli/JsonWriter.h"

namespace {

// A JSON string: quotes, backslashes and control characters escaped, the rest as UTF-8.
QByteArray Quoted(const QString& text) {
    QString quoted = QStringLiteral("\"");
    for (QChar c : text) {
        const char16_t code = c.unicode();
        if (code == u'"' || code == u'\\') {
            quoted += QLatin1Char('\\');
            quoted += c;
        } else if (code < 0x20 || code == 0x7F) {
            quoted += QStringLiteral("\\u%1").arg(static_cast<int>(code), 4, 16, QLatin1Char('0'));
        } else {
            quoted += c;
        }
    }
    return (quoted + QLatin1Char('"')).toUtf8();
}

}  // namespace

void TJsonWriter::Key(const char* name) {
    text_ += text_.isEmpty() ? "{" : ",";
    if (indented_) text_ += "\n  ";
    text_ += Quoted(QString::fromLatin1(name)) + (indented_ ? ": " : ":");
}

void TJsonWriter::Add(const char* name, const QString& text) {
    Key(name);
    text_ += Quoted(text);
}

void TJsonWriter::Add(const char* name, std::int64_t number) {
    Key(name);
    text_ += QByteArray::number(static_cast<qlonglong>(number));
}

// A string literal given as the value would land here, as a pointer turns into bool before it
// turns into a QString; texts have to be passed as QString.
void TJsonWriter::Add(const char* name, bool value) {
    Key(name);
    text_ += value ? "true" : "false";
}

QByteArray TJsonWriter::Finish() {
    if (text_.isEmpty()) return "{}\n";
    return text_ + (indented_ ? "\n}\n" : "}\n");
}
