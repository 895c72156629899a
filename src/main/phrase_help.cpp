/*
 * Runs the BIP39 phrase check whenever asked and keeps only its result, from which the getters
 * rebuild their strings on demand.
 */
#include "main/phrase_help.h"

#include <QQmlContext>
#include <QQmlEngine>

#include "main/app_window.h"

namespace ostrova {

void PhraseHelp::check(const QString& typed, int cursor) {
    // The same route import_wallet takes: one locked buffer, wiped when it goes.
    const auto phrase = secret_utf8(typed);
    last_ = bip39::check_phrase(phrase.view(), static_cast<std::size_t>(std::max(cursor, 0)));
    emit checked();
}

QString PhraseHelp::completion() const {
    // A negative index means no completion and must be caught before the cast below turns it into
    // a huge one.
    if (last_.completion < 0) return {};
    const std::string_view word = bip39::english_words[static_cast<std::size_t>(last_.completion)];
    return QString::fromLatin1(word.data(), static_cast<qsizetype>(word.size()));
}

QString PhraseHelp::completion_rest() const {
    // With "aba" typed and "abandon" found, three letters are skipped and "ndon" is left.
    if (last_.completion_replaces_typed) return completion();
    return completion().mid(static_cast<qsizetype>(last_.completion_typed));
}

void expose_phrase_help(QQmlEngine& engine) {
    engine.rootContext()->setContextProperty(QStringLiteral("phraseHelp"), new PhraseHelp(&engine));
}

}  // namespace ostrova
