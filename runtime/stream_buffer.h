// Reading and writing a stream's buffer in place, many values per lock.
//
// glibc's FILE is public (<stdio.h> defines struct _IO_FILE), and its buffer
// pointers are the ones getc_unlocked and putc_unlocked themselves move, so
// code that moves them the same way stays in step with every other stdio
// call on the stream. It only ever does what those macros do: take bytes
// already read in and put bytes into room already there. Refills, flushes,
// end of input, errors and orientation stay with the C library's own calls.
//
// On other C libraries, or with KELOLIB_PUBLIC_STDIO defined, the buffer is
// never touched: the windows below are always empty and every value goes
// through the public calls.
#ifndef KELOLIB_STREAM_BUFFER_H
#define KELOLIB_STREAM_BUFFER_H

#include <stddef.h>
#include <stdio.h>

#if defined(__GLIBC__) && !defined(KELOLIB_PUBLIC_STDIO)
#define KELOLIB_STREAM_BUFFER_ACCESS 1
#include <sys/single_threaded.h>
#else
#define KELOLIB_STREAM_BUFFER_ACCESS 0
#endif

namespace kelolib {

// Holds the stream's lock while it lives, except while the process is still
// single-threaded or the program took the locking on itself
// (__fsetlocking(FSETLOCKING_BYCALLER)), when stdio's own calls do not lock
// either. Released around every call that can block: a thread cancelled
// inside a read or write must leave the stream unlocked, and the C
// library's own calls only undo their own locking.
class stream_lock {
public:
    explicit stream_lock(FILE *stream) : stream_(stream) { acquire(); }
    ~stream_lock() { release(); }
    stream_lock(const stream_lock &) = delete;
    stream_lock &operator=(const stream_lock &) = delete;

    void acquire()
    {
#if KELOLIB_STREAM_BUFFER_ACCESS
        if (!__libc_single_threaded && (stream_->_flags & _IO_USER_LOCK) == 0) {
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

// glibc's flag bits, fixed by its ABI (only the error and end-of-input bits
// are named by its headers).
constexpr int stream_unbuffered = 0x0002;
constexpr int stream_no_reads = 0x0004;
constexpr int stream_no_writes = 0x0008;
constexpr int stream_at_eof = 0x0010;
constexpr int stream_in_pushback = 0x0100;
constexpr int stream_line_buffered = 0x0200;
constexpr int stream_putting = 0x0800;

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
// their write end at the write pointer), so their bytes go through fwrite
// and flush as printf's would. Needs the lock.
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

#else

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

#endif

} // namespace kelolib

#endif
