// Pieces of a long recording joined per script: a space only where the script puts one.
#include "Text/TranscriptJoin.h"

#include "QStringPrinter.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

// The characters on both sides of a seam decide, not the language of the whole text: two Chinese
// pieces join directly, but "我用" followed by "Linux" gets a space. The Japanese case is cut inside
// a word, where a space would split it.
TEST(TranscriptJoin, SpacesOnlyWhereTheScriptPutsThem) {
    const struct {
        const char* script;
        QStringList pieces;
        QString joined;
    } cases[] = {
        {"Chinese", {"今天天气很好", "我们去公园吧。"}, "今天天气很好我们去公园吧。"},
        {"Chinese after a full stop", {"我很好。", "你呢？"}, "我很好。你呢？"},
        {"Japanese", {"今日はいい天気です", "ね。散歩しましょう"}, "今日はいい天気ですね。散歩しましょう"},
        {"Japanese katakana", {"コンピュータ", "ソフトウェア"}, "コンピュータソフトウェア"},
        {"Thai", {"วันนี้อากาศดี", "มากครับ"}, "วันนี้อากาศดีมากครับ"},
        {"English", {"the weather is fine", "let's go out."}, "the weather is fine let's go out."},
        {"Russian", {"сегодня хорошая", "погода"}, "сегодня хорошая погода"},
        {"Korean puts spaces", {"오늘 날씨가", "좋네요"}, "오늘 날씨가 좋네요"},
        {"Arabic", {"الطقس", "جميل"}, "الطقس جميل"},
        {"Latin after Chinese", {"我用", "Linux"}, "我用 Linux"},
        {"trimmed, empty pieces dropped", {"  one ", "", " \n", "two"}, "one two"},
        {"nothing", {}, ""},
    };
    // Blank pieces have to go before joining, otherwise the four pieces of the trimming case would
    // leave several spaces in "one two".
    for (const auto& c : cases)
        EXPECT_EQ(TranscriptJoin::join(c.pieces), c.joined) << c.script;
}

} // namespace
} // namespace kelvo
