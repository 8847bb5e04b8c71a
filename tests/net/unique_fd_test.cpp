// UniqueFd: who closes a descriptor, and when. A descriptor's own pipe tells whether it is
// still open: the read end sees the end of the stream once the write end has closed. (Asking
// the number with fcntl could not tell a closed descriptor from one that another thread, a
// name lookup of the client say, opened under the same number at once.)
#include "net/unique_fd.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <unistd.h>
#include <utility>

namespace pelvan {
namespace {

// A pipe whose write end goes to the test's owner; the read end stays here.
class Pipe {
public:
    Pipe() {
        int ends[2] = {-1, -1};
        EXPECT_EQ(::pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0) << errno;
        readEnd_ = ends[0];
        writeEnd_ = ends[1];
    }
    ~Pipe() { ::close(readEnd_); }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    // The write end, for an owner to take.
    int writeEnd() const { return writeEnd_; }
    // True while the write end is open: the read end waits for data rather than seeing the
    // end of the stream.
    bool writeEndOpen() const {
        char byte;
        const ssize_t got = ::read(readEnd_, &byte, 1);
        EXPECT_NE(got, 1) << "nothing is ever written";
        return got < 0 && errno == EAGAIN;
    }

private:
    int readEnd_ = -1;
    int writeEnd_ = -1;
};

// An operation on an owner of a write end; returns whichever owner holds the descriptor
// afterwards (empty when none does).
struct Handover {
    const char* name;
    std::function<UniqueFd(UniqueFd)> operation;
    bool open;  // the descriptor is still open afterwards, held by the returned owner
};

const Handover kHandovers[] = {
    {"destroyed", [](UniqueFd) { return UniqueFd(); }, false},
    {"reset",
     [](UniqueFd owner) {
         owner.reset();
         EXPECT_FALSE(owner.valid());
         return owner;
     },
     false},
    {"move-constructed",
     [](UniqueFd owner) {
         UniqueFd taker(std::move(owner));
         EXPECT_EQ(owner.get(), -1);  // left empty
         return taker;
     },
     true},
    {"move-assigned to an empty owner",
     [](UniqueFd owner) {
         UniqueFd taker;
         taker = std::move(owner);
         EXPECT_FALSE(owner);  // left empty
         return taker;
     },
     true},
    {"move-assigned to itself",
     [](UniqueFd owner) {
         UniqueFd& same = owner;
         owner = std::move(same);
         return owner;
     },
     true},
    {"reset to the descriptor it holds",
     [](UniqueFd owner) {
         owner.reset(owner.get());
         return owner;
     },
     true},
};

TEST(UniqueFd, EachHandoverClosesTheDescriptorOnlyWhenNoOwnerIsLeft) {
    for (const Handover& handover : kHandovers) {
        SCOPED_TRACE(handover.name);
        Pipe pipe;
        UniqueFd owner(pipe.writeEnd());
        ASSERT_TRUE(owner.valid());
        UniqueFd holder = handover.operation(std::move(owner));
        EXPECT_EQ(pipe.writeEndOpen(), handover.open);
        EXPECT_EQ(holder.valid(), handover.open);
        EXPECT_EQ(holder.get(), handover.open ? pipe.writeEnd() : -1);
    }
}

TEST(UniqueFd, ReleaseGivesTheDescriptorAwayOpen) {
    Pipe pipe;
    int released = -1;
    {
        UniqueFd owner(pipe.writeEnd());
        released = owner.release();
        EXPECT_FALSE(owner.valid());
        EXPECT_EQ(owner.get(), -1);
    }
    ASSERT_EQ(released, pipe.writeEnd());
    EXPECT_NE(::fcntl(released, F_GETFD), -1);
    EXPECT_TRUE(pipe.writeEndOpen());
    ::close(released);
    EXPECT_FALSE(pipe.writeEndOpen());
}

// Taking a new descriptor closes the one held before, and only that one.
TEST(UniqueFd, ResetAndMoveAssignmentCloseTheOldDescriptor) {
    {
        Pipe old, taken;
        UniqueFd owner(old.writeEnd());
        owner.reset(taken.writeEnd());
        EXPECT_FALSE(old.writeEndOpen());
        EXPECT_TRUE(taken.writeEndOpen());
        EXPECT_EQ(owner.get(), taken.writeEnd());
    }
    {
        Pipe old, taken;
        UniqueFd owner(old.writeEnd());
        UniqueFd source(taken.writeEnd());
        owner = std::move(source);
        EXPECT_FALSE(old.writeEndOpen());
        EXPECT_TRUE(taken.writeEndOpen());
        EXPECT_EQ(owner.get(), taken.writeEnd());
        EXPECT_FALSE(source.valid());  // left empty
    }
}

// A failed open (-1) makes an empty owner, which closes nothing and gives nothing away.
TEST(UniqueFd, NegativeValuesMakeAnEmptyOwner) {
    for (int fd : {-1, -9}) {
        UniqueFd owner(fd);
        EXPECT_FALSE(owner.valid());
        EXPECT_FALSE(owner);
        EXPECT_EQ(owner.get(), -1);
        EXPECT_EQ(owner.release(), -1);
    }
    UniqueFd owner;
    owner.reset(-3);
    EXPECT_FALSE(owner.valid());
    EXPECT_EQ(owner.get(), -1);
}

}  // namespace
}  // namespace pelvan
