/*
 * Lets QML call the core's hint functions by converting between Qt and standard strings on the way
 * in and out.
 */
#include "main/screen_hints.h"

#include <QQmlContext>
#include <QQmlEngine>

#include "main/app_window.h"
#include "main/core/hints.h"

namespace ostrova {

QString ScreenHints::grouped_address(const QString& address) const {
    return to_qstring(core::grouped_address(to_std(address)));
}

QString ScreenHints::decimal_comma_hint(const QString& amount) const {
    return to_qstring(core::decimal_comma_hint(to_std(amount)));
}

QString ScreenHints::server_hint(const QString& server) const {
    if (server.isEmpty()) return {};
    return core::has_url_scheme(to_std(server)) ? QString() : to_qstring(core::missing_scheme_hint);
}

void expose_screen_hints(QQmlEngine& engine) {
    // The context takes no ownership of the object; the engine as its parent deletes it.
    engine.rootContext()->setContextProperty(QStringLiteral("screenHints"), new ScreenHints(&engine));
}

}  // namespace ostrova
