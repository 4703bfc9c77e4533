// What the state file of moved printers believes: only dotted-quad addresses,
// only a file nobody else could have written, and never an update lost to
// another job's.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/MessageFile.h"
#include "cache/AMovedPrinters.h"
#include "tests/cache/CacheFixture.h"
#include "cache/PropertyListCodec.h"

namespace vqip_test {
namespace {

// The tests plant state files with chosen content, owner or mode and then question them through
// moved(), which builds a new AMovedPrinters at each call, so the answers come from the file as it
// stands. Notes from those objects go through a callback into the temporary stream messages,
// opened in SetUp and closed in TearDown. The last test forks processes that share nothing but the
// state file.
const char kParams[] = "2:72.35.b7.b6.3b.43";

class MovedPrintersTrustTest : public ModelCacheTest {
protected:
    void SetUp() override {
        ModelCacheTest::SetUp();
        messages = std::tmpfile();
        ASSERT_NE(messages, nullptr);
    }
    void TearDown() override {
        std::fclose(messages);
        ModelCacheTest::TearDown();
    }
    std::string stateFile() const { return cacheDir() + "/vqip.moved.plist"; }
    // A file that is ignored is noted as the backend writes it.
    AMovedPrinters moved() const {
        // The callback keeps a pointer to the fixture, so the returned object must not outlive the
        // test.
        return AMovedPrinters(stateFile(), [this](const std::string& text) {
            std::fprintf(messages, "DEBUG: %s\n", text.c_str());
            // Nothing may linger in the stream's buffer: forked children inherit the stream and
            // leave through _exit, which does not write buffered text out.
            std::fflush(messages);
        });
    }
    // Goes straight to the codec, because remember would refuse the very addresses that some tests
    // need in the file.
    void plant(const PropertyListCodec::TextDictionary& texts) {
        writeFile(stateFile(), *PropertyListCodec::serializeTexts(texts));
    }

    std::FILE* messages = nullptr;
};

TEST_F(MovedPrintersTrustTest, OnlyDottedQuadAddressesAreRead) {
    const char* const refused[] = {"127.1", "localhost", "0x7f.0.0.1", "0", "010.77.0.1", " 10.77.0.1",
                                   "10.77.0.1 ", "10.77.0.256", "10.77.0.1.2", "::1", ""};
    for (const char* address : refused) {
        plant({{kParams, address}, {"3:aa", "10.77.0.40"}});
        EXPECT_FALSE(moved().addressOf(kParams)) << "\"" << address << "\" was taken";
        // A refused address costs only its own entry; the one beside it is still served.
        EXPECT_EQ(moved().addressOf("3:aa"), std::optional<std::string>("10.77.0.40")) << address;
        EXPECT_FALSE(moved().remember(kParams, address)) << address;
    }
    // The file still holds the last refused text under kParams, and a good address must be able to
    // take its place.
    EXPECT_TRUE(moved().remember(kParams, "10.77.0.31"));
    EXPECT_EQ(moved().addressOf(kParams), std::optional<std::string>("10.77.0.31"));
}

TEST_F(MovedPrintersTrustTest, AFileSomebodyElseCouldHaveWrittenIsIgnored) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file to another user";
    // Each case breaks one condition only: a foreign owner with a tight mode, or root's own file
    // with one write bit too many.
    const struct {
        const char* what;
        uid_t owner;
        mode_t mode;
    } cases[] = {{"owned by another user", 65534, 0600},
                 {"writable by others", 0, 0602},
                 {"writable by its group", 0, 0620}};
    for (const auto& c : cases) {
        plant({{kParams, "10.77.0.66"}});
        ASSERT_EQ(chown(stateFile().c_str(), c.owner, 0), 0);
        ASSERT_EQ(chmod(stateFile().c_str(), c.mode), 0);
        // A new stream for each case, so that the note checked below cannot be one left by an
        // earlier case.
        std::fclose(messages);
        messages = std::tmpfile();
        EXPECT_FALSE(moved().addressOf(kParams)) << c.what;
        // With a start position of 0, rfind matches only at the very beginning, so the note must
        // be the first thing written.
        EXPECT_EQ(fileText(messages).rfind("DEBUG: Ignoring " + stateFile(), 0), 0u) << c.what;
        // The next change replaces it with a file of this user's.
        ASSERT_TRUE(moved().remember("3:aa", "10.77.0.40")) << c.what;
        // The address from the ignored file must not be carried over into the file that replaces
        // it.
        EXPECT_FALSE(moved().addressOf(kParams)) << c.what;
        EXPECT_EQ(moved().addressOf("3:aa"), std::optional<std::string>("10.77.0.40")) << c.what;
        unlink(stateFile().c_str());
    }
    plant({{kParams, "10.77.0.31"}});
    EXPECT_EQ(moved().addressOf(kParams), std::optional<std::string>("10.77.0.31")) << "root's own file";
}

TEST_F(MovedPrintersTrustTest, TwoJobsUpdatingAtOnceKeepEveryEntryAndReadersAlwaysFindTheFile) {
    // Stored before any fork, so the reader can demand this entry from its first look onwards.
    ASSERT_TRUE(moved().remember("seed", "10.77.0.1"));
    auto child = [this](auto body) {
        const pid_t pid = fork();
        // _exit ends the child without running the fixture's teardown or the parent's remaining
        // tests in it.
        if (pid == 0) _exit(body() ? 0 : 1);
        return pid;
    };
    std::vector<pid_t> children;
    for (int writer = 0; writer < 2; ++writer) {
        children.push_back(child([this, writer] {
            bool ok = true;
            // The call stands before "&& ok", so every entry is attempted even after one has
            // failed.
            for (int i = 0; i < 100; ++i)
                ok = moved().remember(std::to_string(writer) + ":" + std::to_string(i),
                                      "10.77." + std::to_string(writer) + "." + std::to_string(i)) && ok;
            return ok;
        }));
    }
    const pid_t reader = child([this] {
        // If an update removed the file before putting the new one in place, a read falling in
        // between would miss the seed.
        for (int i = 0; i < 2000; ++i)
            if (!moved().addressOf("seed")) return false;
        return true;
    });
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "an update failed";
    }
    int status = 0;
    ASSERT_EQ(waitpid(reader, &status, 0), reader);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a reader found no entry meanwhile";

    const auto texts = PropertyListCodec::parseTexts(readFile(stateFile()));
    ASSERT_TRUE(texts);
    // Two writers with 100 entries each, plus the seed. Two updates that both read the old file
    // before writing would lose an entry and leave fewer.
    EXPECT_EQ(texts->size(), 201u);
    for (int writer = 0; writer < 2; ++writer)
        for (int i = 0; i < 100; ++i)
            EXPECT_EQ(moved().addressOf(std::to_string(writer) + ":" + std::to_string(i)),
                      "10.77." + std::to_string(writer) + "." + std::to_string(i));
}

}  // namespace
}  // namespace vqip_test
