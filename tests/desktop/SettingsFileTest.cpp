#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/SettingsFile.h"
#include "platform/desktop/XdgFolders.h"
#include "support/Log.h"

namespace {

const support::Settings kDefaults{"http://127.0.0.1:47110/update/", "http://127.0.0.1:47110/",
                                  "http://127.0.0.1:47110/stats/index.html",
                                  "http://127.0.0.1:47110/my_videos_upload"};

TEST(SettingsFileTest, UserFileOverridesSystemFileOverDefaults) {
    struct Case {
        const char* name;
        std::optional<std::string> system, user;  // nullopt: the file does not exist
        support::Settings expected;
        std::vector<std::string> warnings;  // each a prefix of one warning, in order
        bool spellChecking = true;
    };
    const std::string updateA = "https://a.example/update/", chatA = "https://a.example/chat";
    const std::string chatB = "http://b.example:8080/", uploadB = "https://b.example/up";
    const std::vector<Case> cases = {
        {"no files", std::nullopt, std::nullopt, kDefaults, {}},
        {"system only",
         "# site operator\n[Addresses]\nUpdateBase=" + updateA + "\nChatStart = " + chatA + "\n",
         std::nullopt,
         {updateA, chatA, kDefaults.statisticsPageAddress, kDefaults.uploadPageAddress},
         {}},
        {"user overrides system key by key",
         "[Addresses]\nUpdateBase=" + updateA + "\nChatStart=" + chatA + "\n",
         "[Addresses]\nChatStart=" + chatB + "\nUploadPage=" + uploadB + "\n",
         {updateA, chatB, kDefaults.statisticsPageAddress, uploadB},
         {}},
        {"malformed user file is ignored as a whole",
         "[Addresses]\nChatStart=" + chatA + "\n",
         "[Addresses]\nUploadPage=" + uploadB + "\nthis is not a setting\n",
         {kDefaults.updateBaseAddress, chatA, kDefaults.statisticsPageAddress,
          kDefaults.uploadPageAddress},
         {"USER:3: "}},
        {"key before any group",
         std::nullopt,
         "\nChatStart=" + chatB + "\n",
         kDefaults,
         {"USER:2: "}},
        {"invalid addresses keep the value before them",
         "[Addresses]\nChatStart=" + chatA + "\n",
         "[Addresses]\nUpdateBase=" + updateA +
             "\n\nChatStart=ftp://b.example/\n"
             "UploadPage=not an address\nStatsPage=" +
             chatB + "\n",
         {updateA, chatA, kDefaults.statisticsPageAddress, kDefaults.uploadPageAddress},
         {"USER:4: ChatStart is not an http or https address: \"ftp://b.example/\"; it keeps " +
              chatA,
          "USER:5: UploadPage is not an http or https address",
          "USER:6: unknown key \"StatsPage\""}},
    };

    g_autofree gchar* folder = g_dir_make_tmp("settings-XXXXXX", nullptr);
    ASSERT_NE(folder, nullptr);
    const std::string system = std::string(folder) + "/system.conf";
    const std::string user = std::string(folder) + "/user.conf";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [path, text] : {std::pair{system, c.system}, std::pair{user, c.user}}) {
            g_remove(path.c_str());
            if (text) std::ofstream(path) << *text;
        }
        std::vector<std::string> warnings;
        const support::Settings settings = desktop::loadSettings(
            kDefaults, {system, user}, [&](const std::string& w) { warnings.push_back(w); });
        EXPECT_EQ(settings.updateBaseAddress, c.expected.updateBaseAddress);
        EXPECT_EQ(settings.chatStartAddress, c.expected.chatStartAddress);
        EXPECT_EQ(settings.statisticsPageAddress, c.expected.statisticsPageAddress);
        EXPECT_EQ(settings.uploadPageAddress, c.expected.uploadPageAddress);
        ASSERT_EQ(warnings.size(), c.warnings.size()) << ::testing::PrintToString(warnings);
        for (size_t i = 0; i < warnings.size(); ++i) {
            std::string prefix = c.warnings[i];
            prefix.replace(0, 4, user);
            EXPECT_EQ(warnings[i].rfind(prefix, 0), 0u) << warnings[i];
        }
    }
    g_remove(system.c_str());
    g_remove(user.c_str());
    g_rmdir(folder);
}

TEST(SettingsFileTest, SwitchesAreSetByKeyAndBadValuesKeepTheirDefault) {
    struct Case {
        const char* name;
        const char* system;
        const char* user;
        bool chatSound, microphone;
        std::vector<std::string> warnings;  // each a prefix of one warning, in order
        bool spellChecking = true;
    };
    const std::vector<Case> cases = {
        {"both on by default", "", "", true, true, {}},
        {"user overrides system key by key",
         "[Recording]\nMicrophone=false\nChatSound=false\n",
         "[Recording]\nChatSound=true\n",
         true,
         false,
         {}},
        {"bad value and unknown key",
         "",
         "[Addresses]\n[Recording]\nMicrophone=yes please\nSound=1\n",
         true,
         true,
         {"USER:3: Microphone is not true or false; it keeps true",
          "USER:4: unknown key \"Sound\" in [Recording]"}},
        {"spell checking off", "[Chat]\nSpellChecking=false\n", "", true, true, {}, false},
        {"spell checking: a bad value keeps it on",
         "",
         "[Chat]\nSpellChecking=maybe\nSpelling=false\n",
         true,
         true,
         {"USER:2: SpellChecking is not true or false; it keeps true",
          "USER:3: unknown key \"Spelling\" in [Chat] (known: SpellChecking)"}},
    };
    g_autofree gchar* folder = g_dir_make_tmp("settings-XXXXXX", nullptr);
    ASSERT_NE(folder, nullptr);
    const std::string system = std::string(folder) + "/system.conf";
    const std::string user = std::string(folder) + "/user.conf";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(system) << c.system;
        std::ofstream(user) << c.user;
        std::vector<std::string> warnings;
        desktop::RecordingSettings recording;
        desktop::ChatSettings chat;
        const support::Settings settings = desktop::loadSettings(
            kDefaults, {system, user}, [&](const std::string& w) { warnings.push_back(w); },
            &recording, &chat);
        EXPECT_EQ(chat.spellChecking, c.spellChecking);
        EXPECT_EQ(recording.chatSound, c.chatSound);
        EXPECT_EQ(recording.microphone, c.microphone);
        EXPECT_EQ(settings.chatStartAddress, kDefaults.chatStartAddress);
        ASSERT_EQ(warnings.size(), c.warnings.size()) << ::testing::PrintToString(warnings);
        for (size_t i = 0; i < warnings.size(); ++i)
            EXPECT_EQ(warnings[i].rfind(user + c.warnings[i].substr(4), 0), 0u) << warnings[i];
    }
    g_remove(system.c_str());
    g_remove(user.c_str());
    g_rmdir(folder);
}

std::vector<std::string> logLines;
void keepLogLine(const support::LogRecord& record) { logLines.emplace_back(record.message); }

TEST(SettingsFileTest, HostileFileIsRefusedWithOneEscapedWarningAndNoSecret) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> make;
        std::string warning;  // the prefix of the one log line, USER for the file
        support::Settings expected = kDefaults;
    };
    auto text = [](std::string body) {
        return [body](const std::string& path) { std::ofstream(path, std::ios::binary) << body; };
    };
    std::string line(99, '#');
    line += '\n';
    auto lines = [&](size_t count) {
        std::string all;
        all.reserve(count * line.size());
        for (size_t i = 0; i < count; ++i) all += line;
        return all;
    };
    const std::string chat = "https://b.example/chat";
    const std::vector<Case> cases = {
        {"50 MB with a malformed last line", text(lines(500'000) + "not a setting\n"),
         "USER: larger than 1 MiB; the file is ignored"},
        {"well formed but over 1 MiB",
         text("[Addresses]\nChatStart=" + chat + "\n" + lines(10'486)),
         "USER: larger than 1 MiB; the file is ignored"},
        {"under 1 MiB, malformed last line is named",
         text(lines(10'000) + "[Addresses]\nChatStart=" + chat + "\nnot a setting\n"),
         "USER:10003: not a [group], a key=value line or a comment; the file is ignored"},
        {"a malformed line is not quoted: it may hold a password",
         text("[Addresses]\nUploadPage https://me:s3cret@b.example/up\n"),
         "USER:2: not a [group], a key=value line or a comment; the file is ignored"},
        {"FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
         "USER: not a regular file; the file is ignored"},
        {"CR LF escapes in a value",
         text("[Addresses]\nChatStart=" + chat + "\\r\\n[forged] warning\n"),
         "USER:2: ChatStart contains a control character; it keeps " + kDefaults.chatStartAddress},
        {"user and password", text("[Addresses]\nUploadPage=https://me:s3cret@b.example/up\n"),
         "USER:2: UploadPage holds a user name or password, which an address here may not: "
         "\"https://b.example/up\"; it keeps " +
             kDefaults.uploadPageAddress},
        {"password in an address that does not parse",
         text("[Addresses]\nUpdateBase=http://me:s3cret@b.example:port/\n"),
         "USER:2: UpdateBase is not an http or https address; it keeps " +
             kDefaults.updateBaseAddress},
        {"control characters in a key name reach the log escaped",
         text("[Addresses]\nChat\rStart\x1b\x7f=" + chat + "\nChatStart=" + chat + "\n"),
         "USER:2: unknown key \"Chat\\rStart\\x1b\\x7f\"",
         {kDefaults.updateBaseAddress, chat, kDefaults.statisticsPageAddress,
          kDefaults.uploadPageAddress}},
    };

    g_autofree gchar* folder = g_dir_make_tmp("settings-XXXXXX", nullptr);
    ASSERT_NE(folder, nullptr);
    const std::string user = std::string(folder) + "/user.conf";
    support::setLogSink(keepLogLine);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_remove(user.c_str());
        c.make(user);
        logLines.clear();
        const support::Settings settings = desktop::loadSettings(
            kDefaults, {user}, [](const std::string& w) { support::logWarning(w); });
        EXPECT_EQ(settings.updateBaseAddress, c.expected.updateBaseAddress);
        EXPECT_EQ(settings.chatStartAddress, c.expected.chatStartAddress);
        EXPECT_EQ(settings.statisticsPageAddress, c.expected.statisticsPageAddress);
        EXPECT_EQ(settings.uploadPageAddress, c.expected.uploadPageAddress);
        ASSERT_EQ(logLines.size(), 1u) << ::testing::PrintToString(logLines);
        std::string prefix = c.warning;
        prefix.replace(0, 4, user);
        EXPECT_EQ(logLines[0].rfind(prefix, 0), 0u) << logLines[0];
        EXPECT_EQ(logLines[0].find("s3cret"), std::string::npos) << logLines[0];
    }
    support::setLogSink(nullptr);
    g_remove(user.c_str());
    g_rmdir(folder);
}

// A relative XDG folder would move with the working folder: it is ignored.
TEST(SettingsFileTest, RelativeXdgFoldersAreIgnored) {
    const struct {
        const char *name, *value, *kept;
    } cases[] = {
        {"XDG_DATA_HOME", "/home/ann/data", "/home/ann/data"},
        {"XDG_DATA_HOME", "reldata", ""},
        {"XDG_CONFIG_HOME", "./config", ""},
        {"XDG_CACHE_HOME", "~/cache", ""},
        {"XDG_DATA_DIRS", "/usr/share:share:/opt/share", "/usr/share:/opt/share"},
        {"XDG_CONFIG_DIRS", "etc:", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(desktop::absoluteXdgValue(c.name, c.value), c.kept) << c.name << "=" << c.value;
}

}  // namespace
