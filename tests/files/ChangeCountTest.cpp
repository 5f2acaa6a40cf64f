// A file's change count, shared through its lock file by every process that maps it.
#include <gtest/gtest.h>

#include "files/ChangeCount.h"
#include "files/FileChanges.h"
#include "support/TempDir.h"

namespace {

TEST(ChangeCount, EveryMappingSeesABumpAtOnceAndTheCountOutlivesThem) {
    TempDir dir;
    const auto file = dir.path() / "keys.json";
    ChangeCount reader(file);
    ASSERT_TRUE(reader.mapped());
    const std::uint64_t before = reader.value();
    {
        ChangeCount writer(file);
        writer.bump();
        writer.bump();
    }
    EXPECT_EQ(reader.value(), before + 2);
    ChangeCount later(file);  // a process started afterwards reads the same count
    EXPECT_EQ(later.value(), before + 2);

    // Where the lock file cannot be made, the count says nothing and the caller looks itself.
    ChangeCount nowhere(dir.path() / "missing-folder" / "keys.json");
    EXPECT_FALSE(nowhere.mapped());
    EXPECT_EQ(nowhere.value(), 0u);
    nowhere.bump();  // harmless
    FileChanges blind(dir.path() / "missing-folder" / "keys.json");
    EXPECT_TRUE(blind.changed());
    EXPECT_TRUE(blind.changed());
}

}  // namespace
