/*
 * Calls the commands that write and read automatic backup files by name through a CommandTable,
 * then checks both the reply and what is really on disk. The fixture supplies a folder path, a raw
 * file reader and a builder for the argument object. A text can be sent in one call or in parts,
 * which the table holds until the last one arrives, so the tests also watch unfinished_bytes().
 * Two plain tests at the end cover the timer setting and the Base64 encoding.
 */
#include "files/app_data_files.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <sstream>
#include <string>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "base64.hpp"
#include "command_table.hpp"
#include "test_folder.hpp"

namespace kovrel {
namespace {

namespace fs = std::filesystem;

class AppDataFiles : public testing::Test {
  protected:
    // Builds the path without creating the folder: a test that does not create it itself relies on
    // its first write to do so.
    void SetUp() override { dir_ = test::utf8(folder_ / "data" / "dz.kovrel.Kovrel"); }
    // Reads in binary, so line endings arrive unchanged. A file that cannot be opened gives an
    // empty string, which is why the tests compare with non-empty contents or ask for existence
    // separately.
    std::string read(std::string_view name) const {
        std::ifstream in(test::from_utf8(dir_) / test::from_utf8(name), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    // Members are appended in the order given and a repeated key is not merged, so each call
    // should name a key once.
    Value args(std::initializer_list<std::pair<const char*, Value>> members) const {
        Value::Object object;
        for (const auto& [key, value] : members)
            object.emplace_back(key, value);
        return Value(std::move(object));
    }

    test::TestFolder folder_{"kovrel-data"};
    std::string dir_;
};

// Both names follow the pattern the commands accept. The previous copy has no special standing: it
// is whatever name a call passes as keepPreviousAs, and it can also be written directly like any
// other backup.
constexpr const char* kBackup = "Kovrel-auto-backup.kovrel";
constexpr const char* kPrevious = "Kovrel-auto-backup-previous.kovrel";

TEST_F(AppDataFiles, WritesIntoTheFolderAndKeepsThePreviousFileWhenAsked) {
    const CommandTable commands(dir_, {});
    ASSERT_TRUE(commands.invoke("write_app_data_file", args({{"name", kBackup}, {"contents", "one"}})));
    EXPECT_EQ(read(kBackup), "one");
    ASSERT_TRUE(commands.invoke("write_app_data_file",
                                args({{"name", kBackup}, {"contents", "two"}, {"keepPreviousAs", kPrevious}})));
    EXPECT_EQ(read(kBackup), "two");
    EXPECT_EQ(read(kPrevious), "one");
    ASSERT_TRUE(commands.invoke("write_app_data_file", args({{"name", kBackup}, {"contents", "three"}})));
    EXPECT_EQ(read(kBackup), "three");
    EXPECT_EQ(read(kPrevious), "one") << "without keepPreviousAs the kept file stays as it was";

    // maxBytes counts the file's own bytes, before encoding: the first two of "one" are 6F 6E,
    // which become "b24=" in Base64.
    const auto head = commands.invoke("read_app_data_file_head", args({{"name", kPrevious}, {"maxBytes", 2}}));
    ASSERT_TRUE(head) << head.error();
    EXPECT_EQ(*head->as_string(), "b24=");  // "on"
    // A permitted name without a file is a successful reply holding null, which a caller can tell
    // apart from a refused name, where the call itself fails.
    const auto missing =
        commands.invoke("read_app_data_file_head", args({{"name", "Kovrel-auto-backup-2.kovrel"}, {"maxBytes", 10}}));
    ASSERT_TRUE(missing) << missing.error();
    EXPECT_TRUE(missing->is_null());
}

TEST_F(AppDataFiles, ATextInPartsIsWrittenWholeAtItsLastPart) {
    const CommandTable commands(dir_, {});
    ASSERT_TRUE(commands.invoke("write_app_data_file", args({{"name", kBackup}, {"contents", "old"}})));
    // The three parts are joined in the order they arrive: "on", "e-t" and "wo" make "one-two".
    // Until then the file must keep its old text.
    ASSERT_TRUE(commands.invoke("write_app_data_file", args({{"name", kBackup}, {"contents", "on"}, {"part", "first"}})));
    ASSERT_TRUE(commands.invoke("write_app_data_file", args({{"name", kBackup}, {"contents", "e-t"}, {"part", "more"}})));
    EXPECT_EQ(read(kBackup), "old") << "nothing is written before the last part";
    ASSERT_TRUE(commands.invoke(
        "write_app_data_file",
        args({{"name", kBackup}, {"contents", "wo"}, {"part", "last"}, {"keepPreviousAs", kPrevious}})));
    EXPECT_EQ(read(kBackup), "one-two");
    EXPECT_EQ(read(kPrevious), "old");
    EXPECT_EQ(commands.unfinished_bytes(), 0U);
    // Finishing a write also clears its parts, so a second last part has nothing to add to and
    // must fail instead of writing "x" alone.
    EXPECT_FALSE(commands.invoke("write_app_data_file", args({{"name", kBackup}, {"contents", "x"}, {"part", "last"}})))
        << "a last part without a first one";
    // A part value other than the known ones is refused, not taken as a whole text.
    EXPECT_FALSE(commands.invoke("write_app_data_file", args({{"name", kBackup}, {"contents", "x"}, {"part", "middle"}})));
    EXPECT_EQ(read(kBackup), "one-two");
}

// A run that cannot write its new file must not have moved the old one aside first: the page would
// find no automatic backup, and the next run's rotation would throw away the copy kept.
TEST_F(AppDataFiles, AWriteThatFailsLeavesTheBackupAndItsPreviousCopyAsTheyWere) {
    const CommandTable commands(dir_, {});
    ASSERT_TRUE(
        commands.invoke("write_app_data_file", args({{"name", kPrevious}, {"contents", "older"}})));
    ASSERT_TRUE(commands.invoke("write_app_data_file",
                                args({{"name", kBackup}, {"contents", "last run"}})));
    // Sends 12000 bytes as two parts of 6000, large enough to cross the file-size limit set below.
    // Rotation is requested on the last part, the call that touches the disk.
    const auto write_in_parts = [&] {
        const std::string part(6000, 'n');
        if (!commands.invoke("write_app_data_file",
                             args({{"name", kBackup}, {"contents", part}, {"part", "first"}})))
            return Status(Error{"first part refused"});
        const auto last =
            commands.invoke("write_app_data_file", args({{"name", kBackup},
                                                         {"contents", part},
                                                         {"part", "last"},
                                                         {"keepPreviousAs", kPrevious}}));
        return last ? ok_status() : Status(Error{last.error()});
    };
    const auto unchanged = [&](const char* how) {
        EXPECT_EQ(read(kBackup), "last run") << how;
        EXPECT_EQ(read(kPrevious), "older") << how;
    };

    // Something stands where the new file is written (any failure to write it).
    const fs::path in_the_way = fs::path(dir_) / (std::string(kBackup) + ".writing");
    // A folder with a file in it blocks the path more firmly than an empty one: it can neither be
    // opened for writing nor cleared by a plain remove.
    fs::create_directories(in_the_way);
    { std::ofstream(in_the_way / "x") << "x"; }
    EXPECT_FALSE(write_in_parts());
    unchanged("the new file could not be written");
    fs::remove_all(in_the_way);

#ifndef _WIN32
    // A full disk: the write stops part-way (the file-size limit binds root too).
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit raises SIGXFSZ, whose default action ends the process. With the
    // signal ignored, the write fails with an error that the command can report.
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // The first 4096 bytes still fit and the rest of the 12000 do not, so the failure comes after
    // the file has been started. Lowering just the soft limit lets the saved value be restored
    // without privileges.
    limited.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The result is kept and checked after the limit and the signal handler are restored, so a
    // failed assertion cannot leave them in force for later tests.
    const Status full = write_in_parts();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous_handler);
    ASSERT_FALSE(full);
    // Error 27 is EFBIG, the error for exceeding the file-size limit. Looking for it proves that
    // the write failed for this reason and not an unrelated one.
    EXPECT_NE(full.error().find("os error 27"), std::string::npos) << full.error();
    unchanged("the disk was full");
#endif
    // The two entries are the backup and its previous copy, so the partly written file must have
    // been removed.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2)
        << "nothing of the failed writes is left in the folder";

    // Once the write goes through, the file replaced becomes the previous copy.
    ASSERT_TRUE(write_in_parts());
    // Exactly two parts' worth of text: nothing sent during the failed attempts was carried over
    // into this write.
    EXPECT_EQ(read(kBackup), std::string(12000, 'n'));
    EXPECT_EQ(read(kPrevious), "last run");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);

    // With only a previous copy on disk (a run cut off between its renames), the next run writes
    // the backup and keeps that copy.
    fs::remove(fs::path(dir_) / kBackup);
    // There is no current backup to move to the previous name here, so the rotation has to skip
    // that step without failing and without removing the copy already there.
    ASSERT_TRUE(commands.invoke(
        "write_app_data_file",
        args({{"name", kBackup}, {"contents", "next"}, {"keepPreviousAs", kPrevious}})));
    EXPECT_EQ(read(kBackup), "next");
    EXPECT_EQ(read(kPrevious), "last run");
}

// The folder also holds the program's own files: the lock, the activation socket and the web view's
// storage. None of them, nor anything outside the folder, can be named.
TEST_F(AppDataFiles, TakesOnlyTheAutomaticBackupsNamesAndTouchesNothingElse) {
    const CommandTable commands(dir_, {});
    fs::create_directories(fs::path(dir_) / "webview");
    { std::ofstream(fs::path(dir_) / "kovrel.lock") << "lock"; }
    { std::ofstream(fs::path(dir_) / kBackup) << "backup"; }

    // Covers empty and dot names, path separators of both systems, drive and stream colons,
    // Windows device names (reserved even with an extension), the program's own files, and near
    // misses of the accepted pattern: wrong letter case, missing or extra extension, a stray dot,
    // a space and a non-ASCII letter.
    for (const char* name : {"", ".", "..", "../x", "x/y", "a\\b", "/etc/passwd", "C:x", "x:y", "nul", "CON", "com1.kovrel", "kovrel.lock", "kovrel.socket",
                             "webview", "a.kovrel", "kovrel-auto-backup.kovrel", "Kovrel-auto-backup",
                             "Kovrel-auto-backup..kovrel", "Kovrel-auto-backup/../webview.kovrel",
                             "Kovrel-auto-backup.kovrel.tmp", "Kovrel-auto-backup é.kovrel"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(commands.invoke("write_app_data_file", args({{"name", name}, {"contents", "x"}})));
        // The name is checked when the first part arrives, not at the last one, so no bytes are
        // held for a write that could not finish.
        EXPECT_FALSE(commands.invoke("write_app_data_file", args({{"name", name}, {"contents", "x"}, {"part", "first"}})));
        // The target name is valid here, so the refusal must come from the kept name. It has to
        // happen before the write, or the backup would no longer read "backup" below.
        EXPECT_FALSE(
            commands.invoke("write_app_data_file", args({{"name", kBackup}, {"contents", "x"}, {"keepPreviousAs", name}})));
        EXPECT_FALSE(commands.invoke("read_app_data_file_head", args({{"name", name}, {"maxBytes", 10}})));
    }
    EXPECT_EQ(commands.unfinished_bytes(), 0U);
    EXPECT_EQ(read(kBackup), "backup");
    EXPECT_EQ(read("kovrel.lock"), "lock");
    EXPECT_TRUE(fs::is_directory(fs::path(dir_) / "webview"));
    // The folder created above, the lock and the backup make three; a leftover temporary file
    // would show up as a fourth.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 3);

    // Digits, a hyphen and an underscore are allowed between the fixed start and the extension.
    for (const char* name : {kBackup, kPrevious, "Kovrel-auto-backup-2025_01.kovrel"}) {
        EXPECT_TRUE(commands.invoke("write_app_data_file", args({{"name", name}, {"contents", "y"}}))) << name;
        EXPECT_EQ(read(name), "y");
    }
    // The file exists and its name is valid, so it is the size asked for that is refused.
    EXPECT_FALSE(commands.invoke("read_app_data_file_head", args({{"name", kBackup}, {"maxBytes", 70000}})));
    // A table built without a folder has nowhere to write, so even a valid name fails.
    EXPECT_FALSE(CommandTable().invoke("write_app_data_file", args({{"name", kBackup}, {"contents", "x"}})));
}

// A page that starts a write in parts and never finishes it (it failed, or was reloaded) must not
// leave the parts in the host for the rest of the run.
TEST_F(AppDataFiles, PartsOfAWriteThatNeverFinishesAreFreed) {
    auto now = std::chrono::steady_clock::now();
    // The limits are 120 seconds and 1500 bytes. With 400-byte parts, three fit (1200) and a
    // fourth (1600) does not. The clock reads the local variable by reference, so time moves just
    // when the test moves it, and the variable must outlive the table.
    const CommandTable commands(dir_, {}, {std::chrono::seconds(120), 1500, [&now] { return now; }});
    const std::string part(400, 'x');
    const auto send = [&](const char* name, const char* which) {
        return commands.invoke("write_app_data_file", args({{"name", name}, {"contents", part}, {"part", which}}));
    };
    // Advances the clock and then runs a command unrelated to writing, so that the table gets a
    // call at the new time without a part being added.
    const auto later = [&](int seconds) {
        now += std::chrono::seconds(seconds);
        ASSERT_TRUE(commands.invoke("auto_backup_timers", Value(Value::Object{})));
    };

    ASSERT_TRUE(send(kPrevious, "first"));  // abandoned
    later(60);
    ASSERT_TRUE(send(kBackup, "first"));
    later(60);
    // The clock is now at 120 seconds. The abandoned write is exactly 120 old, which still counts
    // as within the limit; one second more drops its 400 bytes.
    ASSERT_TRUE(send(kBackup, "more"));
    EXPECT_EQ(commands.unfinished_bytes(), 1200U) << "nothing is dropped before the limit";
    later(1);
    EXPECT_EQ(commands.unfinished_bytes(), 800U) << "the write left for longer than the limit is dropped";
    EXPECT_FALSE(send(kPrevious, "last")) << "its last part finds nothing to finish";

    // Parts that keep coming are kept, however long the whole write takes.
    later(100);
    // This write began at 60 and the clock stands at 221, so it is 161 seconds old in all. Its
    // latest part came at 120, just 101 seconds ago, and that is the age that counts.
    ASSERT_TRUE(send(kBackup, "more"));
    EXPECT_EQ(commands.unfinished_bytes(), 1200U);
    // A write that grows past the size allowed is dropped at once, with an error.
    EXPECT_FALSE(send(kBackup, "more"));
    EXPECT_EQ(commands.unfinished_bytes(), 0U);
    // The parts are gone after the refusal, so a last part cannot save a shortened text, and
    // neither file ever appears on disk.
    EXPECT_FALSE(send(kBackup, "last"));
    EXPECT_FALSE(fs::exists(fs::path(dir_) / kBackup));
    EXPECT_FALSE(fs::exists(fs::path(dir_) / kPrevious));

    // A new first part replaces what an unfinished write of the same file left.
    ASSERT_TRUE(send(kBackup, "first"));
    ASSERT_TRUE(send(kBackup, "first"));
    EXPECT_EQ(commands.unfinished_bytes(), 400U);
    // The replacing part also set the age anew, and 121 seconds without another one is past the
    // limit.
    later(121);
    EXPECT_EQ(commands.unfinished_bytes(), 0U);
}

TEST(AutoBackupTimers, TestSettingOrTheNormalDelays) {
    // The setting is taken whole or not at all: "3000,x" has a usable first number, yet both
    // values fall back to one minute and twenty minutes. A missing, extra or non-numeric value, or
    // one as small as 50, causes this.
    const struct {
        const char* setting;
        long long first;
        long long every;
    } cases[] = {
        {"", 60'000, 1'200'000},      {"3000,5000", 3000, 5000},  {"3000", 60'000, 1'200'000},
        {"50,5000", 60'000, 1'200'000}, {"3000,x", 60'000, 1'200'000}, {"3000,5000,1", 60'000, 1'200'000},
    };
    for (const auto& c : cases) {
        const AutoBackupTimers timers = parse_auto_backup_timers(c.setting);
        EXPECT_EQ(timers.first_ms, c.first) << c.setting;
        EXPECT_EQ(timers.every_ms, c.every) << c.setting;
    }
    // Delays passed to the constructor are reported as they are, as numbers in milliseconds.
    const auto reply = CommandTable("", {1000, 2000}).invoke("auto_backup_timers", Value(Value::Object{}));
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply->member("firstMs")->as_number(), 1000);
    EXPECT_EQ(*reply->member("everyMs")->as_number(), 2000);
}

// Lengths of one, two and three bytes give two, one and no padding signs. The last case has a zero
// byte, hence the explicit length, and bytes above 7F: FF 00 FE splits into 63, 48, 3 and 62,
// which are "/", "w", "D" and "+".
TEST(EncodeBase64, PaddingCases) {
    EXPECT_EQ(encode_base64(""), "");
    EXPECT_EQ(encode_base64("f"), "Zg==");
    EXPECT_EQ(encode_base64("fo"), "Zm8=");
    EXPECT_EQ(encode_base64("foo"), "Zm9v");
    EXPECT_EQ(encode_base64(std::string("\xff\x00\xfe", 3)), "/wD+");
}

}  // namespace
}  // namespace kovrel
