// Where the gateway keeps its files between runs: the start directory and the names formed
// from the executable's base name.
#pragma once

#include <string>

namespace pelvan {

// Installed with the gateway, never written.
inline constexpr const char* kDefaultAddressListFile = "adresListIPall.txt";

// The executable's file name without its directory and without a final ".exe" in any case
// ("Pelvan" and "PELVAN.EXE" both give "Pelvan"/"PELVAN"); any other name is kept whole.
std::string baseName(const std::string& executablePath);

struct FileNames {
    std::string startDirectory;          // current directory when the window was created
    std::string parametersFile;          // base name + ".txt"
    std::string addressListFile;         // base name + "IPall.txt"
    std::string defaultAddressListFile;  // kDefaultAddressListFile
    std::string clientsFile;             // base name + "Klienci.txt": the Modbus clients admitted

    // The files are read and written in the start directory, never beside the
    // executable, whatever the current directory has become since.
    std::string parametersPath() const;
    std::string addressListPath() const;
    std::string defaultAddressListPath() const;
    std::string clientsPath() const;
};

FileNames formFileNames(const std::string& startDirectory, const std::string& executablePath);

// As formFileNames, with the process's current directory as the start directory.
FileNames formFileNamesAtStart(const std::string& executablePath);

}  // namespace pelvan
