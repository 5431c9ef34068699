/*
 * Turns the rows of the device table into plain records and renders them as tab-separated text or
 * CSV, which can then be written to disk. ListedDevices takes the snapshot; both renderers pass
 * each record through Fields, so the two formats share one column order and differ only in how
 * they treat awkward characters. Nothing is kept between calls, and only the save step can report
 * a failure.
 */
#include "app/DeviceListExport.h"

#include <QSaveFile>
#include <QStringList>

#include <charconv>

#include "components/Str2D.h"

namespace {

// Column indexes of the device table, as the main window fills it.
constexpr int kAddressColumn = 0;
constexpr int kModuleNameColumn = 1;
constexpr int kSupportedColumn = 2;
constexpr int kCheckSumColumn = 3;

// Latin-1 maps each byte to one character, so a module name with bytes above 127 keeps its length
// and cannot fail to decode.
QString Bytes(const std::string& text) { return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())); }

QStringList Fields(const TListedDevice& device) {
    return {Bytes(device.Address), Bytes(HexAddress(device.Address)), Bytes(device.ModuleName),
            Bytes(device.Supported), Bytes(device.CheckSum)};
}

// The order must match Fields, since headings and values are paired by position alone.
const QStringList kHeader = {QStringLiteral("Address"), QStringLiteral("Address (hex)"),
                             QStringLiteral("Module name"), QStringLiteral("Supported"),
                             QStringLiteral("Checksum")};

QString CsvField(QString field) {
    static const QString formulaLeads = QStringLiteral("=+-@\t\r");
    // The apostrophe goes in before the quoting test, so it ends up inside the quotes: =A"B
    // becomes '=A"B and is written as "'=A""B".
    if (!field.isEmpty() && formulaLeads.contains(field.front())) field.prepend(QLatin1Char('\''));
    bool needsQuotes = field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"')) ||
                       field.contains(QLatin1Char('\n')) || field.contains(QLatin1Char('\r')) ||
                       field.startsWith(QLatin1Char(' ')) || field.endsWith(QLatin1Char(' '));
    if (!needsQuotes) return field;
    field.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + field + QLatin1Char('"');
}

QString CsvLine(const QStringList& fields) {
    QStringList quoted;
    for (const QString& field : fields) quoted << CsvField(field);
    return quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
}

// A tab or line break inside a name would split its line or column on paste.
QString TextField(QString field) {
    for (QChar& character : field)
        if (character == QLatin1Char('\t') || character == QLatin1Char('\n') || character == QLatin1Char('\r'))
            character = QLatin1Char(' ');
    return field;
}

}  // namespace

std::vector<TListedDevice> ListedDevices(TStr2D& Table) {
    std::vector<TListedDevice> devices;
    for (int row = 1; row < Table.YCount(); ++row) {
        std::string supported = Table.GetCell(kSupportedColumn, row);
        if (supported.empty()) continue;
        devices.push_back({Table.GetCell(kAddressColumn, row), Table.GetCell(kModuleNameColumn, row),
                           supported, Table.GetCell(kCheckSumColumn, row)});
    }
    return devices;
}

std::string HexAddress(const std::string& DecimalAddress) {
    int address = -1;
    const char* end = DecimalAddress.data() + DecimalAddress.size();
    auto [rest, error] = std::from_chars(DecimalAddress.data(), end, address);
    // The whole text must be a number: an empty cell, "12x" and "300" all give an empty result.
    if (error != std::errc() || rest != end || address < 0 || address > 255) return {};
    static const char digits[] = "0123456789ABCDEF";
    // The high four bits give the first digit, the low four the second: 200 is 12 and 8, so "C8".
    return {digits[address >> 4], digits[address & 15]};
}

QString DeviceListText(const std::vector<TListedDevice>& Devices) {
    QString text = kHeader.join(QLatin1Char('\t')) + QLatin1Char('\n');
    for (const TListedDevice& device : Devices) {
        QStringList fields = Fields(device);
        for (QString& field : fields) field = TextField(field);
        text += fields.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return text;
}

QString DeviceListCsv(const std::vector<TListedDevice>& Devices) {
    QString text = CsvLine(kHeader);
    for (const TListedDevice& device : Devices) text += CsvLine(Fields(device));
    return text;
}

bool SaveTextFile(const QString& Path, const QString& Text, QString& Error) {
    QSaveFile file(Path);
    // The steps run in order and stop at the first failure. Without a successful commit, QSaveFile
    // drops its temporary file and leaves Path untouched. Empty text counts as success, because
    // write then returns 0.
    if (!file.open(QIODevice::WriteOnly) || file.write(Text.toUtf8()) < 0 || !file.commit()) {
        Error = file.errorString();
        return false;
    }
    return true;
}
