/*
 * Drives the settings store through its reg_ functions and checks return codes, values read back
 * and the file on disk. The fixture names the application and enables writing before each test,
 * and the file is looked up below the test's own configuration folder. For reads, 0 means success,
 * 4 that the section cannot be found, which includes an unreadable file, and 1 that the section is
 * there but the value is missing, malformed or badly named. Writes that fail give 1.
 */
#include "osl/oslRegistry.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <sstream>
#include <sys/stat.h>

namespace {

const char kSection[] = "Window Position";

// Gives an empty string when the file cannot be opened, so a missing file and an empty one look
// the same to the caller.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before the function returns.
    std::ofstream(path) << text;
}

struct Registry : ::testing::Test {
    void SetUp() override {
        ASSERT_EQ(reg_SetAppName("WinOrvalis"), 0);
        reg_SetWriteEnabled(true);
    }
    // A test may stop at a failed assertion while writing is disabled; this keeps that state from
    // reaching the next test.
    void TearDown() override { reg_SetWriteEnabled(true); }
    std::string File() const { return home.File("WinOrvalis"); }

    osltest::ConfigHome home;
};

TEST_F(Registry, FreshProfileHasNoSection) {
    // A marker value: the failed read below must leave it untouched.
    uint32_t left = 7;
    bool flag = true;
    std::vector<uint8_t> bytes;
    EXPECT_EQ(reg_ReadDword(kSection, "left", &left), 4);
    EXPECT_EQ(reg_ReadBool(kSection, "maximized", &flag), 4);
    EXPECT_EQ(reg_ReadBinary(kSection, "left", &bytes), 4);
    EXPECT_EQ(left, 7u);
    EXPECT_EQ(reg_DeleteSection(kSection), 4);
    // Neither reading nor deleting what does not exist may create the settings folder.
    EXPECT_FALSE(std::filesystem::exists(home.path + "/Quillmar"));
}

TEST_F(Registry, ValuesKeepTheirTypes) {
    const uint8_t five[] = {1, 2, 3, 4, 5};
    const uint8_t two[] = {0x34, 0x12};
    ASSERT_EQ(reg_WriteDword(kSection, "left", 120), 0);
    ASSERT_EQ(reg_WriteBool(kSection, "maximized", true), 0);
    ASSERT_EQ(reg_WriteBinary(kSection, "five", five, 5), 0);
    ASSERT_EQ(reg_WriteBinary(kSection, "two", two, 2), 0);
    // A null pointer is accepted with length 0. The empty value still exists: it reads back with 0
    // and no bytes, while the absent "top" below gives 1.
    ASSERT_EQ(reg_WriteBinary(kSection, "none", nullptr, 0), 0);
    ASSERT_EQ(reg_WriteDword(kSection, "left", 0xFFFFFFFFu), 0); // replaces

    uint32_t number = 0;
    bool flag = false;
    std::vector<uint8_t> bytes;
    EXPECT_EQ(reg_ReadDword(kSection, "left", &number), 0);
    EXPECT_EQ(number, 0xFFFFFFFFu);
    EXPECT_EQ(reg_ReadBool(kSection, "maximized", &flag), 0);
    EXPECT_TRUE(flag);
    EXPECT_EQ(reg_ReadBinary(kSection, "five", &bytes), 0);
    EXPECT_EQ(bytes, std::vector<uint8_t>(five, five + 5));
    // More than 4 bytes cannot be a number; fewer read little-endian.
    EXPECT_EQ(reg_ReadDword(kSection, "five", &number), 1);
    // The bytes 0x34, 0x12 give 0x34 + 0x12 * 256 = 0x1234.
    EXPECT_EQ(reg_ReadDword(kSection, "two", &number), 0);
    EXPECT_EQ(number, 0x1234u);
    EXPECT_EQ(reg_ReadBinary(kSection, "none", &bytes), 0);
    EXPECT_TRUE(bytes.empty());
    // A number can also be read as binary and yields its four bytes.
    EXPECT_EQ(reg_ReadBinary(kSection, "left", &bytes), 0);
    EXPECT_EQ(bytes, std::vector<uint8_t>(4, 0xFF));
    // The section exists but the value does not.
    EXPECT_EQ(reg_ReadDword(kSection, "top", &number), 1);
    EXPECT_EQ(reg_ReadBinary(kSection, "top", &bytes), 1);
}

TEST_F(Registry, FileIsPrivateAndReplacedWhole) {
    ASSERT_EQ(reg_WriteDword(kSection, "left", 120), 0);
    struct stat info {};
    ASSERT_EQ(stat(File().c_str(), &info), 0);
    // The mask drops the file-type bits. The owner alone may read and write the file; the folder
    // also needs the execute bit to be entered, hence 0700 below.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((home.path + "/Quillmar").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // 120 is 0x78, written as eight hexadecimal digits.
    EXPECT_NE(ReadFile(File()).find("[Window Position]\nleft=dword:00000078"), std::string::npos);
    // No temporary file is left beside it.
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(home.path + "/Quillmar")) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST_F(Registry, DisabledWritesReportSuccessAndChangeNothing) {
    ASSERT_EQ(reg_WriteDword(kSection, "left", 120), 0);
    reg_SetWriteEnabled(false);
    EXPECT_FALSE(reg_IsWriteEnabled());
    const uint8_t byte = 9;
    EXPECT_EQ(reg_WriteDword(kSection, "left", 5), 0);
    EXPECT_EQ(reg_WriteBool(kSection, "maximized", true), 0);
    EXPECT_EQ(reg_WriteBinary("Other", "b", &byte, 1), 0);
    reg_SetWriteEnabled(true);
    uint32_t left = 0;
    EXPECT_EQ(reg_ReadDword(kSection, "left", &left), 0);
    EXPECT_EQ(left, 120u);
    bool flag = false;
    // The section exists because of "left", so the missing value gives 1. "Other" gives 4 below,
    // which shows that not even an empty section was written.
    EXPECT_EQ(reg_ReadBool(kSection, "maximized", &flag), 1);
    EXPECT_EQ(reg_ReadDword("Other", "b", &left), 4);
}

TEST_F(Registry, DeleteSectionTakesItsSubSections) {
    ASSERT_EQ(reg_WriteDword("A", "x", 1), 0);
    ASSERT_EQ(reg_WriteDword("A\\B", "y", 2), 0);
    ASSERT_EQ(reg_WriteDword("A\\B\\C", "z", 3), 0);
    ASSERT_EQ(reg_WriteDword("AB", "w", 4), 0); // a prefix, not a sub-section
    ASSERT_EQ(reg_WriteDword("Only\\Child", "v", 5), 0);

    uint32_t value = 0;
    // Nothing was written to "Only" itself. It exists through its child, so the answer is 1 for a
    // missing value and not 4.
    EXPECT_EQ(reg_ReadDword("Only", "v", &value), 1) << "a parent of a sub-section exists";
    EXPECT_EQ(reg_DeleteSection("A"), 0);
    EXPECT_EQ(reg_ReadDword("A", "x", &value), 4);
    EXPECT_EQ(reg_ReadDword("A\\B", "y", &value), 4);
    EXPECT_EQ(reg_ReadDword("A\\B\\C", "z", &value), 4);
    EXPECT_EQ(reg_ReadDword("AB", "w", &value), 0);
    EXPECT_EQ(reg_DeleteSection("A"), 4);
    // A parent that exists only through a child can be deleted too, and takes the child with it.
    EXPECT_EQ(reg_DeleteSection("Only"), 0);
    EXPECT_EQ(reg_ReadDword("Only\\Child", "v", &value), 4);

    // An empty name deletes all of the application's settings.
    EXPECT_EQ(reg_DeleteSection(""), 0);
    EXPECT_FALSE(std::filesystem::exists(File()));
    EXPECT_EQ(reg_ReadDword("AB", "w", &value), 4);
    EXPECT_EQ(reg_DeleteSection(""), 4);
}

TEST_F(Registry, HandEditedFileIsReadStrictlyAndKeptOnWrite) {
    // The values break the format in different ways: no tag, two digits where eight are written,
    // letters that are not hexadecimal, a one-digit byte, and a tag in upper case.
    WriteFile(File(), "# the user's note\n"
                      "[Serial Ports]\nCOM1=/dev/ttyUSB0\n"
                      "[Window Position]\nleft=120\ntop=dword:12\nwidth=dword:0000zz00\n"
                      "height=hex:01,0\nmaximized=DWORD:00000001\n");
    uint32_t value = 0;
    std::vector<uint8_t> bytes;
    for (const char* name : {"left", "top", "width"})
        EXPECT_EQ(reg_ReadDword(kSection, name, &value), 1) << name;
    EXPECT_EQ(reg_ReadBinary(kSection, "height", &bytes), 1);
    EXPECT_EQ(reg_ReadBinary("Serial Ports", "COM1", &bytes), 1);
    EXPECT_EQ(reg_ReadDword(kSection, "maximized", &value), 1) << "tags are lower case";

    // The write replaces the malformed value, while the comment and the line the store cannot
    // interpret must survive the rewrite.
    ASSERT_EQ(reg_WriteDword(kSection, "left", 3), 0);
    std::string text = ReadFile(File());
    EXPECT_NE(text.find("# the user's note"), std::string::npos);
    EXPECT_NE(text.find("COM1=/dev/ttyUSB0"), std::string::npos);
    EXPECT_EQ(reg_ReadDword(kSection, "left", &value), 0);
    EXPECT_EQ(value, 3u);
}

TEST_F(Registry, UnreadableFileIsNeverOverwritten) {
    const std::string broken = "this is [not a settings file\n\x01\x02";
    WriteFile(File(), broken);
    uint32_t value = 0;
    EXPECT_EQ(reg_ReadDword(kSection, "left", &value), 4);
    // A write has to keep the rest of the file, which it cannot do when the contents do not parse,
    // so it fails and leaves the bytes alone. Reads treat the same file as having no sections.
    EXPECT_EQ(reg_WriteDword(kSection, "left", 1), 1);
    EXPECT_EQ(reg_DeleteSection(kSection), 1);
    EXPECT_EQ(ReadFile(File()), broken);

    // Nor is one too large to be settings.
    WriteFile(File(),
              "[Window Position]\nleft=dword:00000001\n# " + std::string(2 << 20, 'x') + "\n");
    // The value is well formed. It is the comment line of 2 << 20 = 2,097,152 characters that
    // makes the file too large.
    EXPECT_EQ(reg_ReadDword(kSection, "left", &value), 4);
    EXPECT_EQ(reg_WriteDword(kSection, "left", 2), 1);
}

// Something other than a plain file at the file's path is unreadable, at
// once: a FIFO is not opened to wait for a writer that never comes.
TEST_F(Registry, WhatIsNotAPlainFileIsUnreadableAtOnce) {
    std::filesystem::create_directories(home.path + "/Quillmar");
    for (bool fifo : {false, true}) {
        const char* kind = fifo ? "FIFO" : "folder";
        SCOPED_TRACE(kind);
        // The second round must first clear away the first round's folder, since mkfifo fails on
        // an existing path.
        std::filesystem::remove_all(File());
        if (fifo)
            ASSERT_EQ(mkfifo(File().c_str(), 0600), 0);
        else
            ASSERT_TRUE(std::filesystem::create_directory(File()));
        // The write reads the file first: it must not wait either.
        auto done = std::async(std::launch::async, [] {
            uint32_t value = 0;
            return std::pair(reg_ReadDword(kSection, "left", &value),
                             reg_WriteDword(kSection, "left", 1));
        });
        // The calls run on another thread, so a blocked open shows as a missed deadline. The
        // future from std::async waits for its thread when destroyed, so a stuck call has to be
        // released first: opening the FIFO's write end lets a waiting reader continue.
        if (done.wait_for(osltest::kDeadline) != std::future_status::ready) {
            ADD_FAILURE() << "waited on the " << kind;
            // Let each waiting open through, so that the test ends.
            while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
                close(open(File().c_str(), O_WRONLY | O_NONBLOCK));
        }
        EXPECT_EQ(done.get(), std::pair(4, 1)); // unreadable, and kept as it is
    }
}

TEST_F(Registry, NamesTheFileCannotHoldAreRefused) {
    ASSERT_EQ(reg_WriteDword(kSection, "left", 1), 0);
    const std::string before = ReadFile(File());
    uint32_t value = 0;
    // Written as they are, such names would change how the file's lines read:
    // "x\ny=dword:00000001" would turn into two lines, the second a value of its own.
    for (const char* name : {"", "a=b", "x\ny=dword:00000001", "[s]", "#comment", " padded"}) {
        EXPECT_EQ(reg_WriteDword(kSection, name, 1), 1) << name;
        EXPECT_EQ(reg_ReadDword(kSection, name, &value), 1) << name;
    }
    // An empty section name is refused here, although for reg_DeleteSection it stands for all
    // settings.
    for (const char* section : {"", "a]b", "new\nline"}) {
        EXPECT_EQ(reg_WriteDword(section, "left", 1), 1) << section;
        EXPECT_EQ(reg_ReadDword(section, "left", &value), 4) << section;
    }
    EXPECT_EQ(ReadFile(File()), before);
    EXPECT_EQ(reg_ReadDword(nullptr, "left", &value), 4);
    EXPECT_EQ(reg_WriteDword(kSection, nullptr, 1), 1);
}

TEST_F(Registry, FileNameFollowsTheApplicationAndHome) {
    EXPECT_EQ(reg_SetAppName("../escape"), 3);
    EXPECT_EQ(reg_SetAppName(""), 3);
    EXPECT_EQ(reg_SetAppName(".."), 3);
    ASSERT_EQ(reg_WriteDword(kSection, "left", 1), 0);
    EXPECT_TRUE(std::filesystem::exists(File())) << "refused names keep the old one";

    // Without XDG_CONFIG_HOME (or with a relative one) the file lives under
    // $HOME/.config.
    osltest::ConfigHome other;
    const char* savedHome = getenv("HOME");
    // The text is copied because setenv may invalidate what getenv returned. Later the old pointer
    // only tells whether HOME was set at all, so that an unset variable is unset again and not
    // left empty.
    std::string saved = savedHome ? savedHome : "";
    setenv("HOME", other.path.c_str(), 1);
    setenv("XDG_CONFIG_HOME", "relative/path", 1);
    EXPECT_EQ(reg_WriteDword(kSection, "left", 2), 0);
    EXPECT_TRUE(std::filesystem::exists(other.path + "/.config/Quillmar/WinOrvalis.ini"));
    if (savedHome)
        setenv("HOME", saved.c_str(), 1);
    else
        unsetenv("HOME");
}

} // namespace
