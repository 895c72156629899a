// ostrova-wallet: the desktop window.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <QtQml/qqmlextensionplugin.h>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include "crypto/sandbox.h"
#include "crypto/secure_memory.h"
#include "main/app_window.h"
#include "main/core/command_line.h"
#include "main/handlers.h"
#include "main/notifications.h"
#include "main/payment_links.h"
#include "main/startup.h"

Q_IMPORT_QML_PLUGIN(Ostrova_UiPlugin)

namespace {

int run_window(int argc, char* argv[]) {
    using namespace ostrova;
    crypto::keep_secrets_in_process();
    // Before Qt starts its threads, which Landlock could not reach afterwards. TCP connections stay open: the
    // login screen may name any node, and by then those threads exist.
    const auto containment = crypto::contain_process({});
    // --help and --version answer before Qt is started, so they need no display.
    auto command_line = core::parse_wallet_command_line(std::vector<std::string>(argv, argv + argc));
    if (!command_line) {
        std::fprintf(stderr, "%s\n", command_line.error().c_str());
        return 1;
    }
    if (command_line->help) {
        std::fputs(core::wallet_help_text().c_str(), stdout);
        return 0;
    }
    if (command_line->version) {
        std::printf("ostrova-wallet %s\n", std::string(core::program_version()).c_str());
        return 0;
    }
    if (command_line->sandbox_report) {
        std::printf("%s\n", containment.text().c_str());
        return 0;
    }

    // Qt takes its own options out of what is left of the line; the first argument after that is the node URL.
    std::vector<char*> qt_argv;
    for (std::string& arg : command_line->rest) qt_argv.push_back(arg.data());
    qt_argv.push_back(nullptr);
    int qt_argc = static_cast<int>(qt_argv.size()) - 1;

    keep_graphics_off_disk();
    QGuiApplication app(qt_argc, qt_argv.data());
    const EndingSignals ending_signals;
    auto arguments = core::node_arguments(std::vector<std::string>(qt_argv.data(), qt_argv.data() + qt_argc));
    if (!arguments) {
        std::fprintf(stderr, "%s\n", arguments.error().c_str());
        return 1;
    }
    // A wallet already running in this session takes the link; this start then has nothing more to do.
    const QString link = to_qstring(command_line->payment_link);
    if (!link.isEmpty() && hand_to_running_wallet(link)) return 0;
    set_up_scene_graph(command_line->renderer);
    set_application_identity();

    QQmlApplicationEngine engine;
    auto loaded = load_app_window(engine);
    if (!loaded) {
        std::fputs("Failed to create the window (see the messages above)\n", stderr);
        return 1;
    }
    AppWindow& window = *loaded;

    WalletCore core(window, std::move(*arguments));
    LinkInbox links(window);
    PaymentRequests requests(window);
    DesktopService desktop(window, links);
    DesktopNotifier notifier(window);
    desktop.publish();
    if (!link.isEmpty()) links.receive(link);

    fit_window_to_screen(*window.window());
    window.window()->show();
    return app.exec();
}

}  // namespace

int main(int argc, char* argv[]) {
    const int status = run_window(argc, argv);
    ostrova::end_by_ending_signal();
    return status;
}
