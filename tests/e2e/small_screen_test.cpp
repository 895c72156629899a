// The real window on a real X server whose screen, at the scale factor in QT_SCALE_FACTOR, may have less room
// than the window's minimum: sized as ostrova-wallet sizes it, the window fits the screen, and every push button
// of the login, send and miner screens lies wholly on the screen, and in the part of the window that shows it,
// once the Tab key has focused it. Where a button is is read from its accessible extents, as a screen reader's
// bridge reads them (Qt's own accessibility interface, without the bus).
//
// usage (as CTest runs it): xvfb-run -s "-screen 0 WxHx24" env QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=F small_screen_test
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>

#include <QtQml/qqmlextensionplugin.h>
#include <QAccessible>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QtTest/QTest>

#include "main/app_window.h"
#include "main/startup.h"
#include "support/quick_items.h"

Q_IMPORT_QML_PLUGIN(Ostrova_UiPlugin)

using namespace ostrova;

namespace {

std::string describe(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

class SmallScreen : public ::testing::Test {
protected:
    void SetUp() override {
        auto loaded = load_app_window(engine_);
        ASSERT_TRUE(loaded);
        window_.emplace(*loaded);
        quick_ = window_->window();
        fit_window_to_screen(*quick_);
        quick_->show();
        quick_->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(quick_, 10000)) << "the window never became active";
        screen_ = quick_->screen();
        ASSERT_NE(screen_, nullptr);
    }

    // What the screen area shows of its content, in screen coordinates.
    QRect shown_screen_area() const {
        QQuickItem* area = ostrova::testing::find_item(quick_->contentItem(), QStringLiteral("screenArea"));
        const QPointF origin = area->mapToGlobal(QPointF(0, 0));
        return QRectF(origin, area->size()).toAlignedRect();
    }

    // Tabs round the shown screen's chain once; every push button focused on the way must lie on the screen and
    // in the window's shown screen area or below it (the navigation bar). Returns the buttons' names.
    std::set<QString> tab_round(int screen) {
        window_->set_active_screen(screen);
        QCoreApplication::processEvents();
        std::set<QString> buttons;
        std::set<QQuickItem*> seen;
        const QRect screen_rect = screen_->geometry();
        for (int i = 0; i < 20; ++i) {
            QTest::keyClick(quick_, Qt::Key_Tab);
            QCoreApplication::processEvents();
            QQuickItem* item = quick_->activeFocusItem();
            if (item == nullptr || !seen.insert(item).second) break;
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
            if (accessible == nullptr || accessible->role() != QAccessible::Button) continue;
            const QString name = accessible->text(QAccessible::Name);
            buttons.insert(name);
            const QRect extents = accessible->rect();
            const QRect area = shown_screen_area();
            // The area's lower edge on a screen area that ends above the bars; the bars are always shown whole.
            const QRect window_shows(area.topLeft(), QPoint(area.right(), quick_->geometry().bottom()));
            EXPECT_TRUE(screen_rect.contains(extents)) << name.toStdString() << " at " << describe(extents)
                                                       << " is not wholly on the screen " << describe(screen_rect);
            EXPECT_TRUE(window_shows.contains(extents)) << name.toStdString() << " at " << describe(extents)
                                                        << " is outside the shown area " << describe(window_shows);
        }
        return buttons;
    }

    QQmlApplicationEngine engine_;
    std::optional<AppWindow> window_;
    QQuickWindow* quick_ = nullptr;
    QScreen* screen_ = nullptr;
};

TEST_F(SmallScreen, WindowFitsTheScreenAndKeepsItsSizeWhereThereIsRoom) {
    const QRect room = screen_->availableGeometry();
    const bool roomy = room.width() >= 460 && room.height() >= 780;
    SCOPED_TRACE("available " + describe(room) + " at scale " + std::to_string(screen_->devicePixelRatio()));
    EXPECT_TRUE(room.contains(quick_->frameGeometry())) << describe(quick_->frameGeometry());
    // In device pixels too: the scale factor's rounding may not push the window past the screen's last row.
    const double scale = quick_->devicePixelRatio();
    EXPECT_LE(std::lround(quick_->height() * scale), std::lround(room.height() * scale));
    std::printf("[ screen %dx%d at %g: available %s, window %dx%d (minimum %dx%d), %ldx%ld device pixels ]\n",
                screen_->geometry().width(), screen_->geometry().height(), scale, describe(room).c_str(),
                quick_->width(), quick_->height(), quick_->minimumWidth(), quick_->minimumHeight(),
                std::lround(quick_->width() * scale), std::lround(quick_->height() * scale));
    if (roomy) {
        EXPECT_EQ(quick_->size(), QSize(460, 780));
        EXPECT_EQ(quick_->minimumSize(), QSize(420, 680));
    } else {
        EXPECT_EQ(quick_->height(), room.height());
        EXPECT_EQ(quick_->width(), 460);
        EXPECT_LE(quick_->minimumHeight(), room.height());
    }
}

TEST_F(SmallScreen, EveryButtonIsOnTheScreenOnceFocused) {
    const std::set<QString> login = tab_round(0);
    EXPECT_TRUE(login.contains("Import Wallet") && login.contains("Create New Wallet"));
    const std::set<QString> send = tab_round(2);
    EXPECT_TRUE(send.contains("Send Transaction") && send.contains("Back") && send.contains("Home"));
    const std::set<QString> miner = tab_round(4);
    EXPECT_TRUE(miner.contains("Start Mining") && miner.contains("Back"));
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
