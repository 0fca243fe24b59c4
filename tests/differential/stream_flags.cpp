// The meaning of the glibc FILE flag bits and pointers that libc_internals.h
// relies on, seen from what stdio does to a stream: each row puts a stream
// in one state and names the bits that must be set and clear.
#include "libc_internals.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <wchar.h>

#if KELOLIB_STREAM_BUFFER_ACCESS

namespace {

using namespace kelolib;

// A file of this process's own, so that runs side by side keep apart.
char path[] = "/tmp/kelolib-stream-flags-XXXXXX";

// Puts the same six bytes in the file before each reopening, so an "r" stream has text to read
// whatever the row before it left there; "w" truncates them again. The caller closes the stream.
FILE *fresh(const char *mode)
{
    FILE *w = std::fopen(path, "w");
    std::fputs("12 34\n", w);
    std::fclose(w);
    return std::fopen(path, mode);
}

// A bit named in neither set nor clear is not checked, so a row with 0 for both is judged by room
// and window alone.
struct row {
    const char *state;
    FILE *(*make)();
    int set;
    int clear;
    bool room;    // output_window finds room
    bool window;  // input_window finds bytes
};

const row rows[] = {
    {"written, fully buffered",
     [] {
         FILE *f = fresh("w");
         std::fputs("x", f);
         return f;
     },
     stream_putting | stream_no_reads, stream_unbuffered | stream_line_buffered | stream_no_writes, true, false},
    {"written, line-buffered",
     [] {
         FILE *f = fresh("w");
         // setvbuf has to come before the first output on the stream, hence between the opening
         // and the fputs.
         std::setvbuf(f, nullptr, _IOLBF, 0);
         std::fputs("x", f);
         return f;
     },
     stream_putting | stream_line_buffered, stream_unbuffered, false, false},
    {"written, unbuffered",
     [] {
         FILE *f = fresh("w");
         std::setvbuf(f, nullptr, _IONBF, 0);
         std::fputs("x", f);
         return f;
     },
     stream_putting | stream_unbuffered, stream_line_buffered, false, false},
    {"read from",
     [] {
         // Takes the '1' and leaves the rest of "12 34\n" in the buffer, which is the window this
         // row expects.
         FILE *f = fresh("r");
         std::getc(f);
         return f;
     },
     stream_no_writes, stream_putting | stream_in_pushback | stream_at_eof | stream_no_reads, false, true},
    {"read from, then another byte pushed back",
     [] {
         FILE *f = fresh("r");
         std::getc(f);
         // The 'x' differs from the '1' just read, so glibc cannot simply step its read pointer
         // back and keeps the byte in a separate pushback area.
         std::ungetc('x', f);
         return f;
     },
     stream_in_pushback, stream_at_eof, false, false},
    {"read from, then the same byte pushed back",
     [] {
         FILE *f = fresh("r");
         // Here the '1' matches the byte before the read pointer, so stepping back is enough and
         // the normal buffer stays in use.
         std::ungetc(std::getc(f), f);
         return f;
     },
     0, stream_in_pushback, false, true},
    {"read to the end",
     [] {
         FILE *f = fresh("r");
         while (std::getc(f) != EOF) {
         }
         return f;
     },
     stream_at_eof, 0, false, false},
    {"wide-oriented and written",
     [] {
         FILE *f = fresh("w");
         std::fputws(L"x", f);
         return f;
     },
     0, 0, false, false},
    {"wide-oriented and read",
     [] {
         FILE *f = fresh("r");
         // A character is waiting to be read, yet no window is expected, because the stream is
         // wide-oriented.
         std::ungetwc(std::getwc(f), f);
         return f;
     },
     0, 0, false, false},
};

} // namespace

int main()
{
    // mkstemp fills in the X's of path, so it must run before the first call of fresh; its
    // descriptor is not needed, as the rows open the file by name.
    close(mkstemp(path));
    int passed = 0, failed = 0;
    for (const row &r : rows) {
        FILE *f = r.make();
        char *next, *end;
        const unsigned char *in_next, *in_end;
        bool room = output_window(f, next, end);
        bool window = input_window(f, in_next, in_end);
        int flags = f->_flags;
        bool ok = (flags & r.set) == r.set && (flags & r.clear) == 0 && room == r.room && window == r.window;
        if (ok) {
            ++passed;
        } else {
            ++failed;
            std::printf("FAIL %s: flags %#x, expected set %#x and clear %#x; room %d (expected %d), bytes %d "
                        "(expected %d)\n",
                        r.state, flags & 0xffff, r.set, r.clear, room, r.room, window, r.window);
        }
        std::fclose(f);
    }
    std::remove(path);
    // The standard streams need no lock until a second thread has started.
    bool locked_alone = locking_needed(stdin) || locking_needed(stdout);
    // The thread has already ended when the locks are asked about again, so the check also shows
    // that locking stays needed afterwards.
    std::thread([] {}).join();
    bool locked_after = locking_needed(stdin) && locking_needed(stdout);
    if (!locked_alone && locked_after) {
        ++passed;
    } else {
        ++failed;
        std::printf("FAIL locking: needed with one thread %d (expected 0), after a second started %d "
                    "(expected 1)\n", locked_alone, locked_after);
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}

#else

int main()
{
    std::printf("0 passed, 0 failed (no buffer access in this build)\n");
    return 0;
}

#endif
