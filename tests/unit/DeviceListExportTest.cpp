/*
 * Checks the way from a scan's result table to an exported file: device rows are picked out of the
 * table, turned into tab-separated text or CSV with a derived hex address column, and saved to
 * disk. The table is filled by hand and the files go to a temporary directory. Both forms start
 * from the same device list but differ in line ends and in how they treat awkward module names.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/DeviceListExport.h"
#include "components/Str2D.h"

namespace {

// The table as the scan leaves it: row 0 empty, devices from row 1, columns 4-9 unused.
void Fill(TStr2D& table, const std::vector<TListedDevice>& devices) {
    // With two devices this leaves 598 of the 600 rows empty, row 0 included, and ListedDevices
    // has to leave those out.
    table.SetXCount(10);
    table.SetYCount(600);
    int row = 1;
    for (const TListedDevice& device : devices) {
        table.SetCell(0, row, device.Address);
        table.SetCell(1, row, device.ModuleName);
        table.SetCell(2, row, device.Supported);
        table.SetCell(3, row, device.CheckSum);
        ++row;
    }
}

TEST(DeviceListExportTest, ListsTheDeviceRowsOnlyAndWritesBothForms) {
    TStr2D table;
    Fill(table, {{"1", "4872", "True", "False"}, {"255", "7305", "False", "True"}});
    std::vector<TListedDevice> devices = ListedDevices(table);
    ASSERT_EQ(devices.size(), 2u);

    EXPECT_EQ(DeviceListText(devices),
              "Address\tAddress (hex)\tModule name\tSupported\tChecksum\n"
              "1\t01\t4872\tTrue\tFalse\n"
              "255\tFF\t7305\tFalse\tTrue\n");
    EXPECT_EQ(DeviceListCsv(devices),
              "Address,Address (hex),Module name,Supported,Checksum\r\n"
              "1,01,4872,True,False\r\n"
              "255,FF,7305,False,True\r\n");
    EXPECT_EQ(DeviceListCsv({}), "Address,Address (hex),Module name,Supported,Checksum\r\n");
}

// A module name is any four bytes after "!AA": whatever a module sends must come out as one
// field of one line, and never as a formula in a spreadsheet.
TEST(DeviceListExportTest, NamesFromTheLineStayOneHarmlessField) {
    // CSV quotes a field with a comma, a quote, a line feed or a leading space, and puts an
    // apostrophe before a leading =, - or @. Tabs and line feeds separate the text form, so there
    // each becomes a space.
    struct Case {
        std::string name, csv, text;
    };
    const std::vector<Case> cases = {
        {"4,72", "\"4,72\"", "4,72"},
        {"4\"72", "\"4\"\"72\"", "4\"72"},
        {"47\n2", "\"47\n2\"", "47 2"},
        {"47\t2", "47\t2", "47 2"},
        {"=1+2", "'=1+2", "=1+2"},
        {"-485", "'-485", "-485"},
        {"@SUM", "'@SUM", "@SUM"},
        {" 485", "\" 485\"", " 485"},
        {"\xB5" "ABC", "\xC2\xB5" "ABC", "\xC2\xB5" "ABC"},  // a Latin-1 byte, written as UTF-8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TListedDevice> devices = {{"7", c.name, "False", "False"}};
        EXPECT_EQ(DeviceListCsv(devices).toUtf8().toStdString(),
                  "Address,Address (hex),Module name,Supported,Checksum\r\n7,07," + c.csv + ",False,False\r\n");
        EXPECT_EQ(DeviceListText(devices).toUtf8().toStdString(),
                  "Address\tAddress (hex)\tModule name\tSupported\tChecksum\n7\t07\t" + c.text + "\tFalse\tFalse\n");
    }
}

TEST(DeviceListExportTest, HexAddressTakesOnlyAddresses) {
    EXPECT_EQ(HexAddress("0"), "00");
    EXPECT_EQ(HexAddress("10"), "0A");
    EXPECT_EQ(HexAddress("255"), "FF");
    // 256 is one past the last address. The whole string has to be digits, and anything refused
    // gives an empty string.
    for (const char* bad : {"", "256", "-1", "1x", " 1"}) EXPECT_EQ(HexAddress(bad), "") << bad;
}

TEST(DeviceListExportTest, SavingReplacesTheFileWholeOrReportsWhy) {
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    QString path = directory.filePath("devices.csv");
    QString error;
    ASSERT_TRUE(SaveTextFile(path, "old\r\n", error)) << error.toStdString();
    ASSERT_TRUE(SaveTextFile(path, "new\r\n", error)) << error.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file is opened without text translation, so the CRLF is compared byte for byte.
    EXPECT_EQ(file.readAll(), "new\r\n");

    EXPECT_FALSE(SaveTextFile(directory.filePath("no/such/folder/devices.csv"), "x", error));
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
