#include "files/file_names.h"

#include "base/path_text.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace pelvan {

namespace {

constexpr std::string_view kExecutableExtension = ".exe";
constexpr const char* kParametersSuffix = ".txt";
constexpr const char* kAddressListSuffix = "IPall.txt";
constexpr const char* kClientsSuffix = "Klienci.txt";

// The size test comes first because text.end() - suffix.size() would otherwise point before the
// start of the text.
bool endsWithNoCase(const std::string& text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    return std::equal(suffix.begin(), suffix.end(), text.end() - suffix.size(), [](char a, char b) {
        // The casts matter: std::tolower is undefined for negative values, which a plain char can
        // hold for bytes above 127.
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

std::string inDirectory(const std::string& directory, const std::string& name) {
    return textFromPath(pathFromText(directory) / pathFromText(name));
}

}  // namespace

std::string baseName(const std::string& executablePath) {
    std::string name = textFromPath(pathFromText(executablePath).filename());
    // Only the last extension goes: "Pelvan.1.exe" has 12 characters, is cut to 8 and leaves
    // "Pelvan.1".
    if (endsWithNoCase(name, kExecutableExtension)) name.resize(name.size() - kExecutableExtension.size());
    return name;
}

std::string FileNames::parametersPath() const { return inDirectory(startDirectory, parametersFile); }
std::string FileNames::addressListPath() const { return inDirectory(startDirectory, addressListFile); }
std::string FileNames::defaultAddressListPath() const {
    return inDirectory(startDirectory, defaultAddressListFile);
}
std::string FileNames::clientsPath() const { return inDirectory(startDirectory, clientsFile); }

FileNames formFileNames(const std::string& startDirectory, const std::string& executablePath) {
    const std::string base = baseName(executablePath);
    return {startDirectory, base + kParametersSuffix, base + kAddressListSuffix, kDefaultAddressListFile,
            base + kClientsSuffix};
}

FileNames formFileNamesAtStart(const std::string& executablePath) {
    return formFileNames(textFromPath(std::filesystem::current_path()), executablePath);
}

}  // namespace pelvan
