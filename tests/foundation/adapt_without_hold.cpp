// An adaptation library without HoldResourcePool.
extern "C" int SomethingElse()
{
	return 0;
}
