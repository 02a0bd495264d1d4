// The full name read out of a password entry's GECOS field.
#include "Platform/Desktop/AccountName.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

TEST(AccountNameTest, TakesTheFirstCommaSeparatedPartOfTheGecosField) {
    const struct {
        QByteArray gecos;
        QString name;
    } cases[] = {
        {"Ada Lovelace,Room 12,555-0100,,", QStringLiteral("Ada Lovelace")},
        {"Ada Lovelace", QStringLiteral("Ada Lovelace")},
        {"  Zoë Ångström ,,,", QStringLiteral("Zoë Ångström")},
        {",,,", QString()},
        {"", QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AccountName::fromGecos(c.gecos), c.name) << c.gecos.toStdString();
}

} // namespace
} // namespace kelvo
