// The catalogue is a table of data: key, Japanese text, English text. Placeholders are
// written `{name}` and filled by message(); the names follow what each error reports.
#include "Messages.h"

#include <algorithm>
#include <atomic>

namespace xtal {
namespace {

// One row of the catalogue. The views refer to string literals, which exist for the whole run of
// the program, so messageTemplate can hand them out without copying.
struct Entry {
    std::string_view key;
    std::string_view japanese;
    std::string_view english;
};

// Sorted by key (XCE before XRE), so lookup can binary-search.
constexpr Entry kCatalogue[] = {
    {"XCE1001", "構文エラーです。", "Syntax error."},
    {"XCE1002", "'{required}' があるべきところに '{char}' があります。",
     "Expected '{required}' but found '{char}'."},
    {"XCE1003", "';' がありません。", "Missing ';'."},
    {"XCE1004", "仮引数が不正です。", "Invalid formal parameter."},
    {"XCE1005", "名前付き引数の後に位置指定の引数や仮引数は置けません。",
     "A positional argument or parameter cannot follow a named one."},
    {"XCE1006", "break または continue がループの外にあるか、そのラベルのループがありません。",
     "'break' or 'continue' outside a loop, or with an unknown label."},
    {"XCE1008", "多重代入が不正です。", "Invalid multiple assignment."},
    {"XCE1009", "定義されていない変数 '{name}' に代入しようとしました。",
     "Assignment to the undefined variable '{name}'."},
    {"XCE1010", "数値リテラルの後ろに不正な文字があります。", "Invalid suffix after a number literal."},
    {"XCE1011", "文字列リテラルの途中でファイルが終わりました。", "End of file inside a string literal."},
    {"XCE1012", "代入の左辺が不正です。", "Invalid left-hand side of an assignment."},
    {"XCE1013", "比較演算の結果に算術演算をしています。", "Arithmetic on the result of a comparison."},
    {"XCE1014", "浮動小数点数リテラルが不正です（指数に数字がありません）。",
     "Invalid float literal (the exponent has no digits)."},
    {"XCE1015", "{n} 進数リテラルの後ろに不正な文字があります。",
     "Invalid suffix after a base-{n} integer literal."},
    {"XCE1016", "assert の引数の数が不正です。", "Wrong number of 'assert' arguments."},
    {"XCE1017", "%リテラルの区切り文字が不正です。", "Invalid %-literal delimiter."},
    {"XCE1018", "default 節が重複しています。", "Duplicate 'default' clause."},
    {"XCE1019", "'{name}' には代入できません（クラスのメンバーまたは定数です）。",
     "'{name}' cannot be assigned (it is a class member or a constant)."},
    {"XCE1021", "コメントの途中でファイルが終わりました。", "End of file inside a comment."},
    {"XCE1022", "戻り値は 255 個までです。", "More than 255 return values."},
    {"XCE1023", "宣言されていないインスタンス変数 '{name}' を参照しています。",
     "Reference to the undeclared instance variable '{name}'."},
    {"XCE1024", "インスタンス変数 '{name}' が二重に宣言されています。",
     "Instance variable '{name}' declared twice."},
    {"XCE1025", "比較演算の結果をさらに比較しています。", "Comparison of the result of a comparison."},
    {"XCE1026", "'{name}' は同じスコープですでに定義されています。",
     "'{name}' is already defined in this scope."},
    {"XCE1027", "コードが大きすぎるか入れ子が深すぎて、バイトコードを生成できません。",
     "Code too large or too deeply nested to generate bytecode."},
    {"XCE1028", "演算子の前後の空白が優先順位と食い違っています。",
     "The spacing around the operators contradicts their precedence."},
    {"XCE1029", "ビット演算 & を条件に使っています。'!= 0' と比較してください。",
     "Bitwise '&' used as a condition; compare with '!= 0'."},
    {"XCE1030", "定義の左辺が不正です。", "Invalid left-hand side of a definition."},

    {"XRE1001", "{object} の {no} 番目の引数には {required} 型が必要ですが、{type} 型が渡されました。",
     "Argument {no} of {object} must be of class {required}, but {type} was given."},
    {"XRE1002", "eval に渡されたソースにコンパイルエラーがあります。",
     "Compile error in the source given to eval."},
    {"XRE1003", "インスタンス変数の参照が不正です。", "Invalid instance variable reference."},
    {"XRE1004", "型エラーです。{required} 型が必要ですが、{type} 型が渡されました。",
     "Type error: class {required} required, {type} given."},
    {"XRE1005", "{object} の引数が少なすぎます。{min} 個以上必要ですが、{value} 個が渡されました。",
     "Too few arguments for {object}: it takes at least {min}, {value} given."},
    {"XRE1006", "{object} の引数の数が不正です。{min} 個以上 {max} 個以下ですが、{value} 個が渡されました。",
     "Wrong number of arguments for {object}: it takes {min} to {max}, {value} given."},
    {"XRE1007", "{object} は引数を取りませんが、{value} 個が渡されました。",
     "{object} takes no arguments, but {value} were given."},
    {"XRE1008", "{object} はシリアライズできません。", "{object} cannot be serialised."},
    {"XRE1009", "コンパイル済みファイルが不正です。", "Invalid compiled (bytecode) file."},
    {"XRE1010", "コンパイルエラーです。", "Compile error."},
    {"XRE1011", "{object} にはメンバー '{name}' がすでに定義されています。",
     "{object} already has a member '{name}'."},
    {"XRE1012", "実行中のファイバーの外で yield が実行されました。",
     "'yield' executed outside a running fiber."},
    {"XRE1013", "{object} にはコンストラクタがないため、インスタンスを生成できません。",
     "{object} has no constructor; cannot create an instance."},
    {"XRE1014", "ファイル '{name}' を開けません。", "Cannot open file '{name}'."},
    {"XRE1015", "{object} は定義されていません。", "{object} is not defined."},
    {"XRE1016", "ファイル '{name}' のコンパイル中にエラーが発生しました。",
     "Compile error while compiling the file '{name}'."},
    {"XRE1017", "{object}::{primary_key}#{secondary_key} は {accessibility} なのでアクセスできません。",
     "{object}::{primary_key}#{secondary_key} is {accessibility} and cannot be accessed."},
    {"XRE1018", "ストリームはすでに閉じられています。", "The stream is already closed."},
    {"XRE1019", "ネイティブクラスを複数継承することはできません。",
     "Cannot inherit from more than one native class."},
    {"XRE1020", "配列の範囲外にアクセスしました。", "Array index out of range."},
    {"XRE1021", "{object} は定義されていません。'{pick}' の間違いではありませんか。",
     "{object} is not defined; did you mean '{pick}'?"},
    {"XRE1023", "範囲演算子は 1 文字の文字列にしか使えません。",
     "The range operator needs strings of exactly one character."},
    {"XRE1024", "ゼロで割りました。", "Division by zero."},
    {"XRE1025", "文字の範囲は閉区間でなければなりません。", "Character ranges must be closed."},
    {"XRE1026", "パターンの要素に変換できない値です。", "The value cannot be converted to a pattern element."},
    {"XRE1027", "パターンの cap の引数が不正です。", "Invalid arguments to the pattern 'cap'."},
    {"XRE1028", "クラス '{name}' は継承できません。", "The class '{name}' cannot be inherited."},
    {"XRE1029", "ネイティブクラス '{name}' はクラスの生成時にしか継承できません。",
     "The native class '{name}' can only be inherited when a class is created."},
    {"XRE1030", "'{name}' への暗黙の参照は何も指していません。",
     "The implicit reference to '{name}' resolves to nothing."},
    {"XRE1031", "シングルトンを継承できるのはシングルトンだけです。",
     "Only a singleton may inherit from a singleton."},
    {"XRE1032", "ファイル '{name}' を開けません。", "Cannot open file '{name}'."},
    {"XRE1033", "ストリームの終わりを越えて読み込もうとしました。", "Read past the end of the stream."},
    {"XRE1034", "パターンの要素が無限ループする可能性があります。", "The pattern element could loop forever."},
    {"XRE1035", "実行中で中断されていないファイバーには、この操作はできません。",
     "Invalid operation on a fiber that is running and not suspended."},
    {"XRE1036", "{object} は名前付き引数 '{name}' を受け取りません。",
     "{object} does not accept the named argument '{name}'."},
    {"XRE1037", "{class}::{object} を呼びましたが、参照先の {class} はもう存在しません。",
     "{class}::{object} was called through a reference to a {class} that no longer exists."},
};

// The language and the recoder are two separate atomics, and message() loads each of them once per
// call.
std::atomic<Language> gInstalled{Language::English};
std::atomic<std::string (*)(const std::string&)> gRecode{nullptr};

// Binary search that relies on kCatalogue being sorted by key. lower_bound yields the first entry
// whose key is not less than the one sought, so the equality test is needed: "XCE1007" has no row
// and would otherwise land on "XCE1008".
const Entry* find(std::string_view key) {
    auto it = std::lower_bound(std::begin(kCatalogue), std::end(kCatalogue), key,
                               [](const Entry& e, std::string_view k) { return e.key < k; });
    return it != std::end(kCatalogue) && it->key == key ? it : nullptr;
}

} // namespace

// Both settings are replaced on every call, so passing no recoder clears any recoder installed
// earlier.
void installCatalogue(Language language, std::string (*recode)(const std::string&)) {
    gInstalled.store(language);
    gRecode.store(recode);
}

Language installedCatalogue() { return gInstalled.load(); }

// Picks the Japanese or English column of the row. A key with no row gives an empty view, which
// message() treats as unknown.
std::string_view messageTemplate(std::string_view key, Language language) {
    const Entry* e = find(key);
    if (!e) return {};
    return language == Language::Japanese ? e->japanese : e->english;
}

std::string message(std::string_view key, const MessageArgs& args) {
    const std::string_view original = messageTemplate(key, installedCatalogue());
    const auto recode = gRecode.load();
    // The recoder is never called for an empty template. Its result is kept in `recoded` so that
    // `text` can view it for the rest of the call.
    const std::string recoded = recode && !original.empty() ? recode(std::string(original)) : std::string();
    // Once a recoder is installed its output is used as is, so a recoder that returns an empty
    // string sends the call into the unknown-key fallback below.
    const std::string_view text = recode ? std::string_view(recoded) : original;
    std::string out;
    // Fallback for an unknown or empty text: "XCE9999" with the argument name=x becomes "XCE9999
    // name=x".
    if (text.empty()) {
        out.assign(key);
        for (const MessageArg& a : args) out += " " + a.name + "=" + a.value;
        return out;
    }
    // Single left-to-right pass. Substituted values are appended and never rescanned, so braces
    // inside an argument value stay literal. Example: XCE1002 with required=";" and char="}" gives
    // "Expected ';' but found '}'."
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '{') {
            // The placeholder name is everything up to the first '}' after the '{', so "{a{b}"
            // looks for an argument named "a{b".
            std::size_t close = text.find('}', i + 1);
            if (close != std::string_view::npos) {
                std::string_view name = text.substr(i + 1, close - i - 1);
                // Linear search; if two arguments share a name, the first one fills the
                // placeholder.
                auto arg = std::find_if(args.begin(), args.end(), [&](const MessageArg& a) { return a.name == name; });
                if (arg != args.end()) {
                    out += arg->value;
                    i = close + 1;
                    continue;
                }
            }
        }
        // Reached for ordinary bytes and for a '{' that has no closing '}' or no matching
        // argument. Only that '{' is copied, and scanning resumes just after it.
        out += text[i++];
    }
    return out;
}

// Built on the first call from kCatalogue, so the keys keep its sorted order. A function-local
// static is initialised only once, even when several threads call this at the same time.
const std::vector<std::string_view>& messageKeys() {
    static const std::vector<std::string_view> keys = [] {
        std::vector<std::string_view> k;
        for (const Entry& e : kCatalogue) k.push_back(e.key);
        return k;
    }();
    return keys;
}

std::string CompileError::text() const {
    return file + ":" + std::to_string(line) + ":" + key + ":" + message(key, args);
}

} // namespace xtal
