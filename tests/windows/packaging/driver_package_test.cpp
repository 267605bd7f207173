// The driver package a Windows user adds the machine's printer queue with, read by the system's
// own INF parser: a printer-class package that names the machine exactly as the installer looks
// for it, with the hardware IDs the USB printer-class driver derives from the device ID the
// simulated machine reports, and that the spooler installs.
#include <windows.h>
#include <setupapi.h>
#include <winspool.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "protocol/vesk_remote_controller.h"
#include "tests/windows/packaging/machine_device_id.h"
#include "tests/windows/packaging/package_files.h"

namespace {

constexpr wchar_t kPrinterClassGuid[] = L"{4D36E979-E325-11CE-BFC1-08002BE10318}";
constexpr wchar_t kEnvironment[] = L"Windows x64";
// Wine's PostScript printer driver stands in for Windows' own (PSCRIPT.OEM of ntprint.inf).
constexpr wchar_t kPostScriptDriver[] = L"wineps.drv";

std::wstring DriverFolder()
{
    return PathBesideTestProgram(TRV_PACKAGE_DRIVER_FOLDER);
}

// The fields of an IEEE 1284 device ID ("MFG:KOVALTA;MDL:TRV-61KZ;...") by key.
std::map<std::string, std::string> DeviceIdFields(const std::string& deviceId)
{
    std::map<std::string, std::string> fields;
    std::size_t start = 0;
    while (start < deviceId.size()) {
        const std::size_t end = std::min(deviceId.find(';', start), deviceId.size());
        const std::size_t colon = deviceId.find(':', start);
        if (colon < end) {
            fields[deviceId.substr(start, colon - start)] = deviceId.substr(colon + 1, end - colon - 1);
        }
        start = end + 1;
    }
    return fields;
}

std::uint16_t Crc16(const std::string& text)
{
    std::uint16_t crc = 0;
    for (unsigned char byte : text) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : static_cast<std::uint16_t>(crc >> 1);
        }
    }
    return crc;
}

// The bus-independent part of the hardware ID that the printer-class drivers derive from a device
// ID: maker and model joined, spaces as '_', cut to 20 characters, then the CRC-16 of the two
// joined in four upper-case hex digits. The USB printer-class driver puts "USBPRINT\" before it.
std::wstring PrinterHardwareId(const std::string& deviceId)
{
    std::map<std::string, std::string> fields = DeviceIdFields(deviceId);
    const std::string makeAndModel = fields["MFG"] + fields["MDL"];
    std::string id = makeAndModel.substr(0, 20);
    for (char& character : id) {
        if (character == ' ') {
            character = '_';
        }
    }
    char crc[5];
    snprintf(crc, sizeof crc, "%04X", Crc16(makeAndModel));
    id += crc;
    return std::wstring(id.begin(), id.end());
}

// An INF file as the system's INF parser reads it, strings substituted.
class CInfFile {
public:
    explicit CInfFile(const std::wstring& path)
        : m_hInf(SetupOpenInfFileW(path.c_str(), nullptr, INF_STYLE_WIN4, nullptr))
    {
    }
    ~CInfFile()
    {
        if (m_hInf != INVALID_HANDLE_VALUE) {
            SetupCloseInfFile(m_hInf);
        }
    }
    CInfFile(const CInfFile&) = delete;
    CInfFile& operator=(const CInfFile&) = delete;

    bool IsOpen() const { return m_hInf != INVALID_HANDLE_VALUE; }

    // The first value of key in section.
    std::optional<std::wstring> Value(const wchar_t* section, const wchar_t* key) const
    {
        INFCONTEXT line;
        if (!SetupFindFirstLineW(m_hInf, section, key, &line)) {
            return std::nullopt;
        }
        return Field(line, 1);
    }

    // Every line of section, each as its fields with the key (or an empty text) first.
    std::vector<std::vector<std::wstring>> Lines(const std::wstring& section) const
    {
        std::vector<std::vector<std::wstring>> lines;
        INFCONTEXT line;
        bool found = SetupFindFirstLineW(m_hInf, section.c_str(), nullptr, &line);
        while (found) {
            std::vector<std::wstring> fields;
            for (DWORD index = 0; index <= SetupGetFieldCount(&line); ++index) {
                fields.push_back(Field(line, index));
            }
            lines.push_back(fields);
            found = SetupFindNextLine(&line, &line);
        }
        return lines;
    }

private:
    static std::wstring Field(INFCONTEXT& line, DWORD index)
    {
        wchar_t text[512];
        DWORD length = 0;
        return SetupGetStringFieldW(&line, index, text, 512, &length) ? std::wstring(text) : std::wstring();
    }

    HINF m_hInf;
};

class DriverPackageTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_inf.IsOpen()) << "no INF the system reads in " << Narrow(DriverFolder()); }

    // Each platform's models section, from the maker's line in [Manufacturer].
    std::vector<std::wstring> ModelSections() const
    {
        std::vector<std::wstring> sections;
        for (const std::vector<std::wstring>& maker : m_inf.Lines(L"Manufacturer")) {
            for (std::size_t index = 2; index < maker.size(); ++index) {
                sections.push_back(maker[1] + L"." + maker[index]);
            }
        }
        return sections;
    }

    CInfFile m_inf{DriverFolder() + L"\\trv61kz.inf"};
};

TEST_F(DriverPackageTest, IsAnUnsignedPrinterClassPackage)
{
    EXPECT_EQ(m_inf.Value(L"Version", L"Class"), L"Printer");
    EXPECT_EQ(m_inf.Value(L"Version", L"ClassGUID"), kPrinterClassGuid);
    EXPECT_EQ(m_inf.Value(L"Version", L"CatalogFile"), std::nullopt) << "the README tells users it is unsigned";
}

TEST_F(DriverPackageTest, EveryPlatformOffersTheMachineUnderItsDriverNameAndHardwareIds)
{
    const std::string deviceId = MachineDeviceId();
    ASSERT_FALSE(deviceId.empty());
    const std::wstring hardwareId = PrinterHardwareId(deviceId);

    const std::vector<std::wstring> sections = ModelSections();
    ASSERT_NE(std::find(sections.begin(), sections.end(), L"KOVALTA.NTamd64"), sections.end());
    for (const std::wstring& section : sections) {
        SCOPED_TRACE(Narrow(section));
        const std::vector<std::vector<std::wstring>> models = m_inf.Lines(section);
        ASSERT_EQ(models.size(), 1u);
        const std::vector<std::wstring> expected{kVeskDriverName, L"TRV61KZ", L"USBPRINT\\" + hardwareId, hardwareId};
        EXPECT_EQ(models[0], expected) << "device ID " << deviceId;
    }
}

TEST_F(DriverPackageTest, DataFileIsTheMachinesPpdOnThePostScriptClassDriver)
{
    EXPECT_EQ(m_inf.Value(L"TRV61KZ", L"Needs"), L"PSCRIPT.OEM");
    EXPECT_EQ(m_inf.Value(L"TRV61KZ", L"DataSection"), L"PSCRIPT_DATA");
    const std::optional<std::wstring> dataFile = m_inf.Value(L"TRV61KZ", L"DataFile");
    ASSERT_TRUE(dataFile);
    EXPECT_EQ(m_inf.Value(L"TRV61KZ", L"CopyFiles"), L"@" + *dataFile);
    EXPECT_EQ(m_inf.Value(L"SourceDisksFiles", dataFile->c_str()), L"1") << "the file is on the package's disk";

    const std::string ppd = ReadWholeFile(DriverFolder() + L"\\" + *dataFile);
    ASSERT_FALSE(ppd.empty()) << "the package holds its data file";
    const std::string driverName = Narrow(kVeskDriverName);
    EXPECT_NE(ppd.find("*NickName: \"" + driverName + "\""), std::string::npos);
    EXPECT_NE(ppd.find("*PCFileName: \"" + Narrow(*dataFile) + "\""), std::string::npos);

    std::map<std::string, std::string> machine = DeviceIdFields(MachineDeviceId());
    const std::string ppdId = "*1284DeviceID: \"MFG:" + machine["MFG"] + ";MDL:" + machine["MDL"] + ";";
    EXPECT_NE(ppd.find(ppdId), std::string::npos);
}

// What the spooler of the prefix holds: it is shared by every test there.
class DriverPackageSpoolerTest : public DriverPackageTest {
protected:
    // Installs the driver as a printer class installer does: the package's data file goes to the
    // spooler's printer-driver folder first, from where the spooler takes it.
    bool InstallDriver(std::wstring name)
    {
        wchar_t driverFolder[MAX_PATH];
        DWORD needed = 0;
        if (!GetPrinterDriverDirectoryW(nullptr, m_environment.data(), 1, reinterpret_cast<BYTE*>(driverFolder),
                                        sizeof driverFolder, &needed)) {
            return false;
        }
        std::wstring dataPath = std::wstring(driverFolder) + L"\\" + DataFile();
        std::wstring driverPath = kPostScriptDriver;
        DRIVER_INFO_3W driver{};
        driver.cVersion = 3;
        driver.pName = name.data();
        driver.pEnvironment = m_environment.data();
        driver.pDriverPath = driverPath.data();
        driver.pDataFile = dataPath.data();
        driver.pConfigFile = driverPath.data();
        const bool installed = CopyFileW(PackagedDataFile().c_str(), dataPath.c_str(), FALSE)
            && AddPrinterDriverExW(nullptr, 3, reinterpret_cast<BYTE*>(&driver), APD_COPY_NEW_FILES);
        DeleteFileW(dataPath.c_str());
        return installed;
    }

    // The data file of the installed driver named name, as the spooler reports it.
    std::optional<std::wstring> InstalledDataFile(const std::wstring& name)
    {
        const SEnumeration found = Enumerated([this](BYTE* data, DWORD size, DWORD* needed, DWORD* count) {
            return EnumPrinterDriversW(nullptr, m_environment.data(), 3, data, size, needed, count);
        });
        const auto* drivers = reinterpret_cast<const DRIVER_INFO_3W*>(found.buffer.data());
        for (DWORD index = 0; index < found.dwCount; ++index) {
            if (name == drivers[index].pName) {
                return std::wstring(drivers[index].pDataFile);
            }
        }
        return std::nullopt;
    }

    // The local queues as the installer's listing sees them: driver name and port by printer name.
    std::map<std::wstring, std::pair<std::wstring, std::wstring>> Queues()
    {
        const SEnumeration found = Enumerated([](BYTE* data, DWORD size, DWORD* needed, DWORD* count) {
            return EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, data, size, needed, count);
        });
        std::map<std::wstring, std::pair<std::wstring, std::wstring>> queues;
        const auto* printers = reinterpret_cast<const PRINTER_INFO_2W*>(found.buffer.data());
        for (DWORD index = 0; index < found.dwCount; ++index) {
            queues[printers[index].pPrinterName] = {printers[index].pDriverName, printers[index].pPortName};
        }
        return queues;
    }

    std::wstring DataFile() const { return m_inf.Value(L"TRV61KZ", L"DataFile").value_or(L""); }
    std::wstring PackagedDataFile() const { return DriverFolder() + L"\\" + DataFile(); }

    std::wstring m_environment = kEnvironment;

private:
    // What a spooler enumeration fills in: its entries at the start of the buffer, the texts they
    // point to after them.
    struct SEnumeration {
        std::vector<BYTE> buffer;
        DWORD dwCount = 0;
    };
    template <typename Enumerate>
    static SEnumeration Enumerated(Enumerate enumerate)
    {
        SEnumeration result;
        DWORD needed = 0;
        enumerate(nullptr, 0, &needed, &result.dwCount);
        result.buffer.resize(needed);
        if (!enumerate(result.buffer.data(), needed, &needed, &result.dwCount)) {
            result.dwCount = 0;
        }
        return result;
    }
};

TEST_F(DriverPackageSpoolerTest, InstallsTheDriverThatGivesTheMachinesQueue)
{
    std::wstring name = m_inf.Lines(L"KOVALTA.NTamd64").at(0).at(0);
    ASSERT_TRUE(InstallDriver(name)) << "error " << GetLastError();
    const std::optional<std::wstring> installedData = InstalledDataFile(kVeskDriverName);
    ASSERT_TRUE(installedData) << "the driver is listed under its name";
    EXPECT_EQ(ReadWholeFile(*installedData), ReadWholeFile(PackagedDataFile())) << "the spooler's copy of the PPD";

    std::wstring printerName = L"TRV-61KZ driver package test";
    std::wstring port = L"USB001";
    std::wstring processor = L"winprint";
    std::wstring dataType = L"RAW";
    PRINTER_INFO_2W printer{};
    printer.pPrinterName = printerName.data();
    printer.pPortName = port.data();
    printer.pDriverName = name.data();
    printer.pPrintProcessor = processor.data();
    printer.pDatatype = dataType.data();
    HANDLE queue = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&printer));
    ASSERT_NE(queue, nullptr) << "error " << GetLastError();
    const std::pair<std::wstring, std::wstring> listed{kVeskDriverName, port};
    EXPECT_EQ(Queues()[printerName], listed);

    EXPECT_TRUE(DeletePrinter(queue)) << "error " << GetLastError();
    ClosePrinter(queue);
    EXPECT_TRUE(DeletePrinterDriverW(nullptr, m_environment.data(), name.data())) << "error " << GetLastError();
}

}  // namespace
