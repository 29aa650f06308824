// A file written under a temporary name of this process's own in the
// destination's folder and then renamed over the destination, so that a
// reader sees the old document or the whole new one, never half of one.
//
// The temporary is created new (O_CREAT|O_EXCL|O_NOFOLLOW): an entry
// already at its name, a link or a FIFO put there by someone else
// included, is never opened; another name is tried instead. Whatever sits
// at the destination (a link, a FIFO, a file) is replaced by the rename,
// never written through.
#pragma once

#include <cstdio>
#include <string>

namespace hosttrace {

class ReplacingFile
{
public:
	ReplacingFile() = default;
	// Removes the temporary unless Commit put it in place.
	~ReplacingFile();
	ReplacingFile(const ReplacingFile&) = delete;
	ReplacingFile& operator=(const ReplacingFile&) = delete;

	// Creates the temporary beside `destination`. False, with the reason in
	// `*error`, when none can be made.
	bool Open(const std::string& destination, std::string* error);
	// Where to write; valid after a successful Open until Commit.
	std::FILE* Stream() const { return mStream; }
	// Closes the temporary and renames it over the destination. False, with
	// the reason in `*error`, when a write, the close or the rename failed;
	// the temporary is gone then.
	bool Commit(std::string* error);

private:
	void Discard();

	std::string mDestination;
	std::string mTemporary;
	std::FILE* mStream = nullptr;
};

} // namespace hosttrace
