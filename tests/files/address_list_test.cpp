#include "address_list.h"

#include "errors.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace pelvan;
using Items = std::vector<std::string>;

namespace {

class AddressListTest : public pelvan::testing::TempDirTest {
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
    const std::string defaultBytes = "\xEF\xBB\xBF" "10.0.0.2\n\n10.0.0.1\n";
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
    static const char bytes[] = "\xFF\xFE" "h\0o\0s\0t\0\n\0" "1\0.\0" "2\0\r\0";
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
        EXPECT_NE(std::string(e.what()).find("adresListIPall.txt"), std::string::npos) << e.what();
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

    for (int nothingSelected : {-1, 2}) {
        std::filesystem::remove(dir / "PelvanIPall.txt");
        list.remove(nothingSelected);
        EXPECT_EQ(list.items(), (Items{"a", "c"})) << nothingSelected;
        EXPECT_EQ(listBytes(), "a\r\nc\r\n") << nothingSelected;
    }
}

TEST_F(AddressListTest, CycleDropsAreMemoryOnlyAndReReadBringsThemBack) {
    AddressList list = loaded("a\r\nb\r\nc\r\n");
    list.removeAt(0);
    list.removeAt(1);
    list.removeAt(5);
    EXPECT_EQ(list.items(), (Items{"b"}));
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
    EXPECT_THROW(list.remove(0), FileError);
    EXPECT_EQ(list.items(), (Items{"b", "c"}));
    EXPECT_EQ(listBytes(), "a\r\nb\r\n");
}

TEST_F(AddressListTest, FailedCopyOfTheDefaultListKeepsTheLoadedList) {
    writeBytes("adresListIPall.txt", "10.0.0.1\r\n");
    blockWrites("PelvanIPall.txt");
    AddressList list = makeList();
    EXPECT_THROW(list.loadAtStart(), FileError);
    EXPECT_EQ(list.items(), (Items{"10.0.0.1"}));
    EXPECT_FALSE(exists("PelvanIPall.txt"));
}
