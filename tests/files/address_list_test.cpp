#include "files/address_list.h"

#include "base/errors.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

using namespace pelvan;
using Items = std::vector<std::string>;

namespace {

class AddressListTest : public test::TempDirTest {
protected:
    AddressList makeList() const { return AddressList(path("PelvanIPall.txt"), path("adresListIPall.txt")); }
    std::string listBytes() const { return readBytes("PelvanIPall.txt"); }

    // A list loaded from an address list file of these bytes.
    AddressList loaded(const std::string& bytes) const {
        writeBytes("PelvanIPall.txt", bytes);
        AddressList list = makeList();
        list.loadAtStart();
        return list;
    }
};

}  // namespace

TEST_F(AddressListTest, FirstRunCopiesTheDefaultListAsTheAddressListFile) {
    const std::string defaultBytes =
        "\xEF\xBB\xBF"
        "10.0.0.2\n\n10.0.0.1\n";
    writeBytes("adresListIPall.txt", defaultBytes);
    AddressList list = makeList();
    list.loadAtStart();
    EXPECT_EQ(list.items(), (Items{"10.0.0.2", "", "10.0.0.1"}));
    EXPECT_FALSE(list.sorted());
    EXPECT_EQ(listBytes(), "10.0.0.2\r\n\r\n10.0.0.1\r\n");
    EXPECT_EQ(readBytes("adresListIPall.txt"), defaultBytes);
}

TEST_F(AddressListTest, AnExistingAddressListFileIsLoadedAndNotRewritten) {
    writeBytes("adresListIPall.txt", "10.0.0.9\r\n");
    static const char bytes[] =
        "\xFF\xFE"
        "h\0o\0s\0t\0\n\0"
        "1\0.\0"
        "2\0\r\0";
    const std::string utf16(bytes, sizeof bytes - 1);
    AddressList list = loaded(utf16);
    EXPECT_EQ(list.items(), (Items{"host", "1.2"}));
    EXPECT_EQ(list.size(), 2);
    EXPECT_EQ(list.at(1), "1.2");
    EXPECT_EQ(listBytes(), utf16);
}

TEST_F(AddressListTest, NeitherListReadableReportsTheMissingFileAndWritesNothing) {
    AddressList list = makeList();
    try {
        list.loadAtStart();
        FAIL() << "no error";
    } catch (const FileError& e) {
        const std::string said = "Nie ma pliku listy adresów „" + path("PelvanIPall.txt") +
                                 "”, a listy domyślnej nie można wczytać z pliku „" +
                                 path("adresListIPall.txt") + "”: Cannot open file \"" +
                                 path("adresListIPall.txt") + "\".";
        EXPECT_EQ(std::string(e.what()).rfind(said, 0), 0u) << e.what();
    }
    EXPECT_EQ(list.size(), 0);
    EXPECT_FALSE(exists("PelvanIPall.txt"));
}

TEST_F(AddressListTest, AddAppendsUncheckedAndSwitchesToTextOrder) {
    AddressList list = loaded("192.168.0.210\r\n192.168.0.10\r\n");
    list.add("192.168.0.3");
    EXPECT_TRUE(list.sorted());
    EXPECT_EQ(list.items(), (Items{"192.168.0.10", "192.168.0.210", "192.168.0.3"}));
    EXPECT_EQ(listBytes(), "192.168.0.10\r\n192.168.0.210\r\n192.168.0.3\r\n");

    list.add("192.168.0.210");  // already listed: listed twice, polled twice
    list.add("");               // empty address field: an empty entry
    const Items expected{"", "192.168.0.10", "192.168.0.210", "192.168.0.210", "192.168.0.3"};
    EXPECT_EQ(list.items(), expected);
    EXPECT_EQ(listBytes(), "\r\n192.168.0.10\r\n192.168.0.210\r\n192.168.0.210\r\n192.168.0.3\r\n");
    EXPECT_EQ(loaded(listBytes()).items(), expected);
}

TEST_F(AddressListTest, SortedOrderReachesTheNextRunOnlyThroughTheFile) {
    AddressList first = loaded("c\r\na\r\n");
    first.add("b");
    EXPECT_EQ(first.items(), (Items{"a", "b", "c"}));

    AddressList restarted = makeList();
    restarted.loadAtStart();
    EXPECT_EQ(restarted.items(), (Items{"a", "b", "c"}));
    EXPECT_FALSE(restarted.sorted());

    // A file edited by hand: the sorted list re-reads it into order, the restarted one not.
    writeBytes("PelvanIPall.txt", "z\r\ny\r\nx\r\n");
    first.reRead();
    restarted.reRead();
    EXPECT_EQ(first.items(), (Items{"x", "y", "z"}));
    EXPECT_EQ(restarted.items(), (Items{"z", "y", "x"}));
}

TEST_F(AddressListTest, RemoveDeletesTheSelectedEntryAndAlwaysWrites) {
    AddressList list = loaded("a\nb\nc\n");
    list.remove(1);
    EXPECT_EQ(list.items(), (Items{"a", "c"}));
    EXPECT_EQ(listBytes(), "a\r\nc\r\n");

    // Nothing selected: the file is written again, as it reads (its LF ends become CR LF).
    for (int nothingSelected : {-1, 2}) {
        writeBytes("PelvanIPall.txt", "a\nc\n");
        list.remove(nothingSelected);
        EXPECT_EQ(list.items(), (Items{"a", "c"})) << nothingSelected;
        EXPECT_EQ(listBytes(), "a\r\nc\r\n") << nothingSelected;
    }
}

// The cycle drops unreachable controllers from memory during a pass; "+" and "-" meanwhile
// change the file by the one entry edited and keep every other entry the file holds.
TEST_F(AddressListTest, EditsAfterCycleDropsKeepEveryEntryOfTheFile) {
    const struct {
        const char* name;
        std::string file;
        std::vector<int> drops;  // removeAt positions, in order
        char edit;               // '+' adds `text`; '-' removes the entry of memory at `selected`
        std::string text;
        int selected;
        Items after;         // the file and the list in memory afterwards
        std::string edited;  // the file as edited by hand before the edit, when not empty
    } cases[] = {
        {"+ after drops", "d\nb\nc\na\n", {0, 1}, '+', "e", -1, {"a", "b", "c", "d", "e"}, ""},
        {"+ of a dropped entry", "a\nb\n", {0}, '+', "a", -1, {"a", "a", "b"}, ""},
        {"+ of an empty text", "b\na\n", {1}, '+', "", -1, {"", "a", "b"}, ""},
        {"- after drops, file order kept", "d\nb\nc\na\n", {0, 1}, '-', "", 1, {"d", "b", "c"}, ""},
        {"- of a duplicate removes one", "a\nb\na\nc\n", {1}, '-', "", 0, {"b", "a", "c"}, ""},
        {"- of an entry no longer in the file", "a\nb\n", {}, '-', "", 1, {"a", "c"}, "a\nc\n"},
        {"- with nothing selected", "d\nb\nc\n", {0, 0}, '-', "", -1, {"d", "b", "c"}, ""},
        {"- past the end of memory", "d\nb\nc\n", {0, 0}, '-', "", 1, {"d", "b", "c"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AddressList list = loaded(c.file);
        for (int position : c.drops) list.removeAt(position);
        if (!c.edited.empty()) writeBytes("PelvanIPall.txt", c.edited);
        if (c.edit == '+')
            list.add(c.text);
        else
            list.remove(c.selected);
        EXPECT_EQ(list.items(), c.after);
        AddressList reloaded = makeList();
        reloaded.loadAtStart();
        EXPECT_EQ(reloaded.items(), c.after);
    }
}

TEST_F(AddressListTest, RemoveInSortedOrderKeepsTheFileSorted) {
    AddressList list = loaded("b\r\nc\r\n");
    list.add("a");
    writeBytes("PelvanIPall.txt", "z\r\nc\r\nb\r\na\r\n");  // edited by hand meanwhile
    list.remove(1);                                         // "b"
    EXPECT_EQ(list.items(), (Items{"a", "c", "z"}));
    EXPECT_EQ(listBytes(), "a\r\nc\r\nz\r\n");
}

TEST_F(AddressListTest, UnreadableFileMakesEditsChangeNothing) {
    for (const bool directory : {false, true}) {
        SCOPED_TRACE(directory ? "a directory in its place" : "missing");
        AddressList list = loaded("b\r\na\r\n");
        list.removeAt(0);
        std::filesystem::remove(dir / "PelvanIPall.txt");
        if (directory) std::filesystem::create_directory(dir / "PelvanIPall.txt");
        EXPECT_THROW(list.add("c"), FileError);
        EXPECT_THROW(list.remove(0), FileError);
        EXPECT_EQ(list.items(), (Items{"a"}));
        EXPECT_FALSE(list.sorted());
        EXPECT_EQ(std::filesystem::is_directory(dir / "PelvanIPall.txt"), directory);
        EXPECT_EQ(exists("PelvanIPall.txt"), directory);
        std::filesystem::remove(dir / "PelvanIPall.txt");
    }
}

TEST_F(AddressListTest, CycleDropsAreMemoryOnlyAndReReadBringsThemBack) {
    AddressList list = loaded("a\r\nb\r\nc\r\n");
    list.removeAt(0);
    list.removeAt(1);
    list.removeAt(5);
    EXPECT_EQ(list.items(), (Items{"b"}));
    EXPECT_EQ(list.fileItems(), (Items{"a", "b", "c"}));
    EXPECT_EQ(listBytes(), "a\r\nb\r\nc\r\n");
    list.reRead();
    EXPECT_EQ(list.items(), (Items{"a", "b", "c"}));

    std::filesystem::remove(dir / "PelvanIPall.txt");
    list.removeAt(0);
    EXPECT_THROW(list.reRead(), FileError);
    EXPECT_EQ(list.items(), (Items{"b", "c"}));
    EXPECT_FALSE(exists("PelvanIPall.txt"));
}

TEST_F(AddressListTest, FailedWritesKeepMemoryAndTheOldFile) {
    AddressList list = loaded("a\r\nb\r\n");
    blockWrites("PelvanIPall.txt");
    EXPECT_THROW(list.add("c"), FileError);
    EXPECT_EQ(list.items(), (Items{"a", "b", "c"}));
    // "-" starts again from the file: the entry added above is not in it.
    EXPECT_THROW(list.remove(0), FileError);
    EXPECT_EQ(list.items(), (Items{"b"}));
    EXPECT_EQ(listBytes(), "a\r\nb\r\n");
    EXPECT_TRUE(exists("PelvanIPall.txt.tmp"));  // the obstacle, nothing else
}

#ifndef _WIN32  // a read-only directory refuses no write on Windows
TEST_F(AddressListTest, ReadOnlyDirectoryFailsTheWritesAndKeepsTheOldFile) {
    writeBytes("PelvanIPall.txt", "b\r\na\r\n");
    makeDirectoryReadOnly();
    const int failedStep = runUnprivileged([this] {
        AddressList list = makeList();
        list.loadAtStart();
        list.removeAt(0);
        try {
            list.add("c");
            return 1;
        } catch (const FileError&) {
        }
        if (list.items() != Items{"a", "b", "c"}) return 2;
        try {
            list.remove(1);
            return 3;
        } catch (const FileError&) {
        }
        return list.items() == Items{"a"} ? 0 : 4;  // the file's list less "b"; "c" never reached it
    });
    EXPECT_EQ(failedStep, 0);
    EXPECT_EQ(listBytes(), "b\r\na\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}
#endif

TEST_F(AddressListTest, FailedCopyOfTheDefaultListKeepsTheLoadedList) {
    writeBytes("adresListIPall.txt", "10.0.0.1\r\n");
    blockWrites("PelvanIPall.txt");
    AddressList list = makeList();
    EXPECT_THROW(list.loadAtStart(), FileError);
    EXPECT_EQ(list.items(), (Items{"10.0.0.1"}));
    EXPECT_FALSE(exists("PelvanIPall.txt"));
}

#ifndef _WIN32  // a read-only directory refuses no write on Windows
// A working directory that cannot take the copy of the default list: the default list is
// polled from memory, re-reads bring back what the cycle dropped, "+" and "-" refuse with the
// system's reason. As root, whom a read-only directory does not stop, this runs as "nobody".
TEST_F(AddressListTest, ReadOnlyDirectoryKeepsTheDefaultListInMemory) {
    writeBytes("adresListIPall.txt", "10.0.0.1\r\n10.0.0.2\r\n");
    makeDirectoryReadOnly();
    const int failedStep = runUnprivileged([this] {
        AddressList list = makeList();
        try {
            list.loadAtStart();
            return 1;
        } catch (const FileError& e) {
            const std::string said = e.what();
            if (said.find("PelvanIPall.txt") == std::string::npos ||
                said.find("brak uprawnień") == std::string::npos || e.reason != "brak uprawnień")
                return 2;
        }
        if (!list.inMemoryOnly() || list.items() != Items{"10.0.0.1", "10.0.0.2"}) return 3;
        list.removeAt(0);  // dropped by the cycle for the pass
        list.reRead();     // the pass ends
        if (list.items() != Items{"10.0.0.1", "10.0.0.2"}) return 4;
        for (const auto& edit :
             std::vector<std::function<void()>>{[&] { list.add("10.0.0.3"); }, [&] { list.remove(0); }}) {
            try {
                edit();
                return 5;
            } catch (const FileError& e) {
                if (std::string(e.what()).find("(brak uprawnień)") == std::string::npos) return 6;
            }
        }
        return list.items() == Items{"10.0.0.1", "10.0.0.2"} ? 0 : 7;
    });
    EXPECT_EQ(failedStep, 0);
    EXPECT_FALSE(exists("PelvanIPall.txt"));
}

// The cycle drops entries at the position it has reached, which only moves on; "+" in between
// brings back the file's list.
#endif

TEST_F(AddressListTest, DropsInAPassKeepTheOrderAndMoveTheVersion) {
    AddressList list = loaded("a\r\nb\r\nc\r\nd\r\ne\r\nf\r\n");
    uint64_t version = list.version();
    for (const int position : {1, 1, 2, 2}) {  // b, c; then e, f past d
        list.removeAt(position);
        EXPECT_GT(list.version(), version);
        version = list.version();
    }
    EXPECT_EQ(list.size(), 2);
    EXPECT_EQ(list.at(0), "a");
    EXPECT_EQ(list.at(1), "d");
    EXPECT_THROW(list.at(2), std::out_of_range);
    list.removeAt(0);  // behind the last drop
    list.removeAt(5);  // outside: nothing
    EXPECT_EQ(list.items(), (Items{"d"}));
    list.add("b");
    EXPECT_EQ(list.items(), (Items{"a", "b", "b", "c", "d", "e", "f"}));
}

namespace {

// `lines` lines of `width` bytes each, CR LF ended.
std::string listOf(std::size_t lines, std::size_t width) {
    std::string bytes;
    for (std::size_t i = 0; i < lines; ++i)
        bytes += std::string(width, static_cast<char>('a' + i % 26)) + "\r\n";
    return bytes;
}

constexpr std::size_t kLineBytes = 128;  // kMaxAddressListBytes is a multiple of it
const std::size_t kLinesFillingTheBytes = kMaxAddressListBytes / kLineBytes;

}  // namespace

TEST_F(AddressListTest, FilesWithinTheBoundsLoad) {
    static_assert(kMaxAddressListBytes % kLineBytes == 0);
    ASSERT_LE(kLinesFillingTheBytes, kMaxAddressListLines);
    const struct {
        std::string bytes;
        std::size_t lines;
    } cases[] = {{std::string(kMaxAddressListLines, '\n'), kMaxAddressListLines},
                 {listOf(kLinesFillingTheBytes, kLineBytes - 2), kLinesFillingTheBytes}};
    for (const auto& c : cases) {
        AddressList list = loaded(c.bytes);
        EXPECT_EQ(list.items().size(), c.lines);
        list.reRead();
        EXPECT_EQ(list.items().size(), c.lines);
    }
}

// A list file beyond the bounds is refused at every read, naming the file and the bound,
// and the list in memory stays as it was.
TEST_F(AddressListTest, FilesBeyondTheBoundsAreRefusedAndChangeNothing) {
    const struct {
        const char* name;
        std::string bytes;
        std::string bound;
    } cases[] = {
        {"one line too many", std::string(kMaxAddressListLines + 1, '\n'),
         std::to_string(kMaxAddressListLines)},
        {"one line too many, not ended", std::string(kMaxAddressListLines, '\n') + "x",
         std::to_string(kMaxAddressListLines)},
        {"one byte too many", listOf(kLinesFillingTheBytes, kLineBytes - 2) + "x",
         std::to_string(kMaxAddressListBytes)},
    };
    // The file by its full path and the bound it passed.
    const auto expectRefused = [this](const std::function<void()>& read, const std::string& file,
                                      const std::string& bound) {
        try {
            read();
            ADD_FAILURE() << "no error";
        } catch (const FileError& e) {
            const std::string said = "Plik „" + path(file) + "” ma ponad " + bound + " ";
            EXPECT_NE(std::string(e.what()).find(said), std::string::npos) << e.what();
        }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AddressList list = loaded("b\r\na\r\n");
        list.removeAt(0);
        writeBytes("PelvanIPall.txt", c.bytes);
        expectRefused([&] { list.reRead(); }, "PelvanIPall.txt", c.bound);
        expectRefused([&] { list.add("c"); }, "PelvanIPall.txt", c.bound);
        expectRefused([&] { list.remove(0); }, "PelvanIPall.txt", c.bound);
        EXPECT_EQ(list.items(), Items{"a"});
        EXPECT_FALSE(list.sorted());
        EXPECT_EQ(listBytes(), c.bytes);

        AddressList atStart = makeList();
        expectRefused([&] { atStart.loadAtStart(); }, "PelvanIPall.txt", c.bound);
        EXPECT_EQ(atStart.size(), 0);

        std::filesystem::remove(dir / "PelvanIPall.txt");
        writeBytes("adresListIPall.txt", c.bytes);
        expectRefused([&] { atStart.loadAtStart(); }, "adresListIPall.txt", c.bound);
        EXPECT_EQ(atStart.size(), 0);
        EXPECT_FALSE(exists("PelvanIPall.txt"));
        std::filesystem::remove(dir / "adresListIPall.txt");
    }
}

// A huge file is refused after reading just past the bound, never held whole.
TEST_F(AddressListTest, AHugeFileIsRefusedWithoutBeingReadWhole) {
    constexpr std::uintmax_t kHuge = std::uintmax_t{64} << 30;  // 64 GiB, sparse
    writeBytes("PelvanIPall.txt", "");
    std::error_code ec;
    std::filesystem::resize_file(dir / "PelvanIPall.txt", kHuge, ec);
    if (ec) GTEST_SKIP() << "no sparse file of 64 GiB here: " << ec.message();
    AddressList list = makeList();
    EXPECT_THROW(list.loadAtStart(), FileError);
    EXPECT_EQ(list.size(), 0);
}

TEST_F(AddressListTest, AddNeverWritesAFileBeyondTheBounds) {
    const struct {
        const char* name;
        std::string bytes;
        std::string text;
        std::string said;  // after the file's path
    } cases[] = {
        {"lines", std::string(kMaxAddressListLines, '\n'), "x",
         "ma już 10000 wierszy, najwięcej, ile może mieć"},
        {"bytes", listOf(kLinesFillingTheBytes - 1, kLineBytes - 2), std::string(kLineBytes - 1, 'x'),
         "miałby po dodaniu ponad 1048576 bajtów, a może mieć najwyżej tyle"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AddressList list = loaded(c.bytes);
        const Items before = list.items();
        try {
            list.add(c.text);
            ADD_FAILURE() << "no error";
        } catch (const FileError& e) {
            const std::string said = "Plik listy adresów „" + path("PelvanIPall.txt") + "” " + c.said;
            EXPECT_EQ(std::string(e.what()).rfind(said, 0), 0u) << e.what();
        }
        EXPECT_EQ(list.items(), before);
        EXPECT_FALSE(list.sorted());
        EXPECT_EQ(listBytes(), c.bytes);
    }
    AddressList list = loaded(listOf(kLinesFillingTheBytes - 1, kLineBytes - 2));
    list.add(std::string(kLineBytes - 2, 'x'));  // fills the bound exactly
    EXPECT_EQ(listBytes().size(), kMaxAddressListBytes);
    list.reRead();
    EXPECT_EQ(list.size(), static_cast<int>(kLinesFillingTheBytes));
}
