/*
 * Gives the engine's English texts in Japanese when that language is chosen. text looks its
 * argument up in a fixed table by exact match and returns the Japanese form converted to
 * Shift-JIS; otherwise it returns the English unchanged. The chosen language sits in an atomic
 * that only setLanguage changes, so any thread may read it. languageOfLocale derives a language
 * from the environment but does not set it. translatedTexts lists the table's English keys.
 */
#include "util/Messages.h"

#include "platform/Text.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iterator>

namespace messages {
namespace {

// One table row: the English text, which is also the lookup key, and its Japanese form, which text
// converts from UTF-8 to Shift-JIS. Both views point at string literals, so they stay valid for
// the whole run.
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
    {"the error box cannot be shown; fix the file and save it, and it is compiled again",
     "エラーのメッセージボックスを表示できません。ファイルを修正して保存すると、再びコンパイルします"},
    {"the same error {} more times", "同じエラーがさらに {} 回"},
    {"the scene has no {} function; the engine skips it", "シーンに {} 関数がありません。呼び出しを省きます"},
    {"warning", "警告"},
    {"{} bytes, over the limit of {} bytes for a {}; it is not read",
     "{} バイトあり、上限の {} バイトを超えています（{}）。読み込みません"},
    {"cannot be read ({})", "読み込めません（{}）"},
    {"not a file ({}); it is not read", "ファイルではありません（{}）。読み込みません"},
    {"cannot be loaded as an image: {}", "画像として読み込めません: {}"},
    {"there is no such file; loadTexture gives -1 for each of its {} cells",
     "ファイルがありません。loadTexture の {} 個のセルはすべて -1 になります"},
    {"loadTexture: {} columns x {} rows is over the limit of {} cells",
     "loadTexture: {} 列 x {} 行は上限の {} セルを超えています"},
    {"cannot be played: {}; it stays silent", "再生できません: {}。音は鳴りません"},
    {"cannot be played: damaged from its start; it stays silent", "再生できません: 先頭から壊れています。音は鳴りません"},
    {"damaged after {} samples; the rest is silent", "{} サンプル目以降が壊れています。そこから先は無音です"},
    {"not reloaded, the running version stays: {}", "再読み込みしません。実行中の版のままです: {}"},
    {"{} is off while a network game exchanges input", "ネットワーク対戦で入力を交換している間、{} は使えません"},
    {"elements are nested deeper than {} levels; the settings are not read",
     "要素の入れ子が {} 段を超えています。設定を読み込みません"},
    {"motion \"{}\" is gone after the reload; the actor goes to its first motion \"{}\"",
     "再読み込みでモーション \"{}\" がなくなりました。最初のモーション \"{}\" に移ります"},
    {"{}:{}:{}: the character U+{} has no Shift-JIS form, the engine's text code; replace it",
     "{}:{}:{}: 文字 U+{} は Shift-JIS（エンジンの文字コード）にありません。別の文字に置き換えてください"},
    {"there is no such file, so the scene \"{}\" has no script to run",
     "ファイルがないため、シーン \"{}\" には実行するスクリプトがありません"},
    {"holds no data folder (nor data.dat): there is no game to run here",
     "data フォルダ（data.dat も）がありません。ここには実行するゲームがありません"},
    {"actor \"{}\" has no script: its code.byte does not load (not compiled by this engine's language, or damaged)",
     "アクター \"{}\" にスクリプトがありません: code.byte を読み込めません（このエンジンの言語でコンパイルされていないか、壊れています）"},
    {"actor \"{}\" has no script: inside an archive only code.byte is read, not script.xtal (kestav-pack compiles it)",
     "アクター \"{}\" にスクリプトがありません: アーカイブの中では script.xtal ではなく code.byte だけを読みます（kestav-pack がコンパイルします）"},
    {"motion \"{}\" shows \"{}\", which the actor's texture_list does not name",
     "モーション \"{}\" が表示する \"{}\" は、アクターの texture_list にありません"},
    {"texture_list of actor \"{}\" names a file that does not exist; \"{}\" differs only in case (names are exact)",
     "アクター \"{}\" の texture_list にあるファイルが存在しません。\"{}\" は大文字と小文字だけが違います（名前は完全一致です）"},
    {"texture_list of actor \"{}\" names a file that does not exist", "アクター \"{}\" の texture_list にあるファイルが存在しません"},
    {"map.tmx beside it is not read: when a folder holds both, map.json is loaded",
     "隣の map.tmx は読み込みません。両方あるときは map.json を読み込みます"},
    {"map size {} x {} cells of {} x {} pixels: its tile layers and collision cells are left out",
     "マップの大きさが {} x {} セル（1 セル {} x {} ピクセル）です。タイルレイヤーと当たり判定のセルは使いません"},
    {"{}: \"columns\" {} used instead of {} from the image width", "{}: \"columns\" の {} を、画像の幅から求めた {} の代わりに使います"},
    {"{}: tile size missing or not positive: its ids draw nothing", "{}: タイルの大きさがないか正でありません。その ID は何も描きません"},
    {"{}: image {} cannot be loaded: its tiles draw nothing", "{}: 画像 {} を読み込めません。そのタイルは何も描きません"},
    {"{}: no image: its ids draw nothing", "{}: 画像がありません。その ID は何も描きません"},
    {"{}: tile id missing or not from 0 to {}: its image is not used",
     "{}: タイル ID がないか 0 から {} の範囲にありません。その画像は使いません"},
    {"{} ({}): only the name \"collision\" in lower case makes a collision layer; this one is an ordinary layer",
     "{}（{}）: 当たり判定レイヤーになるのは小文字の名前 \"collision\" だけです。このレイヤーは普通のレイヤーになります"},
    {"{} ({}): layer type \"{}\" ignored", "{}（{}）: レイヤーの種類 \"{}\" は無視します"},
    {"layer {}: image {} cannot be loaded: it draws nothing", "レイヤー {}: 画像 {} を読み込めません。何も描きません"},
    {"layer {}: image layer without an image draws nothing", "レイヤー {}: 画像のない画像レイヤーは何も描きません"},
    {"layer {}: {} tile ids past the last tile (drawn empty)", "レイヤー {}: 最後のタイルを超える ID が {} 個あります（空として描きます）"},
    {"object type \"{}\" names no actor (no folder data/actor/ of that name): it places nothing",
     "オブジェクトの種類 \"{}\" に当たるアクターがありません（その名前の data/actor/ フォルダがありません）。何も置きません"},
    {"actor \"{}\" has no motion \"{}\", the first motion of an actor a map places: it places nothing",
     "アクター \"{}\" には、マップが置くアクターの最初のモーション \"{}\" がありません。何も置きません"},
    {"{} {} is outside {} to {}", "{} {} が {} から {} の範囲の外です"},
    {"no motion \"{}\" in actor {}", "モーション \"{}\" はアクター {} にありません"},
    {"no actor \"{}\"", "アクター \"{}\" はありません"},
    {"netplay: the peer sent input for frame {} while frame {} was due; the link is closed",
     "ネットプレイ: 相手からフレーム {} の入力が届きましたが、待っていたのはフレーム {} です。接続を閉じます"},
    {"line {}: {}; line skipped", "{} 行目: {}。この行は使いません"},
    {"{} field(s), {} needed", "項目が {} 個です（{} 個必要）"},
    {"loop position \"{}\" is not a decimal integer", "ループ位置 \"{}\" は10進の整数ではありません"},
};

// English until setLanguage stores another value. Being atomic, a read on one thread and a store
// on another do not race.
std::atomic<Language> gLanguage{Language::English};

} // namespace

// Checks LC_ALL, then LC_MESSAGES, then LANG, and the first one that is set and non-empty decides
// alone. So LC_ALL=C with LANG=ja_JP gives English. Only the first two characters are compared:
// "ja_JP.UTF-8" gives Japanese, while a one-character value never matches "ja".
Language languageOfLocale() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value == nullptr || *value == '\0') continue;
        return std::string_view(value).substr(0, 2) == "ja" ? Language::Japanese : Language::English;
    }
    return Language::English;
}

// Takes effect from the next call to text; strings already made keep their language.
void setLanguage(Language language) { gLanguage.store(language); }

Language language() { return gLanguage.load(); }

// A linear search over the table, where the first row whose English is exactly equal wins. An
// empty view means no translation, and text then falls back to English.
std::string_view japanese(std::string_view english) {
    const auto found = std::find_if(std::begin(kJapanese), std::end(kJapanese),
                                    [&](const Entry& e) { return e.english == english; });
    return found != std::end(kJapanese) && found->english == english ? found->japanese : std::string_view();
}

// The keys in table order. Each is a view of a literal, so the views outlive the call.
std::vector<std::string_view> translatedTexts() {
    std::vector<std::string_view> texts;
    for (const Entry& e : kJapanese) texts.push_back(e.english);
    return texts;
}

// Returns a fresh string on each call. With English chosen, or with no matching row, the argument
// is copied as it stands. For example, "warning" gives its Japanese form in Shift-JIS when
// Japanese is chosen, and "warning" otherwise.
std::string text(std::string_view english) {
    if (language() == Language::Japanese) {
        // The match needs the exact English text, including its "{}" marks. A format that differs
        // by one character, or by trailing text, is therefore said in English.
        if (const std::string_view translated = japanese(english); !translated.empty())
            return platform::utf8ToSjis(std::string(translated));
    }
    return std::string(english);
}

} // namespace messages
