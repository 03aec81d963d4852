#include "plat/machine.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(MachineRoot, EachTestGetsItsOwnFreshRoot) {
    const std::string root = plat::MachineRoot();
    EXPECT_NE(root.find("kev-root-"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(root));
    const std::string appdata = plat::MachinePath("appdata");
    EXPECT_TRUE(std::filesystem::is_directory(appdata));
    EXPECT_EQ(appdata.rfind(root, 0), 0u);
}
