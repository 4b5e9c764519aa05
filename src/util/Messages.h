// Messages: the language of everything the engine says (its own warnings and captions, and the
// script language's error catalogue), chosen once from the user's locale. An engine text is
// written in English in the code and that English text is its key; the Japanese table below
// gives its Japanese form. The language's errors are keyed by their codes in its own catalogue.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace messages {

enum class Language { English, Japanese };

// Japanese when the first of LC_ALL, LC_MESSAGES and LANG that is set starts with "ja";
// English otherwise.
Language languageOfLocale();
// Chooses the language of the engine's texts and of the script language's catalogue (English
// until set). The host installs the catalogue when it is created, so this comes first.
void setLanguage(Language language);
Language language();

// `english` in the chosen language, as Shift-JIS text (the engine's own code): its Japanese
// form when Japanese is chosen and the table has one, else the English text itself.
std::string text(std::string_view english);
// The Japanese form of `english`, UTF-8; empty when the table has none.
std::string_view japanese(std::string_view english);
// Every English text the table gives a Japanese form.
std::vector<std::string_view> translatedTexts();

} // namespace messages
