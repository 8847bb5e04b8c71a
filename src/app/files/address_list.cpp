/*
 * Holds the address list in memory beside its file. Adding and removing start from a fresh read of
 * the file and write the result back, while `removeAt` thins only the copy in memory until the
 * next `reRead`.
 */
#include "address_list.h"

#include "text_file.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

namespace pelvan {

namespace {

// Text order, byte by byte: "192.168.0.3" after "192.168.0.210"; equal items keep their order.
void sortItems(std::vector<std::string>& items) { std::stable_sort(items.begin(), items.end()); }

}  // namespace

AddressList::AddressList(std::string listPath, std::string defaultListPath)
    : listPath_(std::move(listPath)), defaultListPath_(std::move(defaultListPath)) {}

void AddressList::loadAtStart() {
    std::error_code ec;  // an error other than "not found" leaves the read to report it
    // The default list is used only when the file is surely absent, and is then written out as the
    // list.
    if (std::filesystem::exists(listPath_, ec) || ec) {
        items_ = readTextLines(listPath_);
        return;
    }
    items_ = readTextLines(defaultListPath_);
    write();
}

void AddressList::reRead() { items_ = readFile(); }

void AddressList::add(const std::string& text) {
    std::vector<std::string> lines = readFile();
    lines.push_back(text);
    // From the first add on, later reads by this object are sorted too.
    sorted_ = true;
    sortItems(lines);
    items_ = std::move(lines);
    write();
}

void AddressList::remove(int selectedIndex) {
    std::vector<std::string> lines = readFile();
    if (selectedIndex >= 0 && selectedIndex < size()) {
        // Matched by text, since positions in a thinned `items_` differ from the file's; of
        // duplicates only the first goes.
        const auto found = std::find(lines.begin(), lines.end(), items_[selectedIndex]);
        if (found != lines.end()) lines.erase(found);
    }
    items_ = std::move(lines);
    write();
}

void AddressList::removeAt(int position) {
    if (position >= 0 && position < size()) items_.erase(items_.begin() + position);
}

std::vector<std::string> AddressList::readFile() const {
    std::vector<std::string> lines = readTextLines(listPath_);
    if (sorted_) sortItems(lines);
    return lines;
}

void AddressList::write() const { writeTextLinesDurably(listPath_, items_); }

}  // namespace pelvan
