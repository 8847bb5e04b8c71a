// The parameters file and the address list file survive a kill at any moment of a write:
// a child process writes one of them in a loop and is killed at random moments; each time
// the file holds the old or the new content, whole, never a cut one.
#include "files/address_list.h"
#include "files/parameters_file.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace pelvan {
namespace {

namespace fs = std::filesystem;

constexpr int kKills = 150;
constexpr int kMaxDelayUs = 2000;
constexpr int kChildFailed = 3;

class FileKillTest : public ::testing::Test {
protected:
    // Forks a child that runs `writeLoop` until killed, kills it at a random moment once it
    // has begun writing, kKills times, and has `check` look at the file each time. Returns
    // how many kills found a write begun and not finished (a file beside the target),
    // cleaning it away. `writeLoop` calls its argument after its first write.
    int killWritersAt(const fs::path& target,
                      const std::function<void(const std::function<void()>& writing)>& writeLoop,
                      const std::function<void(int kill)>& check) {
        std::mt19937 rng(7);
        int midWrite = 0;
        for (int kill = 0; kill < kKills; ++kill) {
            int started[2];
            if (::pipe(started) != 0) {
                ADD_FAILURE() << "pipe failed";
                return midWrite;
            }
            const pid_t child = ::fork();
            if (child < 0) {
                ADD_FAILURE() << "fork failed";
                return midWrite;
            }
            if (child == 0) {
                ::close(started[0]);
                try {
                    writeLoop([&] {
                        if (started[1] < 0) return;
                        const char byte = 1;
                        (void)!::write(started[1], &byte, 1);
                        ::close(started[1]);
                        started[1] = -1;
                    });
                } catch (...) {
                }
                ::_exit(kChildFailed);
            }
            ::close(started[1]);
            char byte = 0;
            const bool writing = ::read(started[0], &byte, 1) == 1;
            ::close(started[0]);
            if (writing) std::this_thread::sleep_for(std::chrono::microseconds(rng() % kMaxDelayUs));
            ::kill(child, SIGKILL);
            int status = 0;
            ::waitpid(child, &status, 0);
            if (!WIFSIGNALED(status)) {
                ADD_FAILURE() << "the writer ended by itself: a write failed";
                return midWrite;
            }
            check(kill);
            bool leftover = false;
            for (const auto& entry : fs::directory_iterator(dir)) {
                if (entry.path().filename() == target.filename()) continue;
                leftover = true;
                fs::remove(entry.path());
            }
            midWrite += leftover;
            if (::testing::Test::HasFailure()) return midWrite;
        }
        return midWrite;
    }

    test::ScratchDirectory scratch{"e2e"};
    const fs::path dir = scratch.path();
};

TEST_F(FileKillTest, ParametersFileIsOldOrNewAfterAKill) {
    const fs::path path = dir / "Pelvan.txt";
    Parameters first;
    first.controllerPort = "40001";
    first.address = std::string(4000, 'a');  // long lines: a write takes a while
    Parameters second = first;
    second.controllerPort = "40002";
    second.modbusPort = "3502";
    second.address = std::string(9000, 'b');
    second.maxRegistersOff = true;

    saveParameters(path.string(), second);
    const std::string secondBytes = test::readBytes(path);
    saveParameters(path.string(), first);
    const std::string firstBytes = test::readBytes(path);

    const int midWrite = killWritersAt(
        path,
        [&](const std::function<void()>& writing) {
            for (unsigned n = 0;; ++n) {
                saveParameters(path.string(), n % 2 ? first : second);
                writing();
            }
        },
        [&](int kill) {
            const std::string bytes = test::readBytes(path);
            ASSERT_TRUE(bytes == firstBytes || bytes == secondBytes)
                << "kill " << kill << ": " << bytes.size() << " bytes";
            Parameters loaded;
            ASSERT_TRUE(loadParameters(path.string(), loaded));
            ASSERT_TRUE(loaded == first || loaded == second);
        });
    EXPECT_GT(midWrite, 0) << "no kill landed inside a write";
    RecordProperty("kills_inside_a_write", midWrite);
}

TEST_F(FileKillTest, AddressListFileIsOldOrNewAfterAKill) {
    const fs::path path = dir / "PelvanIPall.txt";
    std::vector<std::string> base;
    for (int i = 0; i < 600; ++i)
        base.push_back("127.0." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 2));
    std::sort(base.begin(), base.end());
    const std::string extra = "127.0.9.9";
    std::vector<std::string> withExtra = base;
    withExtra.push_back(extra);
    std::sort(withExtra.begin(), withExtra.end());
    const auto fileBytes = [](const std::vector<std::string>& lines) {
        std::string out;
        for (const auto& line : lines) out += line + "\r\n";
        return out;
    };
    test::writeBytes(path, fileBytes(base));

    const int midWrite = killWritersAt(
        path,
        [&](const std::function<void()>& writing) {
            AddressList list(path.string(), (dir / "adresListIPall.txt").string());
            list.loadAtStart();
            // The writer killed before this one may have left the file with the extra item:
            // "-" takes it out, since "+" starts from the file.
            for (const auto& items = list.items();
                 std::find(items.begin(), items.end(), extra) != items.end();)
                list.remove(static_cast<int>(std::find(items.begin(), items.end(), extra) - items.begin()));
            for (;;) {
                list.add(extra);  // "+": the whole list written, sorted
                writing();
                const auto& items = list.items();
                list.remove(static_cast<int>(std::find(items.begin(), items.end(), extra) - items.begin()));
            }
        },
        [&](int kill) {
            const std::string bytes = test::readBytes(path);
            ASSERT_TRUE(bytes == fileBytes(base) || bytes == fileBytes(withExtra))
                << "kill " << kill << ": " << bytes.size() << " bytes";
        });
    EXPECT_GT(midWrite, 0) << "no kill landed inside a write";
    RecordProperty("kills_inside_a_write", midWrite);
}

}  // namespace
}  // namespace pelvan
