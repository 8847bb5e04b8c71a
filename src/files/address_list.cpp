#include "files/address_list.h"

#include "base/errors.h"
#include "base/path_text.h"
#include "base/printable_text.h"
#include "base/text_file.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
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
    memoryOnlyReason_.clear();
    requireFile();
    std::error_code ec;  // an error other than "not found" leaves the read to report it
    if (std::filesystem::exists(pathFromText(listPath_), ec) || ec) {
        setItems(readFile());
        return;
    }
    setItems(readBoundedTextLines(defaultListPath_, kBounds));
    try {
        write();
    } catch (const FileError& e) {
        memoryOnlyReason_ = e.reason.empty() ? e.what() : e.reason;
        memoryOnlyItems_ = items();
        throw FileError("Nie można utworzyć pliku listy adresów \"" + printableText(listPath_) + "\" (" +
                            memoryOnlyReason_ + "). Sterowniki są odpytywane z listy domyślnej \"" +
                            printableText(defaultListPath_) +
                            "\" w pamięci; przyciski \"+\" i \"-\" nie zmienią listy, dopóki folder nie przyjmie "
                            "pliku (potem uruchom program ponownie).",
                        memoryOnlyReason_);
    }
}

void AddressList::reRead() { setItems(inMemoryOnly() ? memoryOnlyItems_ : readFile()); }

void AddressList::add(const std::string& text) {
    std::vector<std::string> lines = readFile();
    lines.push_back(text);
    if (lines.size() > kBounds.maxLines || fileBytes(lines) > kBounds.maxBytes)
        throw FileError("Address list file \"" + printableText(listPath_) + "\" would exceed " +
                        std::to_string(kBounds.maxLines) + " lines or " + std::to_string(kBounds.maxBytes) +
                        " bytes, the most it may hold: the address is not added.");
    sorted_ = true;
    sortItems(lines);
    setItems(std::move(lines));
    write();
}

void AddressList::remove(int selectedIndex) {
    std::vector<std::string> lines = readFile();
    if (selectedIndex >= 0 && selectedIndex < size()) {
        const auto found = std::find(lines.begin(), lines.end(), at(selectedIndex));
        if (found != lines.end()) lines.erase(found);
    }
    setItems(std::move(lines));
    write();
}

void AddressList::removeAt(int position) {
    if (position < 0 || position >= size()) return;
    const auto p = static_cast<std::size_t>(position);
    if (p < kept_) gather();  // before the gap: not the cycle's way, but allowed
    if (kept_ == next_) {
        kept_ = next_ = p;  // no gap yet: it opens here
    } else {
        // The entries between the gap and `position` move down before it, once per pass.
        for (; kept_ < p; ++kept_, ++next_) items_[kept_] = std::move(items_[next_]);
    }
    ++next_;
    ++version_;
}

const std::vector<std::string>& AddressList::items() const {
    gather();
    return items_;
}

const std::string& AddressList::at(int position) const {
    if (position < 0 || position >= size()) throw std::out_of_range("address list position");
    const auto p = static_cast<std::size_t>(position);
    return p < kept_ ? items_[p] : items_[p + (next_ - kept_)];
}

void AddressList::setItems(std::vector<std::string> items) {
    fileItems_ = items;
    items_ = std::move(items);
    kept_ = next_ = 0;
    ++version_;
}

void AddressList::gather() const {
    if (kept_ == next_) return;
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(kept_),
                 items_.begin() + static_cast<std::ptrdiff_t>(next_));
    kept_ = next_ = 0;
}

void AddressList::requireFile() const {
    if (!hasFile())
        throw FileError("The address list has no file: the start directory could not be read at start.");
    if (inMemoryOnly())
        throw FileError("Lista adresów nie została zmieniona: pliku \"" + printableText(listPath_) +
                            "\" nie można utworzyć (" + memoryOnlyReason_ + ").",
                        memoryOnlyReason_);
}

std::vector<std::string> AddressList::readFile() const {
    requireFile();
    std::vector<std::string> lines = readBoundedTextLines(listPath_, kBounds);
    if (sorted_) sortItems(lines);
    return lines;
}

void AddressList::write() const { writeTextLinesDurably(listPath_, items()); }

}  // namespace pelvan
