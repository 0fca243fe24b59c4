/* Programs linked with the library whose counts depend on how the process
 * runs and ends; argv[1] names the case. */
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kelolib.h"

/* Far more work than the rest of any case, so that counting it where it
 * does not belong shows. */
#define OTHER_WORK 5000000

__attribute__((noinline)) static void spin(int n)
{
	for (volatile int i = 0; i < n; i++)
		;
}

static void *other_thread(void *unused)
{
	(void)unused;
	spin(OTHER_WORK);
	return NULL;
}

int main(int argc, char **argv)
{
	const char *name = argc > 1 ? argv[1] : "";
	if (!strcmp(name, "no-timer"))
		return 0;
	if (!strcmp(name, "nested")) {
		_kelo_starttime(1);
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
	_kelo_starttime(1);
	if (!strcmp(name, "fork")) {
		pid_t child = fork();
		if (child == 0) {
			for (int i = 0; i < 5; i++) {
				_kelo_starttime(7);
				_kelo_stoptime(8);
			}
			spin(OTHER_WORK);
			_exit(0); /* no report of its own */
		}
		waitpid(child, NULL, 0);
	} else if (!strcmp(name, "thread")) {
		pthread_t thread;
		pthread_create(&thread, NULL, other_thread, NULL);
		pthread_join(thread, NULL);
	}
	_kelo_stoptime(2);
	if (!strcmp(name, "_exit"))
		_exit(3);
	if (!strcmp(name, "abort"))
		abort();
	return 0;
}
