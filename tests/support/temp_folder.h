// A scratch folder for the files of a test (and a fixture over one), and
// whole-file reads and writes.
#ifndef OSTREL2_TESTS_SUPPORT_TEMP_FOLDER_H
#define OSTREL2_TESTS_SUPPORT_TEMP_FOLDER_H

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with
// everything in it with its owner; path() is empty when it could not be made.
class ScratchFolder {
public:
    explicit ScratchFolder(const char *stem = "ostrel2") {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
        char *made = mkdtemp(tmpl.data());
        path_ = made != nullptr ? made : "";
    }
    ~ScratchFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    std::string file(const std::string &name) const { return path_ + "/" + name; }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

// The bytes of a file ("" when it cannot be read).
inline std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string &path, const std::string &data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

// Fixture of the tests that read files: a scratch folder for the files of
// one test, removed with the fixture.
class TempFolder : public ::testing::Test {
protected:
    // The folder's name starts with stem.
    explicit TempFolder(const char *stem) : stem_(stem) {}

    void SetUp() override {
        folder_ = std::make_unique<ScratchFolder>(stem_.c_str());
        ASSERT_FALSE(folder_->path().empty());
        dir_ = folder_->path();
    }
    void TearDown() override { folder_.reset(); }

    // Writes text to the file name in the folder; its path.
    std::string write(const std::string &name, const std::string &text) {
        std::string path = folder_->file(name);
        FILE *f = fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f != nullptr) {
            fwrite(text.data(), 1, text.size(), f);
            fclose(f);
        }
        return path;
    }

    std::string dir_;

private:
    std::string stem_;
    std::unique_ptr<ScratchFolder> folder_;
};

}  // namespace testsupport

#endif  // OSTREL2_TESTS_SUPPORT_TEMP_FOLDER_H
