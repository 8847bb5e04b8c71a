// The address list files: the input is the address list file, or (bit 0 of the first byte)
// the default list file with no address list file yet. The list in memory must match the
// file after loading, after "+" and after "-".
#include "files/address_list.h"
#include "base/errors.h"
#include "base/printable_text.h"
#include "fuzz_temp_file.h"
#include "base/text_file.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

using namespace pelvan;

namespace {

// See fuzz_parameters_file.cpp: a first item that begins with a byte-order mark is read as one.
bool beginsWithMark(std::string_view line) {
    return line.starts_with("\xEF\xBB\xBF") || line.starts_with("\xFF\xFE") || line.starts_with("\xFE\xFF");
}

void requireFileMatches(const AddressList& list, const std::string& path) {
    fuzz::require(readTextLines(path) == list.items(), "the file holds the list");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const std::string listPath = fuzz::scratchPath("PelvanIPall.txt");
    static const std::string defaultPath = fuzz::scratchPath("adresListIPall.txt");
    const bool fromDefault = data[0] & 1;
    std::error_code ignored;
    std::filesystem::remove(listPath, ignored);
    std::filesystem::remove(defaultPath, ignored);
    fuzz::writeBytes(fromDefault ? defaultPath : listPath, data + 1, size - 1);

    AddressList list(listPath, defaultPath);
    try {
        list.loadAtStart();
    } catch (const FileError&) {
        return 0;
    }
    fuzz::require(list.items() == readTextLines(fromDefault ? defaultPath : listPath),
                  "loaded as the file reads");
    if (std::any_of(list.items().begin(), list.items().end(), beginsWithMark)) return 0;
    // Files are written in UTF-8, and a file that is not valid UTF-8 is read as Windows-1250:
    // only items that are valid UTF-8 come back unchanged.
    if (!std::all_of(list.items().begin(), list.items().end(), isValidUtf8)) return 0;
    if (fromDefault) requireFileMatches(list, listPath);

    list.add("127.0.0.9");
    fuzz::require(std::is_sorted(list.items().begin(), list.items().end()), "sorted after +");
    requireFileMatches(list, listPath);
    list.remove(static_cast<int>(size % (list.items().size() + 1)) - 1);
    requireFileMatches(list, listPath);
    list.reRead();
    requireFileMatches(list, listPath);
    return 0;
}
