// The skip-one-step mechanism, event-bound references, the text reader on real
// files and the code page.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "chatpage/ReadTextFile.h"
#include "common/EventBoundRef.h"
#include "platform/memory/MemoryPage.h"
#include "platform/posix/LocaleCodePage.h"
#include "platform/posix/PosixTextFiles.h"
#include "support/Failure.h"

namespace {

using platform::PageEvent;

std::vector<std::string> logged;

void captureLog(const support::LogRecord& record) {
    logged.push_back(std::to_string(static_cast<int>(record.level)) + " " +
                     std::string(record.message));
}

int attemptLine = 0;

void skipOneStep(bool& after) {
    attemptLine = __LINE__ + 1;
    support::attempt([] { throw support::Failure("no such element"); });
    after = true;
}

TEST(Attempt, LogsASkippedStepWithItsPlaceAndReasonAndLetsOtherErrorsThrough) {
    support::setLogSink(captureLog);
    logged.clear();
    bool after = false;
    skipOneStep(after);
    int kept = 7;
    EXPECT_FALSE(support::attemptAssign(kept, []() -> int { throw support::Failure("gone"); }));
    EXPECT_THROW(support::attempt([] { throw std::logic_error("a broken invariant"); }),
                 std::logic_error);
    support::setLogSink(nullptr);
    support::attempt([] { throw support::Failure("not logged"); });

    EXPECT_TRUE(after);
    EXPECT_EQ(kept, 7);
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0], "0 skipped a step in {anonymous}::skipOneStep (PlatformTest.cpp:" +
                             std::to_string(attemptLine) + "): no such element");
    EXPECT_TRUE(logged[1].ends_with("): gone")) << logged[1];
}

TEST(Log, WritesNoUserInformationOfAddressesAndCutsLongMessages) {
    support::setLogSink(captureLog);
    logged.clear();
    support::logInfo("loaded http://user:s3cr3t@host/a@b?c=d@e and HTTPS://u@h:8/ and x@y.z");
    support::logInfo("going to ftp://a%40b:p@q/\r\nnext");
    support::logInfo(std::string(5000, 'x'));
    support::setLogSink(nullptr);
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_EQ(logged[0], "1 loaded http://host/a@b?c=d@e and HTTPS://h:8/ and x@y.z");
    EXPECT_EQ(logged[1], "1 going to ftp://q/\\r\\nnext");
    EXPECT_EQ(logged[2], "1 " + std::string(2000, 'x') + "… (5000 bytes)");
}

TEST(EventBoundRef, RoutesEventsWhileBoundAndKeepsThePreviousValueOnAWrongKind) {
    auto world = std::make_shared<memory::World>();
    auto doc = memory::MemoryDocument::fromHtml(
        world, "<span id=a>A</span><span id=b>B</span><div id=c>C</div>");
    int clicks = 0;
    common::EventBoundRef field("SPAN",
                                {{PageEvent::Click, [&] { return ++clicks, false; }, true}});

    field.bind(doc->getElementById("a"));
    EXPECT_TRUE(doc->byId("a")->fire(PageEvent::Click));
    EXPECT_EQ(clicks, 1);

    EXPECT_THROW(field.bind(doc->getElementById("c")), support::Failure);
    EXPECT_THROW(field.bind(doc->getElementById("missing")), support::Failure);
    EXPECT_THROW(field.bind(platform::DocumentRef(doc)), support::Failure);
    doc->byId("a")->fire(PageEvent::Click);
    EXPECT_EQ(clicks, 2) << "still bound to a";
    EXPECT_FALSE(doc->byId("c")->fire(PageEvent::Click));

    field.bind(doc->getElementById("b"));  // rebinding ends the old subscription
    doc->byId("a")->fire(PageEvent::Click);
    doc->byId("b")->fire(PageEvent::Click);
    EXPECT_EQ(clicks, 3);

    field.clear();
    EXPECT_FALSE(doc->byId("b")->fire(PageEvent::Click));
    EXPECT_EQ(clicks, 3);
}

TEST(EventBoundRef, AHandlerMayEmptyItsOwnField) {
    auto world = std::make_shared<memory::World>();
    auto doc = memory::MemoryDocument::fromHtml(world, "<span id=a><b id=inner>x</b></span>");
    std::unique_ptr<common::EventBoundRef> field;
    int runs = 0;
    field = std::make_unique<common::EventBoundRef>(
        "SPAN", std::vector<common::EventBoundRef::Handler>{
                    {PageEvent::Click, [&] { return ++runs, field->clear(), false; }, true}});
    field->bind(doc->getElementById("a"));
    doc->byId("inner")->fire(PageEvent::Click);  // bubbles up to the span
    doc->byId("inner")->fire(PageEvent::Click);
    EXPECT_EQ(runs, 1);
}

class TextFileTest : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::string& bytes) {
        auto path = dir_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_ = [] {
        auto d = std::filesystem::temp_directory_path() /
                 ("whirligig-text-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    posix::LocaleCodePage utf8_{"UTF-8"};
    posix::PosixTextFiles files_{utf8_};
};

TEST_F(TextFileTest, LinesAreJoinedWithNothingBetweenThem) {
    struct Case {
        const char* bytes;
        const char* text;
    } cases[] = {
        {"a\nb\nc\n", "abc"},    {"a\r\nb\r\nc", "abc"}, {"a\rb\rc\r", "abc"},
        {"\n\r\n\r\n", ""},      {"", ""},               {"x = 1; \ny", "x = 1; y"},
        {"caf\xC3\xA9\n!", "caf\xC3\xA9!"},
    };
    int n = 0;
    for (const auto& c : cases)
        EXPECT_EQ(chatpage::ReadTextFile(files_, write("f" + std::to_string(n++), c.bytes)), c.text)
            << c.bytes;
}

TEST_F(TextFileTest, MissingOrUnreadableFilesFail) {
    EXPECT_THROW(chatpage::ReadTextFile(files_, (dir_ / "missing.css").string()), support::Failure);
    EXPECT_THROW(chatpage::ReadTextFile(files_, dir_.string()), support::Failure);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "missing.css")) << "never created";
}

TEST(LocaleCodePage, DecodesOneCharacterPerByteInSingleByteCodePages) {
    posix::LocaleCodePage latin1("ISO-8859-1"), cp1252("CP1252"), utf8("UTF-8");
    EXPECT_EQ(latin1.toText("\xE9\xFF"), "\xC3\xA9\xC3\xBF");
    EXPECT_EQ(cp1252.toText("\x80"), "\xE2\x82\xAC");  // the euro sign
    // Invalid bytes are replaced one by one; the rest still comes through.
    EXPECT_EQ(utf8.toText("a\xFF" "b\xC3"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    EXPECT_EQ(utf8.toText(std::string(10000, 'x')).size(), 10000u);
    EXPECT_THROW(posix::LocaleCodePage("NO-SUCH-CHARSET").toText("a"), support::Failure);
}

}  // namespace
