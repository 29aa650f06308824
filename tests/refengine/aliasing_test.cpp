// Input and output in one buffer: every session type reads its input whole
// (or unpacks through a plane of its own) before it writes, so the result
// is the one a separate output buffer gets.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "GoodRequest.h"
#include "RefTestSupport.h"

namespace {

using reftest::GoodRequest;
using reftest::GuardedBuffer;

// Room for every session type's input at the start and its output over it.
constexpr size_t kSharedBytes = 16384;

class AliasingTest : public ::testing::TestWithParam<int32_t>
{
};

TEST_P(AliasingTest, OneBufferForInputAndOutputGivesTheSeparateResult)
{
	const int32_t type = GetParam();

	GoodRequest separate(type);
	GuardedBuffer separateInput(kSharedBytes);
	std::memcpy(separateInput.data(), separate.input().data(), separate.input().size());
	separate.params().inputBuffers[0].phHandle = separateInput.handle();
	reftest::Outcome expected = reftest::Send(separate, false);
	ASSERT_EQ(expected.status, 0u);
	ASSERT_EQ(expected.lines, std::vector<std::string>{});

	GoodRequest aliased(type);
	GuardedBuffer shared(kSharedBytes);
	std::memcpy(shared.data(), separateInput.data(), kSharedBytes);
	aliased.params().inputBuffers[0].phHandle = shared.handle();
	aliased.params().outputBuffers[0].phHandle = shared.handle();
	reftest::Outcome outcome = reftest::Send(aliased, false);
	ASSERT_EQ(outcome.status, 0u);
	EXPECT_EQ(outcome.lines, std::vector<std::string>{});
	EXPECT_EQ(outcome.value, expected.value);

	const bool jpeg = type == kSessionJpegEncode || type == kSessionRawToJpeg;
	const size_t bytes = jpeg ? expected.value : separate.output().size();
	ASSERT_GT(bytes, 0u);
	for (size_t i = 0; i < bytes; i++)
		ASSERT_EQ(shared.data()[i], separate.output().data()[i]) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(SessionTypes, AliasingTest, ::testing::ValuesIn(reftest::AllSessionTypes()),
			 [](const ::testing::TestParamInfo<int32_t>& info) {
				 return reftest::SessionTypeName(info.param);
			 });

} // namespace
