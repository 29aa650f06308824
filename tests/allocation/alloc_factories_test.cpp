// The pool and the bare-client exports under refused allocations: a
// refused client is an empty pointer (or null), never an exception, and
// the next call builds one.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "AllocationSweep.h"
#include "resourcepool/IPEReprocClient.h"
#include "resourcepool/IPEReprocMultipleInstanceClient.h"
#include "resourcepool/IPEStreamingClient.h"
#include "resourcepool/MLAWBClient.h"
#include "resourcepool/ResourcePool.h"

namespace {

using alloctest::SweepPath;

// Each path reduces a factory to yes or no: Made or MadeBare lets go of the client and tells
// whether there was one, and Path turns that into a status of 1 or 0 for its checks.
class FactoryAllocationTest : public alloctest::AllocationSweepTest
{
protected:
	// A path whose call makes something and tells whether it did; `made`
	// releases what it made.
	SweepPath Path(const std::string& name, std::function<bool()> make)
	{
		// `make` is copied into both the swept call and the refused check, so the retry goes
		// through the very factory that was refused and releases its client too.
		return { name,
			 [] {},
			 [make] { return make() ? 1 : 0; },
			 [make](int made) {
				 EXPECT_EQ(made, 0) << "nothing is handed out";
				 // Looked at before the retry, so it speaks for the refused attempt alone.
				 EXPECT_TRUE(enginestub::Calls().empty());
				 EXPECT_TRUE(make()) << "the next call builds one";
			 },
			 [](int made) { EXPECT_EQ(made, 1); },
			 1 };
	}

	// Taking the pointer by value drops the test's reference when the call returns, so no run
	// holds on to a client.
	template <typename Client>
	static bool Made(std::shared_ptr<Client> client)
	{
		return client != nullptr;
	}

	// The template keeps the client's own type, so the delete below runs on that type and not on a
	// base.
	template <typename Client>
	static bool MadeBare(Client* client)
	{
		// Deleting null does nothing, so a refused export needs no branch here.
		delete client;
		return client != nullptr;
	}
};

TEST_F(FactoryAllocationTest, EveryAllocationPointGivesAnEmptyResult)
{
	// The lambdas call GetResourcePool themselves. Fetching the pool once while the table is built
	// would create it too early and leave the first path no pool to make.
	std::vector<SweepPath> table = {
		// First in the process: GetResourcePool makes the pool here.
		Path("GetResourcePool", [] { return GetResourcePool() != nullptr; }),
		Path("CreateRaw2yuvClient",
		     [] { return Made(GetResourcePool()->CreateRaw2yuvClient()); }),
		Path("CreateJpegClient", [] { return Made(GetResourcePool()->CreateJpegClient()); }),
		Path("CreateRawUnpackClient",
		     [] { return Made(GetResourcePool()->CreateRawUnpackClient()); }),
		Path("CreateIPEReprocClient",
		     [] { return Made(GetResourcePool()->CreateIPEReprocClient()); }),
		Path("CreateMLAWBClient", [] { return Made(GetResourcePool()->CreateMLAWBClient()); }),
		Path("CreateIPEReprocMultipleInstanceClient",
		     [] { return Made(GetResourcePool()->CreateIPEReprocMultipleInstanceClient()); }),
		Path("CreateIFEClient", [] { return Made(GetResourcePool()->CreateIFEClient()); }),
		Path("CreateIPEStreamingClient",
		     [] { return Made(GetResourcePool()->CreateIPEStreamingClient()); }),
		Path("CreateTBMHolderClient",
		     [] { return Made(GetResourcePool()->CreateTBMHolderClient()); }),
		Path("CreateRaw2JpegClient",
		     [] { return Made(GetResourcePool()->CreateRaw2JpegClient()); }),
		Path("GetIPEReprocClientInstance",
		     [] { return MadeBare(GetIPEReprocClientInstance()); }),
		Path("GetIPEReprocMultipleInstanceClientInstance",
		     [] { return MadeBare(GetIPEReprocMultipleInstanceClientInstance()); }),
		Path("GetMLAWBClientInstance", [] { return MadeBare(GetMLAWBClientInstance()); }),
		Path("GetIPEStreamingClientInstance",
		     [] { return MadeBare(GetIPEStreamingClientInstance()); }),
	};
	SweepAll(table);
}

} // namespace
