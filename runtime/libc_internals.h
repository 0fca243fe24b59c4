// Everything the library reads of the C library's own state, in one place:
// the stream's buffer windows and flag bits, the stream's lock, the
// locale's ctype tables and whether stderr is unbuffered. A port to another
// C library is this header.
//
// glibc's FILE is public (<stdio.h> defines struct _IO_FILE), and its buffer
// pointers are the ones getc_unlocked and putc_unlocked themselves move, so
// code that moves them the same way stays in step with every other stdio
// call on the stream. It only ever does what those macros do: take bytes
// already read in and put bytes into room already there. Refills, flushes,
// end of input, errors and orientation stay with the C library's own calls.
//
// KELOLIB_STREAM_BUFFER_ACCESS is the one guard. It is off on other C
// libraries, with KELOLIB_PUBLIC_STDIO defined, and under ThreadSanitizer,
// which cannot see glibc's stream lock and would report the buffer's
// pointers as raced: then the windows below are always empty and every
// value goes through the public calls.
#ifndef KELOLIB_LIBC_INTERNALS_H
#define KELOLIB_LIBC_INTERNALS_H

#include <ctype.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KELOLIB_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define KELOLIB_THREAD_SANITIZER 1
#endif

#if defined(__GLIBC__) && !defined(KELOLIB_PUBLIC_STDIO) && !defined(KELOLIB_THREAD_SANITIZER)
#define KELOLIB_STREAM_BUFFER_ACCESS 1
#else
#define KELOLIB_STREAM_BUFFER_ACCESS 0
#endif

#include <langinfo.h>

#ifdef __GLIBC__
// __libc_single_threaded came with glibc 2.32; before it, locking_needed
// reads the stream's own bit (below).
#if __GLIBC_PREREQ(2, 32)
#include <sys/single_threaded.h>
#define KELOLIB_KNOWS_SINGLE_THREADED 1
#endif
#endif

namespace kelolib {

#if KELOLIB_STREAM_BUFFER_ACCESS

// glibc's flag bits, fixed by its ABI; its headers name only three, and
// those must agree.
constexpr int stream_unbuffered = 0x0002;
constexpr int stream_no_reads = 0x0004;
constexpr int stream_no_writes = 0x0008;
constexpr int stream_at_eof = 0x0010;
constexpr int stream_in_error = 0x0020;
constexpr int stream_in_pushback = 0x0100;
constexpr int stream_line_buffered = 0x0200;
constexpr int stream_putting = 0x0800;
constexpr int stream_user_lock = 0x8000;
static_assert(stream_at_eof == _IO_EOF_SEEN, "glibc's end-of-input bit");
static_assert(stream_in_error == _IO_ERR_SEEN, "glibc's error bit");
static_assert(stream_user_lock == _IO_USER_LOCK, "glibc's caller-locking bit");

// Before glibc 2.32, the single-threaded test: the bit in _flags2 that the
// first pthread_create sets on every stream, open then or later, and without
// which glibc's own getc and putc skip the lock. Later versions still set it
// on the standard streams, the only ones the routines use.
constexpr int stream_needs_lock = 0x0080;

// Whether stdio's own calls lock the stream: not while the process has one
// thread, nor once the program took the locking on itself
// (__fsetlocking(FSETLOCKING_BYCALLER)).
inline bool locking_needed(FILE *stream)
{
#ifdef KELOLIB_KNOWS_SINGLE_THREADED
    if (__libc_single_threaded)
        return false;
#else
    if ((stream->_flags2 & stream_needs_lock) == 0)
        return false;
#endif
    return (stream->_flags & stream_user_lock) == 0;
}

#endif

// Holds the stream's lock while it lives, except while the process is still
// single-threaded or the program took the locking on itself
// (__fsetlocking(FSETLOCKING_BYCALLER)), when stdio's own calls do not lock
// either. Released around every call that can block: a thread cancelled
// inside a read or write must leave the stream unlocked, and the C
// library's own calls only undo their own locking. Without buffer access
// nothing is done in place, so nothing needs the lock.
class stream_lock {
public:
    explicit stream_lock(FILE *stream) : stream_(stream) { acquire(); }
    ~stream_lock() { release(); }
    stream_lock(const stream_lock &) = delete;
    stream_lock &operator=(const stream_lock &) = delete;

    void acquire()
    {
#if KELOLIB_STREAM_BUFFER_ACCESS
        if (locking_needed(stream_)) {
            flockfile(stream_);
            held_ = true;
        }
#endif
    }

    void release()
    {
        if (held_) {
            funlockfile(stream_);
            held_ = false;
        }
    }

private:
    FILE *stream_;
    bool held_ = false;
};

#if KELOLIB_STREAM_BUFFER_ACCESS

// The bytes read in and not yet consumed, when consuming them in place means
// what getc would: the stream is byte-oriented (scanf itself orients a
// stream on first use, so a fresh one is left to it) and reading from its
// own buffer, not from the area ungetc fills with a byte other than the one
// just read. Empty otherwise. Needs the lock.
inline bool input_window(FILE *stream, const unsigned char *&next, const unsigned char *&end)
{
    constexpr int unusual = stream_no_reads | stream_at_eof | stream_in_pushback | stream_putting;
    if (stream->_mode >= 0 || (stream->_flags & unusual) != 0
        || stream->_IO_read_ptr >= stream->_IO_read_end)
        return false;
    next = reinterpret_cast<const unsigned char *>(stream->_IO_read_ptr);
    end = reinterpret_cast<const unsigned char *>(stream->_IO_read_end);
    return true;
}

inline void consume_input(FILE *stream, const unsigned char *up_to)
{
    stream->_IO_read_ptr = reinterpret_cast<char *>(const_cast<unsigned char *>(up_to));
}

// The next byte to be read when it is already in (it may sit in ungetc's
// area), else -1. Only for looking. Needs the lock.
inline int peek_input(FILE *stream)
{
    if ((stream->_flags & stream_at_eof) == 0 && stream->_IO_read_ptr < stream->_IO_read_end)
        return static_cast<unsigned char>(*stream->_IO_read_ptr);
    return -1;
}

// The free part of a fully buffered, byte-oriented stream's buffer, when it
// has one. Line-buffered and unbuffered streams never have one (glibc keeps
// their write end at the write pointer), so their bytes go through the C
// library and flush as printf's would. Needs the lock.
inline bool output_window(FILE *stream, char *&next, char *&end)
{
    constexpr int unusual = stream_unbuffered | stream_no_writes | stream_line_buffered;
    if (stream->_mode >= 0 || (stream->_flags & (unusual | stream_putting)) != stream_putting
        || stream->_IO_write_ptr >= stream->_IO_write_end)
        return false;
    next = stream->_IO_write_ptr;
    end = stream->_IO_write_end;
    return true;
}

inline void commit_output(FILE *stream, char *end)
{
    stream->_IO_write_ptr = end;
}

// putc_unlocked's own short way, and all that it checks: the byte goes in
// wherever there is room, whatever the stream's buffering and orientation.
// glibc leaves no room in a line-buffered or unbuffered byte stream (their
// write end stays at the write pointer), so that putc flushes those through
// __overflow. False, storing nothing, when there is no room. Needs the lock.
inline bool put_byte_in_room(FILE *stream, int byte)
{
    if (stream->_IO_write_ptr >= stream->_IO_write_end)
        return false;
    *stream->_IO_write_ptr++ = static_cast<char>(byte);
    return true;
}

// glibc's usual stderr: unbuffered, so that one fwrite of a line makes the
// one write() that fprintf of it would.
inline bool is_unbuffered(FILE *stream)
{
    return (stream->_flags & stream_unbuffered) != 0;
}

#else

inline bool locking_needed(FILE *)
{
    return true;
}

inline bool input_window(FILE *, const unsigned char *&, const unsigned char *&)
{
    return false;
}

inline void consume_input(FILE *, const unsigned char *) {}

// Without the buffer, the byte is taken and given back: ungetc of the byte
// just read only steps back over it. Used only between two conversions, so
// it reads nothing that the next conversion would not read first.
inline int peek_input(FILE *stream)
{
    if (feof(stream))
        return -1;
    int c = getc(stream);
    if (c != EOF)
        ungetc(c, stream);
    return c;
}

inline bool output_window(FILE *, char *&, char *&)
{
    return false;
}

inline void commit_output(FILE *, char *) {}

inline bool put_byte_in_room(FILE *, int)
{
    return false;
}

inline bool is_unbuffered(FILE *)
{
    return false;
}

#endif

// The locale's decimal point, as printf writes it and scanf and strtof read
// it: one byte or more.
inline const char *decimal_point()
{
    return nl_langinfo(RADIXCHAR);
}

// The parts of the calling thread's locale that scanf consults: which bytes
// are white space, how letters lower-case, and the decimal point.
struct scan_locale {
    // Null until current_classes() fills it in, for the routines that read
    // one value and need it only now and then (see scan_rules.h).
    const unsigned short *classes;
    const int32_t *lower;
    // The decimal point when it is one byte, else -1: the floating scanner
    // is then not used, since scanf matches a longer one byte by byte and
    // puts a partial match back.
    int decimal_point;

#ifdef __GLIBC__
    bool is_space(unsigned char c) const { return (classes[c] & _ISspace) != 0; }
    int to_lower(unsigned char c) const { return lower[c]; }
#else
    bool is_space(unsigned char c) const { return isspace(c) != 0; }
    int to_lower(unsigned char c) const { return tolower(c); }
#endif
};

// The locale as scanf reads it now. glibc's scanf reads the tables of the
// thread's current locale object. isspace reads a per-thread copy of those
// pointers that only the thread's own setlocale or uselocale brings up to
// date, so after another thread's setlocale it may still show the old
// locale; nl_langinfo reads the current one. Elsewhere isspace and tolower
// are what scanf uses. Both tables start 128 entries before the one for
// byte 0, for the signed chars that ctype.h's callers may pass.

// The white-space classes (scan_locale::classes).
inline const unsigned short *current_classes()
{
#ifdef __GLIBC__
    return reinterpret_cast<const unsigned short *>(nl_langinfo(_NL_CTYPE_CLASS)) + 128;
#else
    return nullptr;
#endif
}

// Everything but the classes, with point the locale's decimal point.
inline scan_locale current_scan_locale_but_classes(const char *point)
{
    int single = point[0] != '\0' && point[1] == '\0' ? static_cast<unsigned char>(point[0]) : -1;
#ifdef __GLIBC__
    return {nullptr, reinterpret_cast<const int32_t *>(nl_langinfo(_NL_CTYPE_TOLOWER)) + 128, single};
#else
    return {nullptr, nullptr, single};
#endif
}

// All of it, with point the locale's decimal point, or null when only white
// space matters.
inline scan_locale current_scan_locale(const char *point)
{
    scan_locale locale = point != nullptr ? current_scan_locale_but_classes(point) : scan_locale{nullptr, nullptr, -1};
    locale.classes = current_classes();
    return locale;
}

} // namespace kelolib

#endif
