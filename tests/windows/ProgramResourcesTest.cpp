// What Windows reads from the programs' own files: the icon that Explorer, the Start menu and
// "Apps" show, the version information of the file's properties, and the manifest read at
// start. Reads the files of the program's folder named by KV4872_TEST_PROGRAM_DIR.

#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Without the variable the current folder is used, giving ".\kv4872.exe" for the first program.
std::wstring ProgramPath(const wchar_t* file) {
    const char* folder = std::getenv("KV4872_TEST_PROGRAM_DIR");
    std::string path = folder ? folder : ".";
    return std::wstring(path.begin(), path.end()) + L"\\" + file;
}

std::string Narrow(const std::wstring& text) {
    std::string narrow;
    // A character outside ASCII becomes '?', so it shows up as a mismatch in a comparison instead
    // of being cut to some other character.
    for (wchar_t c : text) narrow += c < 128 ? static_cast<char>(c) : '?';
    return narrow;
}

// The file's version information: a value of its U.S. English string table, and the fixed
// part.
class VersionInfo {
public:
    // Both failures, no version resource and a failed read, leave data_ empty, which is what
    // Found() tests. Check it before asking for values.
    explicit VersionInfo(const std::wstring& path) {
        DWORD ignored = 0;
        const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
        if (size == 0) return;
        data_.resize(size);
        if (!::GetFileVersionInfoW(path.c_str(), 0, size, data_.data())) data_.clear();
    }
    bool Found() const { return !data_.empty(); }
    std::string Value(const wchar_t* name) const {
        // 0409 is the language, U.S. English, and 04B0 is code page 1200, Unicode. A string table
        // under another pair is not found.
        const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        void* value = nullptr;
        UINT length = 0;
        // A missing value and an empty one both come back as an empty string.
        if (!::VerQueryValueW(data_.data(), query.c_str(), &value, &length) || length == 0)
            return {};
        // The pointer leads into data_, so the text is copied out rather than handed on.
        return Narrow(static_cast<const wchar_t*>(value));
    }
    std::string FixedFileVersion() const {
        void* value = nullptr;
        UINT length = 0;
        if (!::VerQueryValueW(data_.data(), L"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO))
            return {};
        const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
        return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
               std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
               std::to_string(HIWORD(fixed->dwFileVersionLS));
    }

private:
    std::vector<char> data_;
};

// The text of the file's manifest, as Windows finds it when the process is created.
std::string Manifest(const std::wstring& path) {
    // Loaded as data, the program's file is mapped for its resources only and none of its code
    // runs.
    HMODULE file = ::LoadLibraryExW(path.c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!file) return {};
    std::string text;
    // Type 24 is RT_MANIFEST, and ID 1 is the one Windows uses when it creates a process from an
    // executable.
    if (HRSRC found = ::FindResourceW(file, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
        HGLOBAL loaded = ::LoadResource(file, found);
        const char* bytes = loaded ? static_cast<const char*>(::LockResource(loaded)) : nullptr;
        // A resource has no terminating null, so its size sets the length. The copy must be made
        // before FreeLibrary, which ends the life of the bytes.
        if (bytes) text.assign(bytes, ::SizeofResource(file, found));
    }
    ::FreeLibrary(file);
    return text;
}

struct Program {
    const wchar_t* file;
    const char* description;  // how its description begins
};

class ProgramResources : public testing::TestWithParam<Program> {};

TEST_P(ProgramResources, CarryTheIconVersionAndManifest) {
    const std::wstring path = ProgramPath(GetParam().file);
    // A missing file stops the test here with its path, rather than as a missing icon further
    // down.
    ASSERT_NE(::GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << Narrow(path);

    // Index -1 with no arrays to fill asks for the number of icons in the file.
    EXPECT_GE(::ExtractIconExW(path.c_str(), -1, nullptr, nullptr, 0), 1u) << "no icon";

    const VersionInfo version(path);
    ASSERT_TRUE(version.Found()) << "no version information";
    EXPECT_EQ(version.Value(L"ProductName"), "kv4872");
    EXPECT_EQ(version.Value(L"ProductVersion"), KV4872_VERSION);
    EXPECT_EQ(version.Value(L"FileVersion"), KV4872_VERSION);
    // The fixed part is stored apart from the strings, so it can differ from them and is compared
    // on its own. It yields three numbers, so KV4872_VERSION must have that form.
    EXPECT_EQ(version.FixedFileVersion(), KV4872_VERSION);
    EXPECT_EQ(version.Value(L"OriginalFilename"), Narrow(GetParam().file));
    // rfind from position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(version.Value(L"FileDescription").rfind(GetParam().description, 0), 0u)
        << version.Value(L"FileDescription");

    const std::string manifest = Manifest(path);
    ASSERT_FALSE(manifest.empty()) << "no manifest";
    // The '>' and the closing tag pin the element's whole content, so a longer list of modes would
    // not match.
    EXPECT_NE(manifest.find(">PerMonitorV2</dpiAwareness>"), std::string::npos);
    EXPECT_NE(manifest.find(">true/pm</dpiAware>"), std::string::npos);
    EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
              std::string::npos);
    EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, ProgramResources,
                         testing::Values(Program{L"kv4872.exe", "kv4872: "},
                                         Program{L"kv4872-cli.exe", "kv4872-cli: "}),
                         [](const testing::TestParamInfo<Program>& param) {
                             // Test names must be unique within a suite, so a third program would
                             // need a name of its own here.
                             return param.index == 0 ? "Windows" : "CommandLine";
                         });

}  // namespace
