// Nothing from Net-SNMP reaches standard output or error, whatever the
// environment offers it: configuration files, MIB settings, a home directory.
// A probe program does SNMP work of every kind with its output captured.
#include <fcntl.h>
#include <sys/inotify.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/SnmpAgent.h"

namespace fs = std::filesystem;
using vqip_test::SnmpAgent;

namespace {

// Reads the whole file at once. A file that cannot be opened gives an empty text, just as an empty
// file does.
std::string slurp(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t entriesBelow(const fs::path& dir) {
    size_t count = 0;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it)
        ++count;
    return count;
}

// Reports every file opened in the watched directories.
class OpenWatch {
public:
    // Non-blocking, so that opened() can read until the queue is empty and then return instead of
    // waiting for another event. Close-on-exec keeps the descriptor out of the probe.
    OpenWatch() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~OpenWatch() {
        if (fd_ >= 0) close(fd_);
    }
    // Covers the directory and its direct entries, not what lies in subdirectories. Returns false
    // if the kernel refuses the watch, for instance because the directory does not exist.
    bool watch(const fs::path& dir) {
        const int wd = inotify_add_watch(fd_, dir.c_str(), IN_OPEN);
        if (wd < 0) return false;
        // The watch descriptor doubles as the index into dirs_, so the vector must reach at least
        // that far. Descriptors start at 1, which leaves slot 0 empty.
        dirs_.resize(static_cast<size_t>(wd) + 1);
        dirs_[static_cast<size_t>(wd)] = dir.string();
        return true;
    }
    // Empties the kernel's queue: events returned by one call are not returned again by the next.
    std::vector<std::string> opened() {
        std::vector<std::string> names;
        // Aligned because the bytes are read in place as inotify_event. One read may deliver
        // several events.
        alignas(inotify_event) char buffer[8192];
        ssize_t n;
        while ((n = read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // The name is missing when the watched directory itself was opened. Such an entry
                // is the directory followed by a bare slash.
                names.push_back(dirs_[static_cast<size_t>(event->wd)] + "/" +
                                (event->len ? event->name : ""));
                // Events vary in size: a fixed header, then len bytes of name including its
                // padding. Stepping by the header alone would land inside the name.
                at += sizeof(inotify_event) + event->len;
            }
        }
        return names;
    }

private:
    int fd_;
    std::vector<std::string> dirs_;
};

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += name + " ";
    return text;
}

struct TemporaryDirectory {
    TemporaryDirectory() {
        // A writable array and not a pointer to a literal, because mkdtemp replaces the X
        // characters in place.
        char pattern[] = "/tmp/vqip-snmp-quiet-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TemporaryDirectory() {
        // The overload with an error code does not throw for file system errors, which matters in
        // a destructor.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

TEST(SnmpQuiet, LibraryWritesNothingAndKeepsNoState) {
    VQIP_REQUIRE_SNMP_AGENT();
    SnmpAgent::Options options;
    options.community = "quiet-community-0451";
    options.sysName = "quiet-printer";
    SnmpAgent agent(options);

    TemporaryDirectory scratch;
    const fs::path home = scratch.path / "home";
    const fs::path confDir = scratch.path / "conf";
    const fs::path persist = scratch.path / "persist";
    for (const fs::path& dir : {home / ".snmp", confDir, persist}) fs::create_directories(dir);
    // Files the library would read if it read any: each would make it complain.
    const std::string junk = "noSuchToken 1\nmibs +ALL\ndefVersion 3\npersistentDir " +
                             persist.string() + "\nnoPersistentLoad no\nnoPersistentSave no\n";
    std::ofstream(confDir / "snmp.conf") << junk;
    std::ofstream(home / ".snmp" / "snmp.conf") << junk;
    std::ofstream(confDir / "vqip.conf") << junk;
    // Taken after the test's own files are in place and before the probe runs, so any later
    // difference comes from the probe.
    const size_t homeEntries = entriesBelow(home);
    const fs::path mibs = "/usr/share/snmp/mibs";
    // Watching starts only once the files are written. Started earlier, it would report the test's
    // own opening of them.
    OpenWatch watch;
    ASSERT_TRUE(watch.watch(confDir) && watch.watch(home / ".snmp") && watch.watch(persist));
    // The MIB folder need not exist on the machine. Without it the test goes on, and the failure
    // text says that this part was not observed.
    const bool watchingMibs = fs::is_directory(mibs) && watch.watch(mibs);

    // This is the probe's whole environment; nothing is inherited from the test. It points the
    // library at the prepared files and at all MIBs, so that a library that listened to these
    // settings would open something.
    std::vector<std::string> environment = {
        "HOME=" + home.string(),
        "SNMPCONFPATH=" + confDir.string(),
        "SNMP_PERSISTENT_DIR=" + persist.string(),
        "MIBS=ALL",
        "MIBDIRS=/usr/share/snmp/mibs",
        "MIBFILES=/usr/share/snmp/mibs/NET-SNMP-MIB.txt",
        "LANG=C.UTF-8",
        "LC_ALL=C.UTF-8",
        "VQIP_SNMP_COMMUNITY=" + options.community,
    };
    // The pointers lead into the strings of the vector above, which must stay unchanged until the
    // probe is started. The null entry ends the list.
    std::vector<char*> env;
    for (std::string& entry : environment) env.push_back(&entry[0]);
    env.push_back(nullptr);
    std::string program = VQIP_SNMP_QUIET_PROBE;
    std::string port = std::to_string(agent.port());
    std::string name = options.sysName;
    char* argv[] = {&program[0], &port[0], &name[0], nullptr};

    const fs::path out = scratch.path / "stdout";
    const fs::path err = scratch.path / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These actions take effect in the child alone, so the test's own output stays where it was.
    // Descriptors 1 and 2 get separate files to tell the two streams apart.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, program.c_str(), &actions, nullptr, argv, env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // Waiting first means the output files are complete and the probe's opens are all queued
    // before anything is checked.
    ASSERT_EQ(waitpid(child, &status, 0), child);

    ASSERT_TRUE(WIFEXITED(status)) << "the probe died";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: a wrong result, 3: the locale changed";
    // Read before the checks below, which open the directories themselves.
    EXPECT_EQ(joined(watch.opened()), "") << "configuration, state or MIB files opened"
                                          << (watchingMibs ? "" : " (MIB folder not watched)");
    EXPECT_EQ(slurp(out), "");
    EXPECT_EQ(slurp(err), "");
    EXPECT_EQ(entriesBelow(persist), 0u) << "persistent state written";
    EXPECT_EQ(entriesBelow(home), homeEntries) << "files made in the home directory";
}

}  // namespace
