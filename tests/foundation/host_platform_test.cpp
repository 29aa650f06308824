// The host stand-ins keep the target's semantics that the library relies on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <cutils/properties.h>
#include <securec.h>

namespace {

TEST(HostPropertiesTest, BooleanSpellings)
{
	const char* key = "test.bool";
	for (const char* yes : { "1", "y", "yes", "on", "true" }) {
		ASSERT_EQ(property_set(key, yes), 0);
		EXPECT_EQ(property_get_bool(key, 0), 1) << yes;
	}
	for (const char* no : { "0", "n", "no", "off", "false" }) {
		ASSERT_EQ(property_set(key, no), 0);
		EXPECT_EQ(property_get_bool(key, 1), 0) << no;
	}
	for (const char* other : { "", "2", "TRUE", "yess" }) {
		ASSERT_EQ(property_set(key, other), 0);
		EXPECT_EQ(property_get_bool(key, 1), 1) << other;
		EXPECT_EQ(property_get_bool(key, 0), 0) << other;
	}
	EXPECT_EQ(property_get_bool("test.unset", 1), 1);
}

TEST(HostPropertiesTest, ValuesAndDefaults)
{
	char value[PROPERTY_VALUE_MAX];
	EXPECT_EQ(property_get("test.unset", value, "0"), 1);
	EXPECT_STREQ(value, "0");
	ASSERT_EQ(property_set("test.text", "0x10"), 0);
	EXPECT_EQ(property_get("test.text", value, "0"), 4);
	EXPECT_STREQ(value, "0x10");
	EXPECT_EQ(property_set("test.text", std::string(92, 'x').c_str()), -1);
	EXPECT_EQ(property_set("test.text", std::string(91, 'x').c_str()), 0);
	EXPECT_EQ(property_get("test.text", value, ""), 91);
}

TEST(HostBoundedTest, SnprintfSCutsAsTheTargetDoes)
{
	char buffer[8];
	// Fits: length returned.
	EXPECT_EQ(snprintf_s(buffer, sizeof(buffer), 7, "%s", "abc"), 3);
	EXPECT_STREQ(buffer, "abc");
	// Cut by count below capacity: -1, cut text kept.
	EXPECT_EQ(snprintf_s(buffer, sizeof(buffer), 4, "%s", "abcdefgh"), -1);
	EXPECT_STREQ(buffer, "abcd");
	// Does not fit the capacity: -1, empty text.
	EXPECT_EQ(snprintf_s(buffer, sizeof(buffer), 8, "%s", "abcdefgh"), -1);
	EXPECT_STREQ(buffer, "");
	// Bad arguments.
	EXPECT_EQ(snprintf_s(nullptr, 8, 7, "x"), -1);
	EXPECT_EQ(snprintf_s(buffer, 0, 7, "x"), -1);
}

TEST(HostBoundedTest, MemsetSFillsWithinCapacity)
{
	unsigned char buffer[8];
	std::memset(buffer, 0xff, sizeof(buffer));
	EXPECT_EQ(memset_s(buffer, 4, 0, 4), 0);
	EXPECT_EQ(buffer[3], 0);
	EXPECT_EQ(buffer[4], 0xff);
	EXPECT_NE(memset_s(buffer, 6, 0, 8), 0);
	EXPECT_EQ(buffer[5], 0);
	EXPECT_EQ(buffer[6], 0xff);
	EXPECT_NE(memset_s(nullptr, 4, 0, 4), 0);
}

} // namespace
