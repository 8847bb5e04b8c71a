/*
 * Keeps the list being polled apart from the list on disk. Edits start from the file, not from
 * memory, so entries dropped by removeAt survive them: readFile gives the lines, setItems installs
 * the changed list, and write saves what items() returns. Drops only widen a gap inside items_,
 * which at() and size() skip and gather closes. If the file could not be created at start,
 * memoryOnlyReason_ is set and requireFile then blocks every edit.
 */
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

constexpr const char* kRemoveFirst = "Usuń najpierw zbędne adresy przyciskiem „-”.";

// A file's path as a message quotes it.
std::string shownPath(const std::string& path) { return "„" + printableText(path) + "”"; }

// Text order, byte by byte: "192.168.0.3" after "192.168.0.210"; equal items keep their order.
void sortItems(std::vector<std::string>& items) { std::stable_sort(items.begin(), items.end()); }

// The lines of a list file read at start. When it cannot be read the list stays empty: the
// file's error is led by what failed and followed by what it means and what to do.
std::vector<std::string> readAtStart(const std::string& path, const std::string& failed,
                                     const std::string& toDo) {
    try {
        return readBoundedTextLines(path, kBounds);
    } catch (const FileError& e) {
        const std::string what = e.what();
        // The file's message may or may not end with a full stop; exactly one is wanted before the
        // next sentence.
        throw FileError(failed + ": " + what + (what.ends_with('.') ? " " : ". ") +
                            "Lista adresów jest pusta, więc żaden sterownik nie będzie odpytywany. " + toDo,
                        e.reason);
    }
}

}  // namespace

AddressList::AddressList(std::string listPath, std::string defaultListPath)
    : listPath_(std::move(listPath)), defaultListPath_(std::move(defaultListPath)) {}

void AddressList::loadAtStart() {
    // Must come before requireFile, which would otherwise refuse a new load because of an earlier
    // failure.
    memoryOnlyReason_.clear();
    requireFile();
    std::error_code ec;  // an error other than "not found" leaves the read to report it
    // If the existence check itself fails, this branch is still taken, so the default list is
    // never written over a file that may be there.
    if (std::filesystem::exists(pathFromText(listPath_), ec) || ec) {
        setItems(readAtStart(listPath_, "Nie można wczytać listy adresów z pliku " + shownPath(listPath_),
                             "Popraw plik i uruchom program ponownie."));
        return;
    }
    setItems(readAtStart(defaultListPath_,
                         "Nie ma pliku listy adresów " + shownPath(listPath_) +
                             ", a listy domyślnej nie można wczytać z pliku " + shownPath(defaultListPath_),
                         "Zapisz adresy sterowników w pliku " + shownPath(listPath_) +
                             ", po jednym w wierszu, i uruchom program ponownie."));
    try {
        write();
    } catch (const FileError& e) {
        // The reason must not be empty, because inMemoryOnly() tests just that; hence the fallback
        // to the whole message.
        memoryOnlyReason_ = e.reason.empty() ? e.what() : e.reason;
        // A separate copy, since removeAt thins items_ and reRead needs the full list to restore.
        memoryOnlyItems_ = items();
        throw FileError("Nie można utworzyć pliku listy adresów " + shownPath(listPath_) + " (" +
                            memoryOnlyReason_ + "). Sterowniki są odpytywane z listy domyślnej " +
                            shownPath(defaultListPath_) +
                            " w pamięci; przyciski „+” i „-” nie zmienią listy, dopóki folder nie przyjmie "
                            "pliku (potem uruchom program ponownie).",
                        memoryOnlyReason_);
    }
}

// readFile runs before setItems, so when it throws the items stay untouched. A list without files
// also ends there, in requireFile.
void AddressList::reRead() { setItems(inMemoryOnly() ? memoryOnlyItems_ : readFile()); }

void AddressList::add(const std::string& text) {
    std::vector<std::string> lines = readFile();
    lines.push_back(text);
    // `lines` already holds the new entry, so a file with exactly the maximum number of lines is
    // refused here, before anything has changed.
    if (lines.size() > kBounds.maxLines)
        throw FileError("Plik listy adresów " + shownPath(listPath_) + " ma już " +
                        std::to_string(kBounds.maxLines) +
                        " wierszy, najwięcej, ile może mieć: adresu nie dodano. " + kRemoveFirst);
    if (fileBytes(lines) > kBounds.maxBytes)
        throw FileError("Plik listy adresów " + shownPath(listPath_) + " miałby po dodaniu ponad " +
                        std::to_string(kBounds.maxBytes) +
                        " bajtów, a może mieć najwyżej tyle: adresu nie dodano. " + kRemoveFirst);
    // Set only after both bounds are checked, so a refused entry does not switch the order.
    sorted_ = true;
    sortItems(lines);
    setItems(std::move(lines));
    write();
}

void AddressList::remove(int selectedIndex) {
    std::vector<std::string> lines = readFile();
    if (selectedIndex >= 0 && selectedIndex < size()) {
        // The index belongs to the list in memory, which may be shorter than the file or ordered
        // differently, so the entry is found by its text. It must be looked up before setItems
        // replaces that list.
        const auto found = std::find(lines.begin(), lines.end(), at(selectedIndex));
        if (found != lines.end()) lines.erase(found);
    }
    setItems(std::move(lines));
    write();
}

void AddressList::removeAt(int position) {
    if (position < 0 || position >= size()) return;
    const auto p = static_cast<std::size_t>(position);
    // The gap only moves forward, so a position before it needs the gap closed first; that costs
    // time in proportion to the list.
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

// The reference shows the list only until the next removeAt, which leaves dropped entries in the
// vector until items() is called again. Though const, this call may modify members, so threads
// sharing the list need a lock.
const std::vector<std::string>& AddressList::items() const {
    gather();
    return items_;
}

const std::string& AddressList::at(int position) const {
    if (position < 0 || position >= size()) throw std::out_of_range("address list position");
    const auto p = static_cast<std::size_t>(position);
    // Positions past the gap are shifted by its width: with kept_ 2 and next_ 4, position 2 is
    // items_[4].
    return p < kept_ ? items_[p] : items_[p + (next_ - kept_)];
}

void AddressList::setItems(std::vector<std::string> items) {
    // Copied before the move below empties `items`.
    fileItems_ = items;
    items_ = std::move(items);
    kept_ = next_ = 0;
    ++version_;
}

void AddressList::gather() const {
    if (kept_ == next_) return;
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(kept_),
                 items_.begin() + static_cast<std::ptrdiff_t>(next_));
    // version_ stays as it is, because closing the gap does not change the list a caller sees.
    kept_ = next_ = 0;
}

void AddressList::requireFile() const {
    if (!hasFile())
        throw FileError(
            "Lista adresów nie ma pliku, bo przy starcie nie można było odczytać folderu roboczego: "
            "uruchom program ponownie w folderze, do którego masz dostęp.");
    if (inMemoryOnly())
        throw FileError("Lista adresów nie została zmieniona: pliku " + shownPath(listPath_) +
                            " nie można utworzyć (" + memoryOnlyReason_ + ").",
                        memoryOnlyReason_);
}

std::vector<std::string> AddressList::readFile() const {
    requireFile();
    // Reads afresh each time, so changes made to the file outside the program are kept by the next
    // edit.
    std::vector<std::string> lines = readBoundedTextLines(listPath_, kBounds);
    if (sorted_) sortItems(lines);
    return lines;
}

void AddressList::write() const { writeTextLinesDurably(listPath_, items()); }

}  // namespace pelvan
