// How update() keeps the cache file in step with the PPD directories.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>

#include "cache/BuildSettings.h"
#include "tests/cache/CacheFixture.h"
#include "cache/PropertyListCodec.h"

namespace vqip_test {
namespace {

using Names = std::vector<std::string>;

// Reads what is on disk, apart from any cache object, so a test can tell what the next update will
// start from.
std::optional<PPDCacheEntries> storedEntries(const std::string& cacheFile) {
    return PropertyListCodec::parse(readFile(cacheFile));
}

TEST_F(ModelCacheTest, CopySupportedModelsIsNullBeforeUpdate) {
    // Built directly because updated() would run the update at once. The second check shows that
    // constructing a cache writes no file.
    InspectableModelCache cache(cacheDir(), ppdDirs(), false, false);
    EXPECT_EQ(cache.copySupportedModels(), nullptr);
    EXPECT_FALSE(fileExists(cacheFile()));
}

TEST_F(ModelCacheTest, UnchangedFilesAreNotParsedAgainAndTheFileStaysTheSame) {
    const std::string path = ppdDir() + "writer.ppd";
    writeFile(path, writerPPDText());
    updated();
    const std::string first = readFile(cacheFile());
    ASSERT_FALSE(first.empty());

    // Were the file parsed again, this content would make it unsupported.
    replaceKeepingTime(path, ppdText(std::string("Acme"), {"Other"}));
    updated();

    EXPECT_EQ(readFile(cacheFile()), first);
    // The file now names another manufacturer, so "supported" can only come from the stored entry.
    EXPECT_EQ(entry(path).supported, std::optional<bool>(true));
    EXPECT_EQ(models().count("Writer 9000"), 1u);
}

TEST_F(ModelCacheTest, ANewModificationTimeMakesTheFileParseAgain) {
    const std::string path = ppdDir() + "writer.ppd";
    writeFile(path, writerPPDText());
    updated();

    replaceKeepingTime(path, ppdText(std::string("VQ"), {"Writer 2"}));
    // The rewrite kept the old stamp; moving it by one second is the only sign of change the
    // update gets.
    setModificationTime(path, modificationTime(path) + 1);
    updated();

    EXPECT_EQ(entry(path).modelNames, std::optional<Names>(Names{"Writer 2"}));
    EXPECT_EQ(entry(path).lastModificationTime, std::optional<std::int64_t>(modificationTime(path)));
    EXPECT_EQ(models(), (std::set<std::string>{"Writer 2"}));
}

TEST_F(ModelCacheTest, AFileWrittenInTheSecondOfTheScanIsExaminedAgainAtTheNext) {
    // cp writes a file in steps; the scan read it after the first, and the
    // rest arrives within the same second, so the stamp does not change.
    const std::string path = ppdDir() + "writer.ppd";
    // The clock may tick between setting the stamp and the end of the scan. If the time still
    // equals the stamp after updated(), the whole scan fell within that second; otherwise a new
    // attempt is made, five at most.
    for (int attempt = 0; attempt < 5; ++attempt) {
        writeFile(path, ppdText(std::nullopt, {}));
        setModificationTime(path, std::time(nullptr));
        updated();
        if (std::time(nullptr) == modificationTime(path)) break;  // the scan ran in that second
    }
    ASSERT_EQ(std::time(nullptr), modificationTime(path)) << "no scan within the file's second";
    EXPECT_EQ(entry(path).supported, std::optional<bool>(false));
    // The entry is stored without its time, so no stamp can match it at the next update. This is
    // why the rewrite below is noticed although the stamp is the same.
    EXPECT_EQ(storedEntries(cacheFile())->at(path).lastModificationTime, std::nullopt);

    replaceKeepingTime(path, writerPPDText());
    updated();
    EXPECT_EQ(models().count("Writer 9000"), 1u);
}

TEST_F(ModelCacheTest, RemovedFilesLoseTheirEntries) {
    writeFile(ppdDir() + "a.ppd", ppdText(std::string("VQ"), {"A"}));
    // One file in each of the two directories, so the removal is noticed in the second directory
    // while the first keeps its entry.
    writeFile(lprojDir() + "b.ppd", ppdText(std::string("VQ"), {"B"}));
    updated();
    ASSERT_EQ(models(), (std::set<std::string>{"A", "B"}));

    ASSERT_EQ(unlink((lprojDir() + "b.ppd").c_str()), 0);
    updated();

    EXPECT_EQ(models(), (std::set<std::string>{"A"}));
    const std::optional<PPDCacheEntries> stored = storedEntries(cacheFile());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 1u);
    EXPECT_EQ(stored->count(ppdDir() + "a.ppd"), 1u);
}

TEST_F(ModelCacheTest, AFileThatIsNoPPDKeepsAnEmptyEntryAndIsTriedAgain) {
    const std::string path = ppdDir() + "notes.txt";
    writeFile(path, "Things to remember about the printers.\n");
    updated();
    // Empty means that "supported" is unset and no time is stored, which is different from a PPD
    // file found unsupported, where it is false.
    EXPECT_EQ(entry(path), PPDCacheEntry{});
    ASSERT_TRUE(storedEntries(cacheFile()));
    EXPECT_EQ(storedEntries(cacheFile())->count(path), 1u);

    updated();
    EXPECT_EQ(entry(path), PPDCacheEntry{});

    // Same modification time, yet it is read again because it never opened.
    replaceKeepingTime(path, ppdText(std::string("VQ"), {"Noted"}));
    updated();
    EXPECT_EQ(entry(path).supported, std::optional<bool>(true));
}

TEST_F(ModelCacheTest, DamagedGzipFileIsTriedLikeAnyOther) {
    const std::string path = ppdDir() + "cut.ppd.gz";
    writeGzipFile(path, writerPPDText());
    // A gzip file ends in an 8-byte trailer, so cutting 12 bytes removes that and the last 4 bytes
    // of compressed data: the start still unpacks, but the end is missing.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 12);

    updated();

    EXPECT_EQ(entry(path), PPDCacheEntry{});
    EXPECT_TRUE(models().empty());
}

TEST_F(ModelCacheTest, SubdirectoriesAndSpecialFilesAreNotEntered) {
    std::filesystem::create_directories(ppdDir() + "Other.lproj");
    writeFile(ppdDir() + "Other.lproj/hidden.ppd", ppdText(std::string("VQ"), {"Hidden"}));
    // Opening a pipe for reading waits for a writer, so a scan that opened it would hang here
    // instead of failing.
    ASSERT_EQ(mkfifo((ppdDir() + "pipe.ppd").c_str(), 0600), 0);
    writeFile(ppdDir() + "shown.ppd", ppdText(std::string("VQ"), {"Shown"}));

    updated();

    EXPECT_EQ(models(), (std::set<std::string>{"Shown"}));
    // Runs a second update, so the count also holds when the entries come from the stored file.
    // Only shown.ppd has one.
    EXPECT_EQ(updated().entries()->size(), 1u);
}

TEST_F(ModelCacheTest, EntriesAreKeyedByDirectoryTextAndFileNameAndSeenOnce) {
    writeFile(ppdDir() + "a.ppd", ppdText(std::string("VQ"), {"A"}));
    // The same directory twice, and once without its slash, give one entry;
    // another spelling of the directory gives the file a second key.
    InspectableModelCache cache(cacheDir(), {ppdDir(), ppdDir(), root() + "/ppd", root() + "/ppd/."}, false, false);
    cache.update();

    ASSERT_TRUE(cache.entries());
    EXPECT_EQ(cache.entries()->size(), 2u);
    EXPECT_EQ(cache.entries()->count(ppdDir() + "a.ppd"), 1u);
    // A missing slash is added before the file name, so "/ppd/." becomes "/ppd/./a.ppd", which is
    // a different key for the same file.
    EXPECT_EQ(cache.entries()->count(root() + "/ppd/./a.ppd"), 1u);
}

TEST_F(ModelCacheTest, ACacheFileThatDoesNotParseIsReplaced) {
    const std::string path = ppdDir() + "writer.ppd";
    writeFile(path, writerPPDText());
    // Four kinds of damage: no content, no XML, XML cut off in the middle, and a well-formed
    // property list whose top element is an array instead of a dictionary.
    const char* damaged[] = {
        "",
        "not a property list at all",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>x</key>",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>",
    };
    for (const char* contents : damaged) {
        SCOPED_TRACE(contents);
        // Each pass overwrites the good file left by the pass before, so no stored entry helps the
        // update.
        writeFile(cacheFile(), contents);

        updated();

        const std::optional<PPDCacheEntries> stored = storedEntries(cacheFile());
        ASSERT_TRUE(stored);
        ASSERT_EQ(stored->count(path), 1u);
        EXPECT_EQ(stored->at(path).supported, std::optional<bool>(true));
    }
}

TEST_F(ModelCacheTest, NoPPDDirectoriesGiveAnEmptyDictionaryAndAnEmptySet) {
    writeFile(ppdDir() + "writer.ppd", writerPPDText());
    updated();
    // Makes sure the first update stored something, so that the empty result below is a change and
    // not the starting state.
    ASSERT_FALSE(models().empty());

    // Takes en.lproj/ with it, so both directories are missing. That must still lead to a written
    // file with no entries, or the old models would live on in it.
    std::filesystem::remove_all(ppdDir());
    updated();

    EXPECT_TRUE(models().empty());
    const std::optional<PPDCacheEntries> stored = storedEntries(cacheFile());
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->empty());
}

TEST_F(ModelCacheTest, TheCacheFileIsOwnerOnly) {
    writeFile(ppdDir() + "writer.ppd", writerPPDText());
    // With no mask, the mode seen below is the one the cache itself asked for; a usual mask could
    // hide a file created too open. The mask belongs to the whole process, so it is restored right
    // after the update.
    const mode_t old = umask(0);
    updated();
    umask(old);

    struct stat info;
    ASSERT_EQ(lstat(cacheFile().c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // The mask 07777 also covers the set-id and sticky bits, so those must be clear as well.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(ModelCacheTest, APlantedLinkIsNeitherReadNorWrittenThrough) {
    const std::string path = ppdDir() + "writer.ppd";
    writeFile(path, writerPPDText());
    // The link's target claims the file is current and serves another model.
    PPDCacheEntries planted;
    // The stamp equals that of the real file, so if the link were followed, writer.ppd would pass
    // as unchanged and "Planted" would be served.
    planted[path].lastModificationTime = modificationTime(path);
    planted[path].supported = true;
    planted[path].modelNames = Names{"Planted"};
    const std::string target = root() + "/elsewhere.plist";
    const std::optional<std::string> plantedXml = PropertyListCodec::serialize(planted);
    ASSERT_TRUE(plantedXml);
    writeFile(target, *plantedXml);
    ASSERT_EQ(symlink(target.c_str(), cacheFile().c_str()), 0);

    updated();

    EXPECT_EQ(readFile(target), *plantedXml);
    EXPECT_EQ(models().count("Planted"), 0u);
    EXPECT_EQ(models().count("Writer 9000"), 1u);
    struct stat info;
    // lstat looks at the name itself; stat would report the link's target as a regular file and
    // pass even if the link were still there.
    ASSERT_EQ(lstat(cacheFile().c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
}

// A child process: runs fn, exits 0 on its success, and leaves what it wrote
// to standard error in *err.
template <typename Fn>
int runInChild(const std::string& errFile, Fn fn) {
    // Output still in the buffers would be copied into the child and could be written twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) _exit(90);
        // _exit ends the child without destructors or exit handlers, so it never runs the
        // fixture's TearDown, which would delete the tree the parent still needs.
        _exit(fn());
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // A child ended by a signal gives 128 plus its number, for instance 137 for signal 9, so it is
    // not mistaken for success. The codes 90 to 92 tell which step in the child failed.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(ModelCacheTest, ACacheFileThatCannotBeRemovedIsReportedAndLeftAlone) {
    writeFile(ppdDir() + "writer.ppd", writerPPDText());
    const std::string old = "old contents that must stay";
    writeFile(cacheFile(), old);
    // Removing or creating a file needs write permission on its folder, not on the file, so the
    // update can neither delete the old cache file nor make a new one.
    ASSERT_EQ(chmod(cacheDir().c_str(), 0555), 0);
    // mkdtemp made the root with mode 0700; the user nobody could not enter it otherwise.
    ASSERT_EQ(chmod(root().c_str(), 0755), 0);

    const std::string errFile = root() + "/stderr.txt";
    const std::vector<std::string> dirs = ppdDirs();
    const bool root_user = geteuid() == 0;
    const passwd* nobody = root_user ? getpwnam("nobody") : nullptr;
    if (root_user && nobody == nullptr) GTEST_SKIP() << "running as root and no user 'nobody' to drop to";

    const int status = runInChild(errFile, [&] {
        // Root may remove files from read-only directories: act as an ordinary user.
        if (root_user && (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)) return 91;
        APrinterModelCache cache(cacheDir(), dirs, false, false);
        // The failure is the caller's to tell; told here as the backend does.
        const VQ::SNMP_Printing::Status updated = cache.update();
        if (!updated.ok()) std::fprintf(stderr, "ERROR: %s\n", updated.sentence().c_str());
        // The models must be there even though the cache file could not be written; 92 reports
        // that they are not.
        return cache.copySupportedModels() ? 0 : 92;
    });
    ASSERT_EQ(status, 0);

    EXPECT_EQ(readFile(errFile),
              "ERROR: Unable to create cache file " + cacheFile() + ", error: " + std::to_string(EACCES) + "\n");
    EXPECT_EQ(readFile(cacheFile()), old);
}

TEST_F(ModelCacheTest, AShortWriteLeavesNoCacheFile) {
    // Forty entries, each with its full path, make the cache file much longer than the 512 bytes
    // allowed below.
    for (int i = 0; i < 40; ++i) {
        writeFile(ppdDir() + "writer" + std::to_string(i) + ".ppd", writerPPDText());
    }
    const std::string errFile = root() + "/stderr.txt";
    const std::vector<std::string> dirs = ppdDirs();

    const int status = runInChild(errFile, [&] {
        // The file size limit cuts the write short after 512 bytes.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{512, 512};
        // Set in the child only, so the parent can write a whole file afterwards. The limit holds
        // for every file the child writes, its error file included.
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 91;
        APrinterModelCache cache(cacheDir(), dirs, false, false);
        const VQ::SNMP_Printing::Status updated = cache.update();
        if (!updated.ok()) std::fprintf(stderr, "ERROR: %s\n", updated.sentence().c_str());
        return cache.copySupportedModels() ? 0 : 92;
    });
    ASSERT_EQ(status, 0);

    // A partly written file must be removed, not left for the next update to read.
    EXPECT_FALSE(fileExists(cacheFile()));
    // Unlike a cache file that cannot be created, a short write is not told as a failure: update()
    // returns an ok status.
    EXPECT_EQ(readFile(errFile), "");
    // And without the limit the same tree writes a whole file.
    updated();
    ASSERT_TRUE(storedEntries(cacheFile()));
    EXPECT_EQ(storedEntries(cacheFile())->size(), 40u);
}

TEST_F(ModelCacheTest, TheBuiltInSettingsMakeAWorkingCache) {
    const BuildSettings settings = buildSettings();
    // The PPD directories are those built into the program, so the models depend on the machine.
    // The test therefore asks only for a set, even an empty one, and a file that parses. The cache
    // file still goes to the temporary folder.
    APrinterModelCache cache(cacheDir(), settings.ppdDirectories, settings.validateConnectionSupported,
                             settings.connectionSupportedByDefault, settings.scanSubdirectories);
    cache.update();
    EXPECT_NE(cache.copySupportedModels(), nullptr);
    EXPECT_TRUE(storedEntries(cacheFile()));
}

}  // namespace
}  // namespace vqip_test
