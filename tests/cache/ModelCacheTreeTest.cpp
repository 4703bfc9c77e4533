// The model cache over PPD folders scanned with their subfolders, as a
// Debian system lays them out (a folder per driver, files often compressed).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/cache/CacheFixture.h"

namespace vqip_test {
namespace {

// Keeps a cache_ of its own, because the base's is private. The inherited updated(), entry() and
// models() work on the base's cache and would not see a scan made here; use scanned(),
// treeModels() and keys() instead.
class ModelCacheTreeTest : public ModelCacheTest {
protected:
    // ppd/ stands for /usr/share/ppd, model/ for /usr/share/cups/model.
    std::string modelDir() const { return root() + "/model/"; }

    // The last argument turns on the scan of subfolders. Each call makes a new cache object, so a
    // second scan knows of the first only through the cache file.
    InspectableModelCache& scanned() {
        cache_ = std::make_unique<InspectableModelCache>(
            cacheDir(), std::vector<std::string>{ppdDir(), modelDir()}, false, false, true);
        cache_->update();
        return *cache_;
    }
    std::set<std::string> treeModels() {
        auto models = cache_->copySupportedModels();
        return models ? *models : std::set<std::string>{};
    }
    // Dereferences the entries without a check, so scanned() must have run.
    std::set<std::string> keys() {
        std::set<std::string> paths;
        for (const auto& [path, entry] : *cache_->entries()) paths.insert(path);
        return paths;
    }
    // Creates the missing parent folders, so a test can name a file at any depth.
    void add(const std::string& path, const std::string& product, bool gzip = false) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        const std::string text = ppdText(std::string("VQ"), {product});
        if (gzip) {
            writeGzipFile(path, text);
        } else {
            writeFile(path, text);
        }
    }

private:
    std::unique_ptr<InspectableModelCache> cache_;
};

TEST_F(ModelCacheTreeTest, FilesAtAnyDepthCountCompressedOrNotKeyedByTheirFullPath) {
    add(ppdDir() + "vendor/writer.ppd.gz", "Writer 9000", true);
    add(ppdDir() + "other/deep/er/sub/mini.ppd", "Mini");
    add(modelDir() + "top.ppd", "Top");
    // A file that is no PPD file still gets a key, but adds no model: four keys and three models
    // are expected below.
    writeFile(ppdDir() + "other/deep/notes.txt", "not a PPD file");

    scanned();

    EXPECT_EQ(treeModels(), (std::set<std::string>{"Writer 9000", "Mini", "Top"}));
    EXPECT_EQ(keys(), (std::set<std::string>{ppdDir() + "vendor/writer.ppd.gz",
                                             ppdDir() + "other/deep/er/sub/mini.ppd",
                                             ppdDir() + "other/deep/notes.txt",
                                             modelDir() + "top.ppd"}));
}

TEST_F(ModelCacheTreeTest, AChangedAddedOrRemovedFileBelowAFolderIsNoticed) {
    const std::string deep = ppdDir() + "vendor/a/b/deep.ppd";
    add(deep, "Old");
    add(ppdDir() + "gone/x.ppd", "Gone");
    scanned();
    ASSERT_EQ(treeModels(), (std::set<std::string>{"Old", "Gone"}));

    replaceKeepingTime(deep, ppdText(std::string("VQ"), {"New"}));
    // The rewrite alone would go unnoticed, as the stamp is unchanged; one second more is what
    // makes the scan read the file again.
    setModificationTime(deep, modificationTime(deep) + 1);
    add(modelDir() + "later/added.ppd.gz", "Added", true);
    // The whole folder goes, so its entry must be dropped although no scan meets the folder again.
    std::filesystem::remove_all(ppdDir() + "gone");
    scanned();

    EXPECT_EQ(treeModels(), (std::set<std::string>{"New", "Added"}));
    EXPECT_EQ(keys(), (std::set<std::string>{deep, modelDir() + "later/added.ppd.gz"}));
}

TEST_F(ModelCacheTreeTest, LinkedFoldersAreEnteredOnceAndLoopsEnd) {
    add(ppdDir() + "vendor/writer.ppd", "Writer");
    // A link back up the tree, and a second way into a folder already scanned.
    ASSERT_EQ(symlink("..", (ppdDir() + "vendor/up").c_str()), 0);
    // model/ is not part of the fixture's tree, and symlink does not create parent folders.
    std::filesystem::create_directories(modelDir());
    ASSERT_EQ(symlink((ppdDir() + "vendor").c_str(), (modelDir() + "vendor").c_str()), 0);

    scanned();

    // The one key is the path under ppd/, the directory listed first; the way through model/vendor
    // adds no second key.
    EXPECT_EQ(keys(), (std::set<std::string>{ppdDir() + "vendor/writer.ppd"}));
    EXPECT_EQ(treeModels(), (std::set<std::string>{"Writer"}));
}

TEST_F(ModelCacheTreeTest, AFolderReachedOnlyThroughALinkIsScanned) {
    add(root() + "/elsewhere/linked.ppd.gz", "Linked", true);
    ASSERT_EQ(symlink((root() + "/elsewhere").c_str(), (ppdDir() + "driver").c_str()), 0);

    scanned();

    // The key has the link's path, as the scan reached it, and not the path of the link's target.
    EXPECT_EQ(keys(), (std::set<std::string>{ppdDir() + "driver/linked.ppd.gz"}));
    EXPECT_EQ(treeModels(), (std::set<std::string>{"Linked"}));
}

}  // namespace
}  // namespace vqip_test
