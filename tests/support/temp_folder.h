// Fixture of the tests that read files: a folder of its own for the files of
// one test, removed with the fixture.
#ifndef OSTREL2_TESTS_SUPPORT_TEMP_FOLDER_H
#define OSTREL2_TESTS_SUPPORT_TEMP_FOLDER_H

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace testsupport {

class TempFolder : public ::testing::Test {
protected:
    // The folder is made under /tmp with a name that starts with stem.
    explicit TempFolder(const char *stem) : stem_(stem) {}

    void SetUp() override {
        std::string tmpl = "/tmp/" + stem_ + "-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        for (const std::string &f : files_) unlink(f.c_str());
        rmdir(dir_.c_str());
    }

    // Writes text to the file name in the folder; its path.
    std::string write(const std::string &name, const std::string &text) {
        std::string path = dir_ + "/" + name;
        FILE *f = fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f != nullptr) {
            fwrite(text.data(), 1, text.size(), f);
            fclose(f);
        }
        files_.push_back(path);
        return path;
    }

    std::string dir_;

private:
    std::string stem_;
    std::vector<std::string> files_;
};

}  // namespace testsupport

#endif  // OSTREL2_TESTS_SUPPORT_TEMP_FOLDER_H
