// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewers/PLMTextHighlighter.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <memory>

namespace {

using Role = PLMSyntaxRole;

// Turns a text into coloured ranges by running regular expressions over it. A language identifier,
// given or worked out from the file name and the first characters, selects an ordered list of
// these rules from a book built once and only read afterwards. Each rule paints its role over the
// characters it matches, so a later rule wins over an earlier one, and the painted characters are
// then joined into ranges. The order inside the rule lists is therefore part of their meaning.
struct Rule {
    QRegularExpression expression;
    Role role;
};

// A rule has exactly one flavour, so a pattern can't ignore case and work by lines at once.
// Without Lines, ^ matches only at the start of the whole text.
enum class Flavour { None, CaseInsensitive, Lines };

Rule rule(const QString &pattern, Flavour flavour, Role role)
{
    // Unicode properties make \b and \d see letters and digits outside ASCII: in "ifé" there is no
    // word boundary after "if", so it isn't taken for a keyword.
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (flavour == Flavour::CaseInsensitive) {
        options |= QRegularExpression::CaseInsensitiveOption;
    } else if (flavour == Flavour::Lines) {
        options |= QRegularExpression::MultilineOption;
    }
    // PCRE accepts this option only at the very start of a pattern. It makes CR, LF and CR LF all
    // count as line ends, so a pattern such as //.*$ stops before the CR of a CR LF text instead
    // of taking it in.
    QRegularExpression expression(QStringLiteral("(*ANYCRLF)") + pattern, options);
    // Compiles the pattern now, while the rule book is built, rather than during the first
    // matches.
    expression.optimize();
    return {std::move(expression), role};
}

QString alternation(const QStringList &words)
{
    // The words go into the pattern unescaped, so they must hold no characters special to regular
    // expressions. The boundaries keep "if" from matching inside "elif".
    return QStringLiteral("\\b(?:%1)\\b").arg(words.join(u'|'));
}

const QStringList &yamlLiterals()
{
    static const QStringList words{u"true"_qs, u"false"_qs, u"yes"_qs, u"no"_qs, u"on"_qs, u"off"_qs, u"null"_qs};
    return words;
}

std::vector<Rule> commonRules()
{
    std::vector<Rule> rules;
    // The hexadecimal form and the decimal form with its fraction each match as one number, as in
    // 0x1F or 2.50. The digit in "v2" is left alone, since no word boundary comes before it.
    rules.push_back(rule(u"\\b(?:0x[0-9A-Fa-f]+|\\d+(?:\\.\\d+)?)\\b"_qs, Flavour::None, Role::Number));
    // A backslash takes the next character with it, so "a\"b" is one string. The classes don't
    // exclude line breaks, so a string may run over several lines.
    rules.push_back(rule(u"\"([^\"\\\\]|\\\\.)*\"|'([^'\\\\]|\\\\.)*'"_qs, Flavour::None, Role::String));
    rules.push_back(rule(u"//.*$"_qs, Flavour::Lines, Role::Comment));
    // The lazy match ends at the first closing mark, and [\s\S] lets it cross lines. A comment
    // that is never closed isn't matched.
    rules.push_back(rule(u"/\\*([\\s\\S]*?)\\*/"_qs, Flavour::None, Role::Comment));
    return rules;
}

std::vector<Rule> yamlRules()
{
    std::vector<Rule> rules;
    // The match takes in the indentation and the separator, so in "name = x" everything up to and
    // including the "=" gets the role.
    rules.push_back(rule(u"^\\s*[A-Za-z0-9_.-]+\\s*[:=]"_qs, Flavour::Lines, Role::Type));
    rules.push_back(rule(u"^\\s*[#;].*$"_qs, Flavour::Lines, Role::Comment));
    // Case is ignored, so True and NO are coloured like true and no.
    rules.push_back(rule(alternation(yamlLiterals()), Flavour::CaseInsensitive, Role::Keyword));
    return rules;
}

std::vector<Rule> markdownRules()
{
    std::vector<Rule> rules;
    // At least one blank must follow the one to six marks, so "#tag" isn't a heading.
    rules.push_back(rule(u"^\\s{0,3}#{1,6}\\s+.*$"_qs, Flavour::Lines, Role::Keyword));
    rules.push_back(rule(u"^\\s{0,3}>.*$"_qs, Flavour::Lines, Role::Comment));
    rules.push_back(rule(u"^\\s{0,3}(?:[-+*]|\\d+[.)])\\s+"_qs, Flavour::Lines, Role::Number));
    rules.push_back(rule(u"\\[[ xX]\\]"_qs, Flavour::None, Role::Warning));
    rules.push_back(rule(u"^\\s{0,3}(?:`{3,}|~{3,}).*$"_qs, Flavour::Lines, Role::Preprocessor));
    rules.push_back(rule(u"`[^`\\n]+`"_qs, Flavour::None, Role::Preprocessor));
    rules.push_back(rule(u"!\\[[^\\]]*\\]\\([^)]+\\)|\\[[^\\]]+\\]\\([^)]+\\)"_qs, Flavour::None, Role::Type));
    // \1 requires the closing mark to be the same as the opening one, and the two lookarounds
    // reject a blank just inside the marks. The dot keeps the match on one line.
    rules.push_back(rule(u"(\\*\\*|__)(?=\\S)(.+?)(?<=\\S)\\1"_qs, Flavour::None, Role::Keyword));
    // The [^*] keeps a single star from starting right after another star. That character belongs
    // to the match and is painted too. This rule has no Lines flavour, so on later lines the
    // preceding line break fills that place.
    rules.push_back(
        rule(u"(^|[^*])\\*(?=\\S)([^*\\n]+?)(?<=\\S)\\*|_(?=\\S)([^_\\n]+?)(?<=\\S)_"_qs, Flavour::None, Role::String));
    // Has to come after the list rule: in "- - -" that one paints the first dash and its blank,
    // and this one then covers the whole line.
    rules.push_back(rule(u"^\\s{0,3}([-*_])(?:\\s*\\1){2,}\\s*$"_qs, Flavour::Lines, Role::Comment));
    return rules;
}

std::vector<Rule> logRules()
{
    std::vector<Rule> rules;
    rules.push_back(rule(u"\\b(ERROR|ERR|FATAL|CRITICAL|SEVERE)\\b"_qs, Flavour::CaseInsensitive, Role::Error));
    rules.push_back(rule(u"\\b(WARN|WARNING)\\b"_qs, Flavour::CaseInsensitive, Role::Warning));
    rules.push_back(rule(u"\\b(INFO|NOTICE|DEBUG|TRACE)\\b"_qs, Flavour::CaseInsensitive, Role::Info));
    // The date and the time may be joined by T or a blank; the fraction of a second and the zone
    // are optional.
    rules.push_back(rule(u"\\b\\d{4}-\\d{2}-\\d{2}[T ]\\d{2}:\\d{2}:\\d{2}(?:\\.\\d+)?(?:Z|[+-]\\d{2}:?\\d{2})?\\b"_qs,
                         Flavour::None, Role::Number));
    return rules;
}

// The language's own rules, without the common ones.
std::vector<Rule> ownRules(const QString &language)
{
    std::vector<Rule> rules;
    // Lists must have single blanks between words: two in a row, or one at the end, would add an
    // empty word to the alternation. The literals that make up a list therefore each end in a
    // blank, except the last.
    auto words = [&](const char *list, Flavour flavour, Role role) {
        rules.push_back(rule(alternation(QString::fromLatin1(list).split(u' ')), flavour, role));
    };
    if (language == u"objc") {
        words("if else for while do switch case default break continue return class struct enum typedef static const "
              "extern public private protected virtual template typename namespace using new delete try catch throw "
              "nullptr nil YES NO self super true false",
              Flavour::None, Role::Keyword);
        words("int long short float double char void bool BOOL NSInteger NSUInteger CGFloat NSString NSArray "
              "NSDictionary NSURL NSError NSObject instancetype",
              Flavour::None, Role::Type);
        // Comes after the word lists so that the whole directive line, keywords such as "if"
        // included, gets one role.
        rules.push_back(rule(u"^\\s*#\\s*[A-Za-z_]+.*$"_qs, Flavour::Lines, Role::Preprocessor));
    } else if (language == u"swift") {
        words("import let var func class struct enum protocol extension if else guard for while repeat switch case "
              "default break continue return throw throws try catch async await actor public private internal "
              "fileprivate open static self super nil true false",
              Flavour::None, Role::Keyword);
        words("String Int Double Float Bool Array Dictionary Set URL Error Result Optional", Flavour::None, Role::Type);
    } else if (language == u"python") {
        words("and as assert async await break class continue def del elif else except False finally for from global "
              "if import in is lambda None nonlocal not or pass raise return True try while with yield",
              Flavour::None, Role::Keyword);
        rules.push_back(rule(u"^\\s*#.*$"_qs, Flavour::Lines, Role::Comment));
    } else if (language == u"javascript") {
        words("import export from const let var function class extends constructor return if else for while do "
              "switch case default break continue try catch finally throw async await new this super typeof "
              "instanceof null undefined true false interface type implements public private protected readonly",
              Flavour::None, Role::Keyword);
    } else if (language == u"json") {
        rules.push_back(rule(u"\"([^\"\\\\]|\\\\.)*\"\\s*:"_qs, Flavour::None, Role::Type));
        words("true false null", Flavour::None, Role::Keyword);
    } else if (language == u"yaml" || language == u"config") {
        // Replaces the list, which is still empty here; "config" and "yaml" share these rules.
        rules = yamlRules();
    } else if (language == u"xml") {
        rules.push_back(rule(u"</?[A-Za-z_:][A-Za-z0-9_:\\.-]*\\b|/?>"_qs, Flavour::None, Role::Keyword));
        // The lookahead requires the "=" but leaves it out of the match, so only the attribute
        // name is coloured.
        rules.push_back(rule(u"\\b[A-Za-z_:][A-Za-z0-9_:\\.-]*(?=\\=)"_qs, Flavour::None, Role::Type));
        rules.push_back(rule(u"<!--([\\s\\S]*?)-->"_qs, Flavour::None, Role::Comment));
    } else if (language == u"css") {
        // Only the name directly before the brace matches: in ".a .b {" that is ".b".
        rules.push_back(rule(u"[.#]?[A-Za-z_-][A-Za-z0-9_-]*(?=\\s*\\{)"_qs, Flavour::None, Role::Keyword));
        rules.push_back(rule(u"\\b[A-Za-z-]+(?=\\s*:)"_qs, Flavour::None, Role::Type));
    } else if (language == u"shell") {
        words("if then else elif fi for while do done case esac function select in export local readonly return "
              "exit set unset trap",
              Flavour::None, Role::Keyword);
        rules.push_back(rule(u"^\\s*#.*$"_qs, Flavour::Lines, Role::Comment));
    } else if (language == u"sql") {
        // SQL is the one language here whose keywords match in any case.
        words("select from where join left right inner outer on group by order insert into update delete create "
              "alter drop table index view values set and or not null is like in exists limit offset having "
              "distinct union",
              Flavour::CaseInsensitive, Role::Keyword);
        rules.push_back(rule(u"--.*$"_qs, Flavour::Lines, Role::Comment));
    }
    return rules;
}

// Every language's full rule list, compiled once; "" holds the common rules
// alone, for identifiers outside the list.
class RuleBook
{
public:
    RuleBook()
    {
        const std::vector<Rule> common = commonRules();
        for (const QString &language : {u"objc"_qs, u"swift"_qs, u"python"_qs, u"javascript"_qs, u"json"_qs, u"yaml"_qs,
                                        u"xml"_qs, u"css"_qs, u"shell"_qs, u"sql"_qs, u"config"_qs}) {
            std::vector<Rule> rules = ownRules(language);
            // The common rules go last, so they win over the language's own: in "#define N 4" the
            // preprocessor rule paints the whole line, then the number rule repaints the 4.
            rules.insert(rules.end(), common.begin(), common.end());
            m_rules.insert(language, std::move(rules));
        }
        // Markdown and log texts get their own rules alone, so quotes and // in prose or messages
        // aren't taken for strings and comments.
        m_rules.insert(u"markdown"_qs, markdownRules());
        m_rules.insert(u"log"_qs, logRules());
        m_rules.insert(QString(), common);
    }

    const std::vector<Rule> &rules(const QString &language) const
    {
        auto found = m_rules.constFind(language);
        if (found == m_rules.constEnd()) {
            // The entry under the empty key must exist, because the result is read without another
            // check. The returned reference stays good since the book never changes after its
            // constructor.
            found = m_rules.constFind(QString());
        }
        return found.value();
    }

private:
    QHash<QString, std::vector<Rule>> m_rules;
};

const RuleBook &ruleBook()
{
    // Built at the first call; threads that arrive meanwhile wait for it, and after that the book
    // is only read.
    static const RuleBook book;
    return book;
}

const QHash<QString, QString> &extensionMap()
{
    static const QHash<QString, QString> map = [] {
        QHash<QString, QString> m;
        const std::pair<const char *, const char *> rows[] = {
            {"objc", "c cc cpp cxx h hpp m mm"},
            {"swift", "swift"},
            {"python", "py pyw"},
            {"javascript", "cjs js jsx mjs ts tsx"},
            {"json", "json jsonl"},
            {"yaml", "yaml yml"},
            {"xml", "htm html plist svg xib xml"},
            {"css", "css less scss"},
            {"shell", "bash command fish sh zsh"},
            {"markdown", "markdown md"},
            {"sql", "sql"},
            {"log", "log trace"},
            {"config", "cfg conf env ini toml"},
        };
        for (const auto &[language, extensions] : rows) {
            for (const QString &extension : QString::fromLatin1(extensions).split(u' ')) {
                // Keys are lower case and without the dot, as automaticLanguageIdentifier() looks
                // them up. An extension listed twice would belong to the later row.
                m.insert(extension, QString::fromLatin1(language));
            }
        }
        return m;
    }();
    return map;
}

} // namespace

// Apart from "auto" and "plain", which highlightRanges() handles itself, each identifier here
// needs an entry in RuleBook under the same spelling; without one it gets the common rules only.
QList<PLMHighlightLanguage> PLMTextHighlighter::availableLanguages()
{
    return {
        {u"auto"_qs, u"Automatic"_qs},
        {u"plain"_qs, u"Plain Text"_qs},
        {u"objc"_qs, u"C / C++ / Objective-C"_qs},
        {u"swift"_qs, u"Swift"_qs},
        {u"python"_qs, u"Python"_qs},
        {u"javascript"_qs, u"JavaScript / TypeScript"_qs},
        {u"json"_qs, u"JSON"_qs},
        {u"yaml"_qs, u"YAML"_qs},
        {u"xml"_qs, u"XML / HTML"_qs},
        {u"css"_qs, u"CSS"_qs},
        {u"shell"_qs, u"Shell"_qs},
        {u"markdown"_qs, u"Markdown"_qs},
        {u"sql"_qs, u"SQL"_qs},
        {u"log"_qs, u"Log"_qs},
        {u"config"_qs, u"Config / INI / TOML"_qs},
    };
}

QString PLMTextHighlighter::titleForLanguageIdentifier(const QString &identifier)
{
    for (const PLMHighlightLanguage &language : availableLanguages()) {
        if (language.identifier == identifier) {
            return language.title;
        }
    }
    // An identifier not in the list gets the title of "auto".
    return u"Automatic"_qs;
}

QString PLMTextHighlighter::automaticLanguageIdentifier(const QUrl &url, QStringView text)
{
    // Lower case makes the lookups below independent of the name's spelling, so "Notes.MD" is
    // found under "md".
    const QString name = url.fileName().toLower();
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot >= 0) {
        const QString found = extensionMap().value(name.mid(dot + 1));
        // An unknown extension isn't the end: ".bashrc" gives "bashrc", which isn't in the map,
        // and the check for names ending in "rc" below then makes it "config".
        if (!found.isEmpty()) {
            return found;
        }
    }
    if (name == u"makefile" || name.startsWith(u"dockerfile") || name.endsWith(u"rc") || name == u"podfile"
        || name == u"gemfile") {
        return u"config"_qs;
    }
    // The contents decide only when the name didn't. Blanks are trimmed after the cut, so a text
    // that starts with 256 blanks leaves nothing to judge and ends as "plain".
    const QStringView head = text.left(256).trimmed();
    if (head.startsWith(u'{') || head.startsWith(u'[')) {
        return u"json"_qs;
    }
    if (head.startsWith(u"#!/bin/") || head.startsWith(u"#!/usr/bin/env")) {
        return u"shell"_qs;
    }
    if (head.startsWith(u"<?xml") || head.startsWith(u"<!DOCTYPE html") || head.startsWith(u"<html")) {
        return u"xml"_qs;
    }
    return u"plain"_qs;
}

QColor PLMTextHighlighter::colorFromHex(QStringView text, const QColor &fallback)
{
    QString digits = text.toString().remove(u'#').toUpper();
    // The length is checked after every "#" is removed, so both "#0969DA" and "0969da" pass and
    // give 9, 105, 218.
    if (digits.size() != 6) {
        return fallback;
    }
    qsizetype valid = 0;
    while (valid < digits.size() && QStringView(u"0123456789ABCDEF").contains(digits.at(valid))) {
        ++valid;
    }
    // Only the digits before the first invalid character count: "12G456" is read as 0x12, which
    // gives 0, 0, 18. With no valid digit at the start the value is 0, which is black and not the
    // fallback.
    const uint value = valid == 0 ? 0 : digits.left(valid).toUInt(nullptr, 16);
    return QColor::fromRgb((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

PLMSyntaxPalette PLMTextHighlighter::paletteForTextColor(const QColor &textColor)
{
    // Entry i becomes the colour of role number i, so both lists must follow the order of
    // PLMSyntaxRole and hold at least kPLMSyntaxRoleCount entries.
    static const char *const light[]
        = {"#A626A4", "#4078F2", "#50A14F", "#7F848E", "#986801", "#B751B6", "#C62828", "#B36B00", "#0969DA"};
    static const char *const dark[]
        = {"#FF7AB2", "#82AAFF", "#AAD94C", "#7F8C98", "#D0BF69", "#C792EA", "#FF6B6B", "#FFD166", "#56CCF2"};
    bool useDark = false;
    if (textColor.isValid()) {
        const QColor rgb = textColor.toRgb();
        // Light text implies a dark background. The weighted sum is the brightness as the eye sees
        // it: white gives 1 and takes the dark set, a middle grey of 128 gives about 0.50 and
        // takes the light one. An invalid colour takes the light set as well.
        useDark = 0.299 * rgb.redF() + 0.587 * rgb.greenF() + 0.114 * rgb.blueF() > 0.55;
    }
    PLMSyntaxPalette palette;
    for (int i = 0; i < kPLMSyntaxRoleCount; ++i) {
        palette.colors[static_cast<std::size_t>(i)]
            = colorFromHex(QString::fromLatin1(useDark ? dark[i] : light[i]), Qt::black);
    }
    return palette;
}

std::vector<PLMHighlightRange> PLMTextHighlighter::highlightRanges(QStringView text, const QString &languageIdentifier,
                                                                   const QUrl &url)
{
    // A text over the limit gets no colours at all rather than colours for its first part.
    if (text.isEmpty() || text.size() > kMaximumLength) {
        return {};
    }
    // The URL matters only for "auto"; any other identifier is used as given.
    const QString language
        = languageIdentifier == u"auto" ? automaticLanguageIdentifier(url, text) : languageIdentifier;
    if (language.isEmpty() || language == u"plain") {
        return {};
    }
    // One role per character (or none); each rule overwrites its matches.
    constexpr std::uint8_t kNoRole = 0xFF;
    // One byte for each UTF-16 unit, so match offsets index it directly. Role values must stay
    // below 0xFF, which marks a character without a role.
    std::vector<std::uint8_t> roles(static_cast<std::size_t>(text.size()), kNoRole);
    for (const Rule &r : ruleBook().rules(language)) {
        QRegularExpressionMatchIterator matches = r.expression.globalMatch(text);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            const qsizetype start = match.capturedStart();
            const qsizetype end = match.capturedEnd();
            // Keeps the fill below inside the buffer.
            if (start < 0 || end > text.size()) {
                continue;
            }
            // In x = "12" the number rule paints characters 5 and 6, then the string rule paints 4
            // to 7 over them, and one string range of length 4 at position 4 remains.
            std::fill(roles.begin() + start, roles.begin() + end, static_cast<std::uint8_t>(r.role));
        }
    }
    std::vector<PLMHighlightRange> ranges;
    for (qsizetype i = 0; i < text.size();) {
        const std::uint8_t role = roles[static_cast<std::size_t>(i)];
        // Collects the run of equal roles starting at i. Continuing at its end keeps the ranges in
        // text order and without overlap, and touching matches of the same role become one range.
        qsizetype j = i + 1;
        while (j < text.size() && roles[static_cast<std::size_t>(j)] == role) {
            ++j;
        }
        if (role != kNoRole) {
            ranges.push_back({i, j - i, static_cast<PLMSyntaxRole>(role)});
        }
        i = j;
    }
    return ranges;
}
