#include "util/Messages.h"

#include "platform/Text.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iterator>

namespace messages {
namespace {

struct Entry {
    std::string_view english;
    std::string_view japanese;
};

// The engine's texts that have a Japanese form (a text missing here is said in English).
constexpr Entry kJapanese[] = {
    {"Compile error. Fix the file, then close this box.", "コンパイルエラー。閉じる前に修正してください。"},
    {"line {}: the library script {} does not exist", "{} 行目: ライブラリスクリプト {} がありません"},
    {"no display to open the window on: run with --headless, or set DISPLAY",
     "ウィンドウを開くディスプレイがありません。--headless を付けて実行するか、DISPLAY を設定してください"},
    {"the error box cannot be shown ({}); fix the file and save it, and it is compiled again",
     "エラーのメッセージボックスを表示できません（{}）。ファイルを修正して保存すると、再びコンパイルします"},
    {"the same error {} more times", "同じエラーがさらに {} 回"},
    {"the scene has no {} function; the engine skips it", "シーンに {} 関数がありません。呼び出しを省きます"},
    {"warning", "警告"},
    {"{}:{}:{}: the character U+{} has no Shift-JIS form, the engine's text code; replace it",
     "{}:{}:{}: 文字 U+{} は Shift-JIS（エンジンの文字コード）にありません。別の文字に置き換えてください"},
};

std::atomic<Language> gLanguage{Language::English};

} // namespace

Language languageOfLocale() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value == nullptr || *value == '\0') continue;
        return std::string_view(value).substr(0, 2) == "ja" ? Language::Japanese : Language::English;
    }
    return Language::English;
}

void setLanguage(Language language) { gLanguage.store(language); }

Language language() { return gLanguage.load(); }

std::string_view japanese(std::string_view english) {
    const auto found = std::find_if(std::begin(kJapanese), std::end(kJapanese),
                                    [&](const Entry& e) { return e.english == english; });
    return found != std::end(kJapanese) && found->english == english ? found->japanese : std::string_view();
}

std::string text(std::string_view english) {
    if (language() == Language::Japanese) {
        if (const std::string_view translated = japanese(english); !translated.empty())
            return platform::utf8ToSjis(std::string(translated));
    }
    return std::string(english);
}

} // namespace messages
