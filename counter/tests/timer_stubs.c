/* Stand-ins for the library's timer entry points, for targets whose library
 * is not built here: the plugin only looks for the names. Each touches a
 * global, so that a PowerPC ELFv2 stand-in has a TOC set-up before its local
 * entry, as the library's own functions have. */
volatile int timer_calls;

void _kelo_starttime(int tag)
{
	timer_calls += tag;
}

void _kelo_stoptime(int tag)
{
	timer_calls += tag;
}
