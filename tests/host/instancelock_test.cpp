/*
 * Checks that a named lock admits one process at a time, using real lock files. The fixture points
 * XDG_RUNTIME_DIR at a new temporary folder for each test and puts the old value back afterwards,
 * so a running program's locks are not touched. A forked child plays the second process and
 * reports through its exit code whether it got the lock.
 */
#include "host/InstanceLock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class InstanceLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/instlockXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        // The flag tells a variable that was set but empty from one that was not set at all.
        if (old) saved = old, hadOld = true;
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    void TearDown() override {
        if (hadOld) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
        else unsetenv("XDG_RUNTIME_DIR");
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    // Whether another process can take the lock now.
    static bool OtherProcessTakes(const char* name) {
        pid_t pid = fork();
        if (pid == 0) {
            InstanceLock other(name);
            // _exit leaves the child at once, without running the test program's exit handlers or
            // the remaining tests.
            _exit(other.Take() == InstanceLock::TAKEN ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    std::string dir, saved;
    bool hadOld = false;
};

TEST_F(InstanceLockTest, OneHolderAtATimeAndTheLockGoesWithIt) {
    {
        InstanceLock lock("Test Mutex");
        ASSERT_EQ(lock.Take(), InstanceLock::TAKEN);
        EXPECT_EQ(lock.Path(), dir + "/Test Mutex.lock");
        struct stat st {};
        ASSERT_EQ(stat(lock.Path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_FALSE(OtherProcessTakes("Test Mutex"));
        // The name selects the file, so a held lock does not hinder one of another name.
        EXPECT_TRUE(OtherProcessTakes("Another Mutex"));
    }
    // The block's end has destroyed the holder, and the name is free again.
    EXPECT_TRUE(OtherProcessTakes("Test Mutex"));
}

TEST_F(InstanceLockTest, ALinkInPlaceOfTheFileIsNotFollowed) {
    const std::string target = dir + "/elsewhere";
    ASSERT_EQ(symlink(target.c_str(), (dir + "/Test Mutex.lock").c_str()), 0);
    InstanceLock lock("Test Mutex");
    EXPECT_EQ(lock.Take(), InstanceLock::FAILED);
    // The target must still be absent: opening the lock file through the link could have created
    // it.
    EXPECT_NE(access(target.c_str(), F_OK), 0);
}

} // namespace
