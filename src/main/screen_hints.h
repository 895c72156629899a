#pragma once
// The core's hint rules for the screens, as the context property `screenHints`: QML shows what these compute and
// decides nothing itself. Each takes the texts as typed and keeps nothing.
#include <QObject>
#include <QString>

class QQmlEngine;

namespace ostrova {

class ScreenHints : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    Q_INVOKABLE QString grouped_address(const QString& address) const;
    Q_INVOKABLE QString decimal_comma_hint(const QString& amount) const;
    // Empty while the server text has a scheme, and while it is empty (the field's placeholder stands then).
    Q_INVOKABLE QString server_hint(const QString& server) const;
};

void expose_screen_hints(QQmlEngine& engine);

}  // namespace ostrova
