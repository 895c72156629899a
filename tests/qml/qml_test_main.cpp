// Runs the tst_*.qml files against the statically linked Ostrova.Ui module.
#include <QtCore/QObject>
#include <QtQml/QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(Ostrova_UiPlugin)

class QmlTestSetup : public QObject {
    Q_OBJECT

public slots:
    // Qt 6.4 does not search the module's resource prefix by default.
    void qmlEngineAvailable(QQmlEngine* engine) { engine->addImportPath(QStringLiteral("qrc:/qt/qml")); }
};

QUICK_TEST_MAIN_WITH_SETUP(ostrova_ui, QmlTestSetup)

#include "qml_test_main.moc"
