// ostrova-wallet: the desktop window.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include "main/app_window.h"
#include "main/handlers.h"

Q_IMPORT_QML_PLUGIN(Ostrova_UiPlugin)

int main(int argc, char* argv[]) {
    using namespace ostrova;
    std::vector<std::string> arguments(argv, argv + argc);

    // The QML is compiled in; without this Qt would still try to cache compiled QML on disk.
    qputenv("QML_DISABLE_DISK_CACHE", "1");
    QGuiApplication app(argc, argv);

    QQmlApplicationEngine engine;
    auto loaded = load_app_window(engine);
    if (!loaded) {
        std::fputs("Failed to create the window (see the messages above)\n", stderr);
        return 1;
    }
    AppWindow& window = *loaded;

    WalletCore core(window, std::move(arguments));

    window.window()->show();
    return app.exec();
}
