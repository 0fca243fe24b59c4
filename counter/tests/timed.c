/* Nested and repeated intervals around the same work, for every target. */
void _kelo_starttime(int tag);
void _kelo_stoptime(int tag);

__attribute__((noinline)) static void spin(int n)
{
	for (volatile int i = 0; i < n; i++)
		;
}

int main(void)
{
	_kelo_starttime(1);
	spin(100);
	_kelo_starttime(2);
	spin(1000);
	_kelo_stoptime(3);
	spin(1000);
	_kelo_stoptime(4);
	for (int i = 0; i < 2; i++) {
		_kelo_starttime(5);
		spin(1000);
		_kelo_stoptime(6);
	}
	return 0;
}
