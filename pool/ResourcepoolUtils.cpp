#include "ResourcepoolUtils.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <sys/time.h>

#include <cutils/properties.h>
#include <securec.h>

#include "BuildConfig.h"
#include "Log.h"

namespace ResourcepoolUtils {
namespace {

constexpr const char* kTag = "ResourcepoolUtils";
constexpr size_t kBaseNameBuffer = 256;
constexpr size_t kBaseNameMax = 255;

struct FileCloser {
	void operator()(FILE* file) const { fclose(file); }
};

} // namespace

// Callers link against this signature (the string by value), so it stays.
// cppcheck-suppress passedByValue
// NOLINTNEXTLINE(performance-unnecessary-value-param)
std::string getBasicDumpStr(std::string name)
{
	char buffer[kBaseNameBuffer];
	memset_s(buffer, sizeof(buffer), 0, sizeof(buffer));

	struct timeval now {
	};
	struct tm local {
	};
	if (gettimeofday(&now, nullptr) == 0 && localtime_r(&now.tv_sec, &local)) {
		// The name goes in as an argument, never as part of the format.
		int result = snprintf_s(buffer, kBaseNameBuffer, kBaseNameMax,
					"%sresourcepool_%s_%04d%02d%02d_%02d%02d%02d%06ld",
					RP_DUMP_DIR, name.c_str(), local.tm_year + 1900,
					local.tm_mon + 1, local.tm_mday, local.tm_hour,
					local.tm_min, local.tm_sec, static_cast<long>(now.tv_usec));
		if (result < 0)
			RP_LOG(rp::kLogError, kTag, "%s: snprintf_s return error(%d)",
			       "getBasicDumpStr", result);
		else
			RP_LOG(rp::kLogInfo, kTag, "%s: snprintf_s return ok(%d)",
			       "getBasicDumpStr", result);
	}
	return std::string(buffer);
}

int saveBuffToFile(const char* fileName, const void* buff, uint32_t size)
{
	const char* shownName = fileName ? fileName : "(null)";
	RP_LOG(rp::kLogInfo, kTag, "%s: fileName(%s), buff(%p), size(%d)", "saveBuffToFile",
	       shownName, buff, size);
	if (!fileName || !buff || size == 0) {
		RP_LOG(rp::kLogError, kTag, "%s: failed fileName(%s), buff(%p), size(%d)",
		       "saveBuffToFile", shownName, buff, size);
		return -1;
	}

	std::unique_ptr<FILE, FileCloser> file(fopen(fileName, "w"));
	if (!file) {
		int error = errno;
		// strerror is safe here on both C libraries we run on: known
		// errors give a constant text, unknown ones a thread-local buffer.
		RP_LOG(rp::kLogError, kTag, "%s: failed open file, errno = %d, reason = %s",
		       "saveBuffToFile", error, strerror(error)); // NOLINT(concurrency-mt-unsafe)
		return -1;
	}
	// A write that only fails when the buffered data is flushed at close
	// is a failed write too.
	bool written = fwrite(buff, 1, size, file.get()) == size;
	written = fclose(file.release()) == 0 && written;
	if (!written) {
		RP_LOG(rp::kLogError, kTag, "%s: failed write file", "saveBuffToFile");
		return -1;
	}
	return 0;
}

int32_t ReadNumericDumpSwitch()
{
	char value[PROPERTY_VALUE_MAX];
	memset_s(value, sizeof(value), 0, sizeof(value));
	property_get(kDumpProperty, value, "0");
	return static_cast<int32_t>(static_cast<uint32_t>(strtoul(value, nullptr, 0)));
}

int32_t ReadBooleanDumpSwitch()
{
	return property_get_bool(kDumpProperty, false) ? 1 : 0;
}

} // namespace ResourcepoolUtils
