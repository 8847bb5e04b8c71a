#include "files/address_list.h"

#include "base/errors.h"
#include "base/path_text.h"
#include "base/printable_text.h"
#include "base/text_file.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

namespace pelvan {

namespace {

constexpr TextFileBounds kBounds{kMaxAddressListBytes, kMaxAddressListLines};
constexpr std::size_t kLineEndBytes = 2;  // CR LF

// The size of the file that `items` make.
std::size_t fileBytes(const std::vector<std::string>& items) {
    std::size_t bytes = 0;
    for (const auto& item : items) bytes += item.size() + kLineEndBytes;
    return bytes;
}

// Text order, byte by byte: "192.168.0.3" after "192.168.0.210"; equal items keep their order.
void sortItems(std::vector<std::string>& items) { std::stable_sort(items.begin(), items.end()); }

}  // namespace

AddressList::AddressList(std::string listPath, std::string defaultListPath)
    : listPath_(std::move(listPath)), defaultListPath_(std::move(defaultListPath)) {}

void AddressList::loadAtStart() {
    requireFile();
    std::error_code ec;  // an error other than "not found" leaves the read to report it
    if (std::filesystem::exists(pathFromText(listPath_), ec) || ec) {
        items_ = readFile();
        return;
    }
    items_ = readBoundedTextLines(defaultListPath_, kBounds);
    write();
}

void AddressList::reRead() { items_ = readFile(); }

void AddressList::add(const std::string& text) {
    std::vector<std::string> lines = readFile();
    lines.push_back(text);
    if (lines.size() > kBounds.maxLines || fileBytes(lines) > kBounds.maxBytes)
        throw FileError("Address list file \"" + printableText(listPath_) + "\" would exceed " +
                        std::to_string(kBounds.maxLines) + " lines or " + std::to_string(kBounds.maxBytes) +
                        " bytes, the most it may hold: the address is not added.");
    sorted_ = true;
    sortItems(lines);
    items_ = std::move(lines);
    write();
}

void AddressList::remove(int selectedIndex) {
    std::vector<std::string> lines = readFile();
    if (selectedIndex >= 0 && selectedIndex < size()) {
        const auto found = std::find(lines.begin(), lines.end(), items_[selectedIndex]);
        if (found != lines.end()) lines.erase(found);
    }
    items_ = std::move(lines);
    write();
}

void AddressList::removeAt(int position) {
    if (position >= 0 && position < size()) items_.erase(items_.begin() + position);
}

void AddressList::requireFile() const {
    if (!hasFile())
        throw FileError("The address list has no file: the start directory could not be read at start.");
}

std::vector<std::string> AddressList::readFile() const {
    requireFile();
    std::vector<std::string> lines = readBoundedTextLines(listPath_, kBounds);
    if (sorted_) sortItems(lines);
    return lines;
}

void AddressList::write() const { writeTextLinesDurably(listPath_, items_); }

}  // namespace pelvan
