#include "SubmittingThreads.h"

#include <pthread.h>

#include "Assert.h"
#include "Log.h"

namespace rp {

namespace {

constexpr const char* kTag = "resourcepool";

// The key under which each thread keeps its innermost Scope. Made at the
// first submission of the process; trivially destructible, so it adds
// nothing to the exit-time destructors.
struct ChainKey {
	pthread_key_t key{};
	bool made = false;

	ChainKey()
	{
		made = pthread_key_create(&key, nullptr) == 0;
		// The platform's keys are a small fixed set; a process that used
		// them all has its nested calls unwatched, and is told so once.
		if (!made)
			RP_LOG(kLogError, kTag,
			       "no thread key left: a completion's submission to its own "
			       "client is not refused");
	}
};

const ChainKey& Key()
{
	static const ChainKey key;
	return key;
}

} // namespace

SubmittingThreads::Scope::Scope(const void* client)
	: mClient(client), mOuter(Innermost()), mLinked(false)
{
	const ChainKey& chain = Key();
	// Setting the value of a key the thread holds needs no memory on the
	// target; where the platform refuses, this submission goes unwatched.
	mLinked = chain.made && pthread_setspecific(chain.key, this) == 0;
}

SubmittingThreads::Scope::~Scope()
{
	if (!mLinked)
		return;
	// Scopes end in the reverse order of their making: on the stack.
	RP_ASSERT(Innermost() == this);
	pthread_setspecific(Key().key, mOuter);
}

SubmittingThreads::Scope* SubmittingThreads::Innermost()
{
	const ChainKey& chain = Key();
	if (!chain.made)
		return nullptr;
	return static_cast<Scope*>(pthread_getspecific(chain.key));
}

bool SubmittingThreads::IsSubmitting(const void* client)
{
	for (const Scope* scope = Innermost(); scope; scope = scope->mOuter) {
		if (scope->mClient == client)
			return true;
	}
	return false;
}

void LogCalledFromOwnCompletion(const char* tag, const char* function)
{
	RP_LOG(kLogError, tag, "%s: called from inside its own completion, refused", function);
}

} // namespace rp
