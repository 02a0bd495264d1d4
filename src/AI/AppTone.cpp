/*
 * Picks a tone paragraph by searching an application id for known fragments. directive()
 * lower-cases the id and tries the four lists in a fixed order, returning the paragraph paired
 * with the first list that has a match. Only the id is lower-cased, so list entries must be
 * written in lower case. The search looks anywhere in the id, so short entries reach further than
 * long ones, and an entry in an earlier list can take ids away from a later one.
 */
#include "AI/AppTone.h"

namespace kelvo {

// Each list starts with the fragments for macOS bundle identifiers (kept so that ids written the
// same way still match) and continues with the Linux application ids of the same kinds of apps.

const QStringList& AppTone::chat() {
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid and no lookup has to build the list again. The other three lists work the same
    // way.
    static const QStringList list{
        QStringLiteral("slack"), QStringLiteral("discord"), QStringLiteral("telegram"),
        QStringLiteral("whatsapp"), QStringLiteral("messenger"), QStringLiteral("mobilesms"),
        QStringLiteral("ichat"), QStringLiteral("signal"), QStringLiteral("zoom.xos"),
        QStringLiteral("webexteams"), QStringLiteral("viber"), QStringLiteral("skype"),
        QStringLiteral("msteams"), QStringLiteral("teams"),
        // Linux. Element is matched by its own ids: a bare "element" would also catch every
        // elementary OS app ("io.elementary.mail", …).
        QStringLiteral("element-desktop"), QStringLiteral("io.element."), QStringLiteral("im.riot."),
        QStringLiteral("org.telegram.desktop"), QStringLiteral("fractal"), QStringLiteral("nheko"),
        QStringLiteral("neochat"), QStringLiteral("mattermost"), QStringLiteral("rocket.chat"),
        QStringLiteral("zulip"), QStringLiteral("hexchat"), QStringLiteral("polari"),
        QStringLiteral("konversation"), QStringLiteral("pidgin"), QStringLiteral("gajim"),
        QStringLiteral("im.dino."), QStringLiteral("caprine")};
    return list;
}

const QStringList& AppTone::email() {
    // "io.elementary.mail" gets past the chat list, which is searched first: "io.element." needs a
    // dot after "element", where this id has an "a".
    static const QStringList list{
        QStringLiteral("com.apple.mail"), QStringLiteral("outlook"), QStringLiteral("smartemail"),
        QStringLiteral("spark"), QStringLiteral("airmail"), QStringLiteral("sparrow"),
        QStringLiteral("mimestream"),
        // Linux
        QStringLiteral("thunderbird"), QStringLiteral("betterbird"), QStringLiteral("evolution"),
        QStringLiteral("geary"), QStringLiteral("kmail"), QStringLiteral("mailspring"),
        QStringLiteral("claws-mail"), QStringLiteral("sylpheed"), QStringLiteral("trojita"),
        QStringLiteral("io.elementary.mail")};
    return list;
}

const QStringList& AppTone::code() {
    // The bare "code" matches any id with those letters in it, so "com.microsoft.VSCode" fits both
    // "vscode" and "code". Chat and email are searched earlier and win over it.
    static const QStringList list{
        QStringLiteral("xcode"), QStringLiteral("vscode"), QStringLiteral("vscodium"),
        QStringLiteral("cursor"), QStringLiteral("zed"), QStringLiteral("sublime"),
        QStringLiteral("jetbrains"), QStringLiteral("intellij"), QStringLiteral("pycharm"),
        QStringLiteral("webstorm"), QStringLiteral("goland"), QStringLiteral("terminal"),
        QStringLiteral("iterm"), QStringLiteral("warp"), QStringLiteral("nova"), QStringLiteral("panic"),
        QStringLiteral("ghostty"), QStringLiteral("alacritty"), QStringLiteral("hyper"),
        QStringLiteral("fig"),
        // Linux: editors and IDEs ("code" is Visual Studio Code's id, "code-oss" its open build) …
        QStringLiteral("code"), QStringLiteral("codium"), QStringLiteral("kate"), QStringLiteral("kdevelop"),
        QStringLiteral("qtcreator"), QStringLiteral("org.gnome.builder"), QStringLiteral("geany"),
        QStringLiteral("emacs"), QStringLiteral("gvim"), QStringLiteral("nvim"), QStringLiteral("neovim"),
        // … and terminals ("org.gnome.Terminal", "xfce4-terminal" and the like match "terminal").
        QStringLiteral("konsole"), QStringLiteral("kitty"), QStringLiteral("wezterm"), QStringLiteral("foot"),
        QStringLiteral("tilix"), QStringLiteral("org.gnome.console"), QStringLiteral("org.gnome.ptyxis"),
        QStringLiteral("terminator"), QStringLiteral("terminology"), QStringLiteral("guake"),
        QStringLiteral("yakuake"), QStringLiteral("xterm"), QStringLiteral("rxvt")};
    return list;
}

const QStringList& AppTone::docs() {
    // The LibreOffice entries name the writer component, not the suite, so "libreoffice-calc"
    // matches no list and gets no tone.
    static const QStringList list{
        QStringLiteral("com.apple.notes"), QStringLiteral("obsidian"), QStringLiteral("notion"),
        QStringLiteral("bear"), QStringLiteral("com.apple.iwork.pages"), QStringLiteral("microsoft.word"),
        QStringLiteral("google.docs"), QStringLiteral("craft"), QStringLiteral("ulysses"),
        QStringLiteral("ia.writer"), QStringLiteral("drafts"), QStringLiteral("logseq"),
        // Linux
        QStringLiteral("libreoffice-writer"), QStringLiteral("org.libreoffice.libreoffice.writer"),
        QStringLiteral("onlyoffice"), QStringLiteral("abiword"), QStringLiteral("calligrawords"),
        QStringLiteral("joplin"), QStringLiteral("zettlr"), QStringLiteral("ghostwriter"),
        QStringLiteral("apostrophe"), QStringLiteral("marknote"), QStringLiteral("standardnotes"),
        QStringLiteral("simplenote"), QStringLiteral("zim")};
    return list;
}

QString AppTone::chatTone() {
    // Adjacent literals are joined into one string, so the space that ends a piece is what keeps
    // the words on either side apart.
    return QStringLiteral("This text is going into a casual chat/messaging app. Keep it conversational and "
                          "concise; minimal punctuation is fine; no greeting or sign-off.");
}

// Lets a spoken greeting stand, where chatTone() rules greetings out.
QString AppTone::emailTone() {
    return QStringLiteral(
        "This text is going into an email. Use a clear, professional tone with proper "
        "punctuation and paragraphs. Keep any greeting or sign-off the speaker actually said, "
        "but don't invent one.");
}

QString AppTone::codeTone() {
    return QStringLiteral(
        "This text is going into a code editor or terminal. Preserve technical terms, "
        "identifiers, file paths, and symbols exactly; do NOT turn code into prose or 'correct' "
        "it. Only lightly clean spoken comments.");
}

QString AppTone::docsTone() {
    return QStringLiteral("This text is going into a document or notes app. Produce clean, well-structured "
                          "prose with paragraphs and lists where natural.");
}

// For example, "org.gnome.Terminal" becomes "org.gnome.terminal", misses chat and email, contains
// "terminal" from code() and returns codeTone().
std::optional<QString> AppTone::directive(const std::optional<QString>& bundleID) {
    if (!bundleID)
        return std::nullopt;
    const QString id = bundleID->toLower();
    if (id.isEmpty())
        return std::nullopt;
    // Plain substring search. An empty fragment would be found in every id, so no list may hold
    // one.
    const auto matches = [&id](const QStringList& list) {
        for (const QString& fragment : list) {
            if (id.contains(fragment))
                return true;
        }
        return false;
    };
    // The order settles ids that fit two lists: "slack-terminal" would get the chat tone, although
    // code() holds "terminal".
    if (matches(chat()))
        return chatTone();
    if (matches(email()))
        return emailTone();
    if (matches(code()))
        return codeTone();
    if (matches(docs()))
        return docsTone();
    // An unknown application gets no paragraph at all, not a default tone.
    return std::nullopt;
}

} // namespace kelvo
