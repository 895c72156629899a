// No heap block that our code gives back still holds the phrase or the key: the real window and core (offscreen)
// against ostrova-devnode, with a free() that searches every freed block (support/free_scanner.cpp). Copies that
// Qt lets go of are counted apart and printed: those are the ones the core cannot reach.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include <QtQml/qqmlextensionplugin.h>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QString>
#include <QtTest/QTest>

#include "crypto/bytes.h"
#include "crypto/ed25519.h"
#include "crypto/hashes.h"
#include "main/app_window.h"
#include "main/handlers.h"
#include "main/phrase_help.h"
#include "support/devnode_process.h"
#include "support/event_loop.h"
#include "support/free_scanner.h"
#include "support/wallet_window.h"
#include "wallet/bip39.h"

Q_IMPORT_QML_PLUGIN(Ostrova_UiPlugin)

using namespace ostrova;
using namespace std::chrono_literals;
using ostrova::testing::Devnode;
namespace freed_heap = ostrova::testing::freed_heap;

namespace {

// Funded by the devnode's demo; a literal, so the test itself keeps no heap copy of it.
constexpr char16_t alice_phrase[] =
    u"abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
// Its key seed: SHA3-256 of 16 zero bytes.
constexpr std::array<std::uint8_t, 32> alice_seed = {0x61, 0x66, 0x46, 0x96, 0x88, 0x8a, 0x11, 0x02, 0x78, 0xff, 0x67,
                                                     0x26, 0x20, 0xc8, 0x52, 0x17, 0xe6, 0x9a, 0xa6, 0x62, 0xa8, 0x33,
                                                     0x04, 0x05, 0x2f, 0x10, 0x14, 0xd3, 0x95, 0xf5, 0x45, 0xbf};
const QString bob = "osv" + QString(64, QChar('b'));

// The phrase as UTF-8 (std::string, the codec) and as UTF-16 (QString, ICU).
void watch_phrase(std::u16string_view phrase) {
    std::array<std::uint8_t, 512> utf8{}, utf16{};
    for (std::size_t i = 0; i < phrase.size(); ++i) {
        utf8[i] = static_cast<std::uint8_t>(phrase[i]);  // ASCII
        utf16[2 * i] = static_cast<std::uint8_t>(phrase[i]);
    }
    freed_heap::watch({utf8.data(), phrase.size()});
    freed_heap::watch({utf16.data(), 2 * phrase.size()});
    crypto::secure_wipe(utf8.data(), utf8.size());
    crypto::secure_wipe(utf16.data(), utf16.size());
}

using ostrova::testing::eventually;
using ostrova::testing::WalletWindow;

// The phrase as the phrase field hands it over; raw data, so that the only heap copies are the window's and the
// core's.
QString typed(std::u16string_view phrase) {
    return QString::fromRawData(reinterpret_cast<const QChar*>(phrase.data()), static_cast<qsizetype>(phrase.size()));
}

enum class Owner { core, anyone };

// `anyone`: the secret's buffers were all made by the core, so whoever lets go of one last, it is blank by then.
void expect_none_left(const freed_heap::Report& report, const char* what, Owner owner = Owner::core) {
    std::cout << what << ": " << report.blocks_scanned << " freed blocks searched, " << report.ours
              << " from our code and " << report.theirs << " from libraries still held the secret\n";
    for (const auto& hit : report.hits) std::cout << "  " << hit << '\n';
    EXPECT_GT(report.blocks_scanned, 0) << what;
    EXPECT_EQ(report.ours, 0) << what;
    if (owner == Owner::anyone) {
        EXPECT_EQ(report.theirs, 0) << what;
    }
}

TEST(FreedHeap, CreateAndConfirmLeaveNoPhraseOrKeyBehind) {
    Devnode node({"--demo", "--sync-seconds", "0"});
    auto wallet = std::make_unique<WalletWindow>(node.url());

    // RAND_bytes gives 0x80 bytes while the wallet is made, so the phrase is known before it exists.
    {
        std::array<std::uint8_t, 32> entropy{};
        entropy.fill(0x80);
        auto phrase = bip39::entropy_to_mnemonic(entropy).value();
        const std::u16string wide(phrase.begin(), phrase.end());
        watch_phrase(wide);
        auto seed = crypto::sha3_256(entropy);
        freed_heap::watch(seed);
        crypto::secure_wipe(seed.data(), seed.size());
        crypto::secure_wipe(phrase.data(), phrase.size());
        crypto::secure_wipe(const_cast<char16_t*>(wide.data()), wide.size() * sizeof(char16_t));
    }
    freed_heap::fix_random(0x80);
    freed_heap::start();
    wallet->click("create_wallet");
    freed_heap::unfix_random();
    EXPECT_TRUE(wallet->window().get_generated_mnemonic().startsWith("letter advice"));
    wallet->click("confirm_created");
    EXPECT_EQ(wallet->window().get_active_screen(), 1);
    // Until the window and its engine are gone: every copy anyone made has been given back by then.
    wallet.reset();
    expect_none_left(freed_heap::stop(), "create and confirm, window closed", Owner::anyone);
    freed_heap::forget_needles();
}

TEST(FreedHeap, ImportAndSendLeaveNoPhraseOrKeyBehind) {
    Devnode node({"--demo", "--sync-seconds", "0"});
    auto wallet = std::make_unique<WalletWindow>(node.url());
    watch_phrase(alice_phrase);
    freed_heap::watch(alice_seed);

    freed_heap::start();
    wallet->import_wallet(typed(alice_phrase));
    EXPECT_EQ(wallet->window().get_active_screen(), 1);
    wallet->send(bob, "1");
    EXPECT_TRUE(eventually([&] { return wallet->window().get("send_status").toString() == "Transaction sent!"; }));
    wallet->settle();
    wallet.reset();
    expect_none_left(freed_heap::stop(), "import and send, window closed");
    freed_heap::forget_needles();
}

// Typed key by key into the phrase field, as a user does. The field, its undo history and the QML engine are
// Qt's: what they give back unwiped is counted as theirs and printed, not failed.
TEST(FreedHeap, TypedPhraseLeavesNothingOfOursBehind) {
    Devnode node({"--demo", "--sync-seconds", "0"});
    auto wallet = std::make_unique<WalletWindow>(node.url());
    QQuickWindow* quick = wallet->window().window();
    quick->show();
    quick->requestActivate();
    ASSERT_TRUE(eventually([&] { return quick->isActive() && quick->activeFocusItem() != nullptr; }));
    watch_phrase(alice_phrase);
    freed_heap::watch(alice_seed);

    freed_heap::start();
    QTest::keyClick(quick, Qt::Key_Tab);  // from the server field to the phrase
    for (const char16_t c : std::u16string_view(alice_phrase)) QTest::keyClick(quick, static_cast<char>(c));
    QTest::keyClick(quick, Qt::Key_Return);
    EXPECT_EQ(wallet->window().get_active_screen(), 1);
    wallet->settle();
    wallet.reset();
    expect_none_left(freed_heap::stop(), "typed phrase, window closed");
    freed_heap::forget_needles();
}

// How many times the bytes stand in this thread's stack below the caller: the frames of calls that have returned.
// Its own frame and those of its callees are kept small, so as to cover little of what is to be seen.
[[gnu::noinline]] int copies_in_dead_stack(std::span<const std::uint8_t> needle) {
    static char maps[1 << 16];
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    std::size_t size = 0;
    for (ssize_t n = 0; (n = ::read(fd, maps + size, sizeof maps - 1 - size)) > 0;) size += static_cast<std::size_t>(n);
    ::close(fd);
    maps[size] = '\0';
    const char* stack = std::strstr(maps, "[stack]");
    if (stack == nullptr) return -1;
    while (stack > maps && stack[-1] != '\n') --stack;
    const auto low = static_cast<std::uintptr_t>(std::strtoull(stack, nullptr, 16));
    const auto top = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (low == 0 || low >= top) return -1;
    int found = 0;
    const auto* at = reinterpret_cast<const std::uint8_t*>(low);
    const auto* end = reinterpret_cast<const std::uint8_t*>(top);
    while (at + needle.size() <= end) {
        const void* hit = memmem(at, static_cast<std::size_t>(end - at), needle.data(), needle.size());
        if (hit == nullptr) break;
        ++found;
        at = static_cast<const std::uint8_t*>(hit) + 1;
    }
    return found;
}

// A frame a few calls deep that holds the bytes and returns without wiping them, as a careless callee would.
[[gnu::noinline]] void leave_on_stack(std::span<const std::uint8_t> bytes, int depth = 0) {
    volatile std::uint8_t frame[1024];
    if (depth < 4) {
        frame[0] = 0;
        leave_on_stack(bytes, depth + 1);
        frame[1] = frame[0];  // no tail call: each level keeps its frame
        return;
    }
    for (std::size_t i = 0; i < bytes.size() && i < sizeof frame; ++i) frame[i] = bytes[i];
}

// The help under the phrase field runs at every key on the text typed so far: what it lets go of, on the heap and
// on the stack, holds none of it. Its first sixteen characters stand for it: every text from then on holds them.
TEST(FreedHeap, PhraseHelpAtEveryKeyLeavesNothingBehind) {
    const std::u16string_view phrase(alice_phrase);
    const std::u16string_view start = phrase.substr(0, 16);
    // The same sixteen characters, as UTF-8 and as UTF-16, on the heap so that this frame holds no copy.
    auto utf8 = std::make_unique<std::uint8_t[]>(start.size());
    auto utf16 = std::make_unique<std::uint8_t[]>(2 * start.size());
    for (std::size_t i = 0; i < start.size(); ++i) {
        utf8[i] = static_cast<std::uint8_t>(start[i]);
        utf16[2 * i] = static_cast<std::uint8_t>(start[i]);
        utf16[2 * i + 1] = 0;
    }
    const std::span<const std::uint8_t> utf8_start(utf8.get(), start.size());
    const std::span<const std::uint8_t> utf16_start(utf16.get(), 2 * start.size());
    // The stack scan sees a copy where there is one; then the stack starts blank of what earlier tests typed.
    leave_on_stack(utf8_start);
    EXPECT_GE(copies_in_dead_stack(utf8_start), 1);
    crypto::wipe_stack_below();
    ASSERT_EQ(copies_in_dead_stack(utf8_start), 0);

    watch_phrase(start);
    PhraseHelp help;
    freed_heap::start();
    for (std::size_t typed_so_far = 1; typed_so_far <= phrase.size(); ++typed_so_far) {
        help.check(typed(phrase.substr(0, typed_so_far)), static_cast<int>(typed_so_far));
    }
    expect_none_left(freed_heap::stop(), "phrase help at every key", Owner::anyone);
    freed_heap::forget_needles();
    EXPECT_EQ(help.checksum(), 1);
    EXPECT_EQ(copies_in_dead_stack(utf8_start), 0);
    EXPECT_EQ(copies_in_dead_stack(utf16_start), 0);
}

// The scanner itself: a block freed with the phrase in it is seen, and put down to our code.
TEST(FreedHeap, SeesAnUnwipedCopy) {
    watch_phrase(alice_phrase);
    freed_heap::start();
    {
        const QString leaked = QString::fromUtf16(alice_phrase);  // made and dropped here, unwiped
        ASSERT_FALSE(leaked.isEmpty());
    }
    const auto report = freed_heap::stop();
    freed_heap::forget_needles();
    EXPECT_EQ(report.ours, 1);
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
