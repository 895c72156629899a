// Runs the tst_*.qml files against the statically linked Ostrova.Ui module.
#include <QtQuickTest/quicktest.h>
#include <QtCore/QObject>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>

#include "main/phrase_help.h"
#include "main/screen_hints.h"

Q_IMPORT_QML_PLUGIN(Ostrova_UiPlugin)

// What other programs could read: the clipboard and, where the window system has one, the X11 primary selection.
class ClipboardProbe : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasSelection READ hasSelection CONSTANT)

public:
    bool hasSelection() const { return QGuiApplication::clipboard()->supportsSelection(); }
    Q_INVOKABLE QString clipboardText() const { return QGuiApplication::clipboard()->text(QClipboard::Clipboard); }
    Q_INVOKABLE QString selectionText() const {
        return hasSelection() ? QGuiApplication::clipboard()->text(QClipboard::Selection) : QString();
    }
    Q_INVOKABLE void set(const QString& text) {
        QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
        if (hasSelection()) QGuiApplication::clipboard()->setText(text, QClipboard::Selection);
    }
};

class QmlTestSetup : public QObject {
    Q_OBJECT

public slots:
    // Qt 6.4 does not search the module's resource prefix by default.
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine->rootContext()->setContextProperty(QStringLiteral("clipboardProbe"), &probe_);
        ostrova::expose_phrase_help(*engine);
        ostrova::expose_screen_hints(*engine);
    }

private:
    ClipboardProbe probe_;
};

QUICK_TEST_MAIN_WITH_SETUP(ostrova_ui, QmlTestSetup)

#include "qml_test_main.moc"
