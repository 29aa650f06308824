// Which asynchronous clients' submissions the calling thread is inside.
// The engine may run a request's completion right there, on the
// submitting thread, while that thread holds the client's mProcessMutex; a
// completion that submits again to the same client would wait for that
// lock forever. The client asks here first and refuses.
//
// Each submission links a Scope, on the submitting thread's own stack,
// in front of the thread's chain: the chain is exactly the submissions the
// thread is inside, innermost first, as deep as completions that submit to
// other clients nest, with no bound and no allocation. The thread finds
// its chain through one thread-specific key of the platform (not
// thread_local storage: in a library loaded with dlopen, its first use on
// each thread allocates; the key's value lives in the thread's own
// control block). The key has no destructor and is never deleted, so
// nothing runs at thread or process exit; a forked child keeps the
// forking thread's chain, which matches the stack it keeps.
#pragma once

namespace rp {

class SubmittingThreads
{
public:
	// The calling thread is inside `client`'s submission for the scope.
	class Scope
	{
	public:
		explicit Scope(const void* client);
		~Scope();
		Scope(const Scope&) = delete;
		Scope& operator=(const Scope&) = delete;

	private:
		friend class SubmittingThreads;
		const void* const mClient;
		Scope* const mOuter; // the submission this one runs inside, if any
		bool mLinked;
	};

	// True when the calling thread is inside a submission of `client`: it
	// runs a completion that the engine called from inside that submission.
	static bool IsSubmitting(const void* client);

private:
	// The calling thread's innermost submission, or null.
	static Scope* Innermost();
};

// The one error line of a refused nested call:
// "<function>: called from inside its own completion, refused".
void LogCalledFromOwnCompletion(const char* tag, const char* function);

} // namespace rp
