// The controller address list in use: loaded from the address list file at start, edited by
// "+" and "-" (each changes the file by exactly one entry), thinned by the acquisition cycle
// in memory only. Every write of the file is atomic and flushed to the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pelvan {

// The largest address list file (and default list file) that is read; a larger one is
// refused whole, and "+" never writes one.
inline constexpr std::size_t kMaxAddressListLines = 10000;
inline constexpr std::size_t kMaxAddressListBytes = 1024 * 1024;

class AddressList {
public:
    // A list without files (the start directory could not be read): empty, and every read or
    // edit throws FileError saying so.
    AddressList() = default;
    // Paths of the address list file and of the default address list file (read only).
    AddressList(std::string listPath, std::string defaultListPath);

    // Loads the address list file; when it does not exist, loads the default list file and
    // writes its lines at once, unchanged, as the address list file. When neither can be
    // read, the list stays empty, nothing is written and FileError says so in Polish: which
    // file could not be read (its path, then the file's error), that nothing will be polled,
    // and what to do.
    // When the copy cannot be written (a read-only folder, a full disk), the list is the
    // default list, kept in memory for the whole run (see inMemoryOnly), and FileError says
    // so in Polish, naming the file and the system's reason. A file beyond the bounds above
    // counts as unreadable, here and in every read below.
    void loadAtStart();

    // Replaces the items with the lines of the address list file (in sorted order once
    // sorted); the file is never written. A file that cannot be read throws FileError and
    // leaves the items as they were. A list kept in memory only gets its loaded items back.
    void reRead();

    // "+": reads the address list file as reRead does, appends `text` unchanged (an empty
    // text and an address already listed too), switches to sorted order for the rest of the
    // run, sorts and writes the file; the items then are that new list. Entries that the
    // cycle dropped from memory thus stay in the file. A file that cannot be read, or a new
    // list beyond the bounds above, throws FileError and changes nothing; a failed write
    // throws FileError with the new list already in memory and the old file whole. A list
    // kept in memory only is never changed: FileError gives the reason the file could not be
    // made.
    void add(const std::string& text);

    // "-": the text of the item at `selectedIndex` (-1 or outside the list: nothing
    // selected) leaves the list of the address list file, read as reRead does, once: the
    // first entry equal to it, when there is one. The file is written, also when nothing
    // was removed, and the items then are the file's new list. Errors as for add.
    void remove(int selectedIndex);

    // The acquisition cycle drops an unreachable controller: memory only, never written.
    // A position outside the list removes nothing. The cycle drops at the position it has
    // reached in its pass, which only moves on: such drops take constant time (amortised over
    // the pass), whatever the list's length.
    void removeAt(int position);

    // The list in use, in order. Constant time for size() and at() (which throws
    // std::out_of_range outside the list); items() gathers the list once after drops.
    const std::vector<std::string>& items() const;
    int size() const { return static_cast<int>(items_.size() - (next_ - kept_)); }
    const std::string& at(int position) const;
    // Changes whenever the list in use changes (loaded, re-read, edited, an entry dropped):
    // whoever shows the list redraws it when it finds a new version.
    uint64_t version() const { return version_; }
    // The items as the file last gave them, before the cycle's drops in memory.
    const std::vector<std::string>& fileItems() const { return fileItems_; }

    // Sorted order is a state of this run only. It reaches the next run through the file,
    // which is written sorted; a restarted list keeps the file's order until the next "+".
    bool sorted() const { return sorted_; }
    // False for a list without files.
    bool hasFile() const { return !listPath_.empty(); }
    // True when the address list file could not be made at start: the default list is polled
    // from memory, and "+" and "-" refuse.
    bool inMemoryOnly() const { return !memoryOnlyReason_.empty(); }

private:
    // Throws FileError for a list without files, or kept in memory only.
    void requireFile() const;
    std::vector<std::string> readFile() const;  // the file's lines, sorted once sorted
    void write() const;
    void setItems(std::vector<std::string> items);
    // Closes the gap of dropped entries.
    void gather() const;

    std::string listPath_;
    std::string defaultListPath_;
    // The list in use is items_[0, kept_) followed by items_[next_, end): the entries in
    // between were dropped since the list was last gathered.
    mutable std::vector<std::string> items_;
    mutable std::size_t kept_ = 0;
    mutable std::size_t next_ = 0;
    std::vector<std::string> fileItems_;
    uint64_t version_ = 0;
    bool sorted_ = false;
    // When the list file could not be made at start: the system's reason, and the list loaded.
    std::string memoryOnlyReason_;
    std::vector<std::string> memoryOnlyItems_;
};

}  // namespace pelvan
