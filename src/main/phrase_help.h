#pragma once
// Help for the recovery phrase as it is typed, for the login screen: how many words, the first word that is not
// in the list, the completion of the word being typed and whether the checksum fits. It holds numbers only; the
// phrase is read from the field's own text through a wiped buffer at each keystroke and nothing of it is kept.
#include <QObject>
#include <QString>

#include "wallet/bip39.h"

class QQmlEngine;

namespace ostrova {

class PhraseHelp : public QObject {
    Q_OBJECT
    Q_PROPERTY(int word_count READ word_count NOTIFY checked)
    Q_PROPERTY(int unknown_word READ unknown_word NOTIFY checked)
    Q_PROPERTY(int unknown_begin READ unknown_begin NOTIFY checked)
    Q_PROPERTY(int unknown_length READ unknown_length NOTIFY checked)
    // The unknown word is in the list in lower case: a capital is all that is wrong with it.
    Q_PROPERTY(bool unknown_in_lower_case READ unknown_in_lower_case NOTIFY checked)
    // The whole word the one being typed can become, and the letters still missing; empty when none.
    Q_PROPERTY(QString completion READ completion NOTIFY checked)
    Q_PROPERTY(QString completion_rest READ completion_rest NOTIFY checked)
    // How many typed letters before the cursor the completion replaces: a word typed with capitals becomes its
    // lower-case form, so completion_rest is then the whole word. 0 when it only adds letters.
    Q_PROPERTY(int completion_replaces READ completion_replaces NOTIFY checked)
    // 0: not checked (not 12, 15, 18, 21 or 24 known words), 1: fits, 2: does not fit.
    Q_PROPERTY(int checksum READ checksum NOTIFY checked)

public:
    using QObject::QObject;

    // `cursor` is the field's cursor position.
    Q_INVOKABLE void check(const QString& typed, int cursor);

    int word_count() const { return last_.word_count; }
    int unknown_word() const { return last_.unknown_word; }
    int unknown_begin() const { return static_cast<int>(last_.unknown_begin); }
    int unknown_length() const { return static_cast<int>(last_.unknown_length); }
    bool unknown_in_lower_case() const { return last_.unknown_in_lower_case; }
    QString completion() const;
    QString completion_rest() const;
    int completion_replaces() const {
        return last_.completion >= 0 && last_.completion_replaces_typed ? static_cast<int>(last_.completion_typed) : 0;
    }
    int checksum() const { return static_cast<int>(last_.checksum); }

signals:
    void checked();

private:
    bip39::PhraseCheck last_;
};

// One PhraseHelp for the engine's windows, as the context property `phraseHelp`.
void expose_phrase_help(QQmlEngine& engine);

}  // namespace ostrova
