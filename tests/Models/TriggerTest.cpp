/*
 * Checks how a trigger, either the fn key or a key combination, is labelled, displayed, compared
 * and stored as JSON. Labels and modifiers are tested on their own first, since the display text
 * joins the two. The JSON tests then cover the exact form, the round trip and the error texts.
 */
#include "Models/Trigger.h"

#include <gtest/gtest.h>

using namespace kelvo;

TEST(Trigger, LabelsFromTableCharactersOrCode) {
    // The table of known codes comes first, so 111 is "F12" even with the character "x". Next come
    // the characters in upper case, which can grow longer, as "ß" becomes "SS". Empty or blank
    // characters count as none and leave "key" with the code.
    const struct {
        qint64 code;
        std::optional<QString> chars;
        QString label;
    } cases[] = {
        {53, std::nullopt, QStringLiteral("\u238B")},
        {49, QString(" "), "Space"},
        {0, QString("a"), "A"},
        {0, QString("ß"), "SS"},
        {111, QString("x"), "F12"},
        {105, std::nullopt, "key105"},
        {105, QString(""), "key105"},
        {105, QString(" "), "key105"},
        {36, std::nullopt, QStringLiteral("\u21A9")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Trigger::label(c.code, c.chars), c.label) << c.code;
}

TEST(Trigger, DisplayFormUsesLinuxModifierNames) {
    EXPECT_EQ(Trigger::defaultDictation().displayText(), "Alt+Space");
    EXPECT_EQ(Trigger::defaultCycle().displayText(), "Ctrl+Alt+M");
    // All four bits are set. The order of the names is fixed, and each brings its own plus sign,
    // so the label can follow directly.
    EXPECT_EQ(TriggerModifiers(15).symbols(), "Ctrl+Alt+Shift+Super+");
    EXPECT_EQ(TriggerModifiers(0).symbols(), "");
    EXPECT_EQ(Trigger::keyCombo(0, TriggerModifiers(), "A").displayText(), "A");
    EXPECT_EQ(Trigger::fnKey().displayText(), "fn");
}

TEST(Trigger, ModifiersFromFlagsIgnoreOtherBits) {
    // Caps lock (0x10000), fn (0x800000), keypad (0x200000) and device bits are ignored.
    EXPECT_EQ(TriggerModifiers::fromFlags(0x80000 | 0x10000 | 0x800000 | 0x200000 | 0x20),
              TriggerModifiers(TriggerModifiers::option));
    // The four modifier flags are neighbouring bits, 0x20000 to 0x100000, which add up to 0x1E0000
    // and map to the four low bits, 15.
    EXPECT_EQ(TriggerModifiers::fromFlags(0x1E0000), TriggerModifiers(15));
    EXPECT_EQ(TriggerModifiers(15).toFlags(), 0x1E0000u);
}

TEST(Trigger, EqualityIncludesLabel) {
    EXPECT_EQ(Trigger::fnKey(), Trigger::fnKey());
    EXPECT_NE(Trigger::keyCombo(49, TriggerModifiers(2), "Space"),
              Trigger::keyCombo(49, TriggerModifiers(2), "SPACE"));
    // The kind is compared too: a combination with code 0, no modifiers and no label is still not
    // the fn key.
    EXPECT_NE(Trigger::fnKey(), Trigger::keyCombo(0, TriggerModifiers(), ""));
}

TEST(Trigger, JsonRoundTripAndExactForm) {
    EXPECT_EQ(Trigger::fnKey().toJsonBytes(), R"({"fnKey":{}})");
    const auto combo = Trigger::fromJsonBytes(R"({"keyCombo":{"keyCode":49,"modifiers":2,"label":"Space"}})");
    ASSERT_TRUE(combo);
    EXPECT_EQ(*combo, Trigger::defaultDictation());
    EXPECT_EQ(Trigger::fromJsonBytes(Trigger::defaultCycle().toJsonBytes()), Trigger::defaultCycle());
    // Fields inside the fn object are ignored, so only the outer key decides.
    EXPECT_EQ(Trigger::fromJsonBytes(R"({"fnKey":{"ignored":1}})"), Trigger::fnKey());
    // The largest 64-bit code has more digits than a double can hold, so it survives only if it is
    // handled as an integer throughout. Modifiers of -1 must come back with every bit as well.
    const auto big = Trigger::keyCombo(std::numeric_limits<qint64>::max(), TriggerModifiers(-1), "x");
    EXPECT_EQ(Trigger::fromJsonBytes(big.toJsonBytes()), big);
}

// There are two kinds of error. The fixed count message belongs to objects without exactly one
// known key, so {"other":{}} counts as none. Any other failure needs a text of its own.
TEST(Trigger, JsonDecodingErrors) {
    const QString countError = "Invalid number of keys found, expected one.";
    const struct {
        const char* json;
        bool countMismatch;
    } cases[] = {
        {R"({"fnKey":{},"keyCombo":{"keyCode":1,"modifiers":0,"label":"x"}})", true},
        {R"({})", true},
        {R"({"other":{}})", true},
        {R"({"keyCombo":{"keyCode":1,"modifiers":0}})", false},
        {R"({"keyCombo":{"keyCode":"1","modifiers":0,"label":"x"}})", false},
        {R"({"keyCombo":{"keyCode":1.5,"modifiers":0,"label":"x"}})", false},
        {R"({"keyCombo":[]})", false},
        {R"({"fnKey":true})", false},
        {R"([])", false},
        {R"(nope)", false},
    };
    for (const auto& c : cases) {
        // Fresh for each case, so that a message from the case before cannot satisfy the checks.
        QString error;
        EXPECT_FALSE(Trigger::fromJsonBytes(c.json, &error)) << c.json;
        EXPECT_FALSE(error.isEmpty()) << c.json;
        if (c.countMismatch)
            EXPECT_EQ(error, countError) << c.json;
        else
            EXPECT_NE(error, countError) << c.json;
    }
}
