// FormatMessageA and the system's texts for the error codes in use.
#include "plat/files.h"
#include "plat/kernel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace plat {
namespace {

// Looks up or takes a message text, expands its % sequences and hands the result to the caller.
// FormatMessageA picks the text, from the caller's string or from the shared table of system
// texts, then passes it through Expand, which walks it twice: once to learn which inserts exist so
// that arguments can be fetched in order, once to write the output. ParseInsert serves both walks
// and FormatOne prints single values. The table is filled on first use, and its mutex guards
// lookups and RegisterMessageText alike. Expansion works on a private copy, after the lock is
// released.
struct MessageTable {
    std::mutex lock;
    std::map<DWORD, std::string> texts;
    MessageTable() {
        const std::pair<DWORD, const char*> builtIn[] = {
            {ERROR_SUCCESS, "The operation completed successfully."},
            {ERROR_INVALID_FUNCTION, "Incorrect function."},
            {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
            {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
            {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file."},
            {ERROR_ACCESS_DENIED, "Access is denied."},
            {ERROR_INVALID_HANDLE, "The handle is invalid."},
            {ERROR_NOT_ENOUGH_MEMORY, "Not enough storage is available to process this command."},
            {ERROR_BAD_FORMAT, "An attempt was made to load a program with an incorrect format."},
            {ERROR_INVALID_DATA, "The data is invalid."},
            {ERROR_OUTOFMEMORY, "Not enough storage is available to complete this operation."},
            {ERROR_INVALID_DRIVE, "The system cannot find the drive specified."},
            {ERROR_CURRENT_DIRECTORY, "The directory cannot be removed."},
            {ERROR_NOT_SAME_DEVICE, "The system cannot move the file to a different disk drive."},
            {ERROR_NO_MORE_FILES, "There are no more files."},
            {ERROR_WRITE_PROTECT, "The media is write protected."},
            {ERROR_NOT_READY, "The device is not ready."},
            {ERROR_BAD_COMMAND, "The device does not recognize the command."},
            {ERROR_CRC, "Data error (cyclic redundancy check)."},
            {ERROR_SEEK, "The drive cannot locate a specific area or track on the disk."},
            {ERROR_GEN_FAILURE, "A device attached to the system is not functioning."},
            {ERROR_SHARING_VIOLATION,
             "The process cannot access the file because it is being used by another process."},
            {ERROR_LOCK_VIOLATION, "The process cannot access the file because another process has "
                                   "locked a portion of the file."},
            {ERROR_HANDLE_EOF, "Reached the end of the file."},
            {ERROR_HANDLE_DISK_FULL, "The disk is full."},
            {ERROR_NOT_SUPPORTED, "The request is not supported."},
            {ERROR_DEV_NOT_EXIST,
             "The specified network resource or device is no longer available."},
            {ERROR_FILE_EXISTS, "The file exists."},
            {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
            {ERROR_BROKEN_PIPE, "The pipe has been ended."},
            {ERROR_BUFFER_OVERFLOW, "The file name is too long."},
            {ERROR_DISK_FULL, "There is not enough space on the disk."},
            {ERROR_SEM_TIMEOUT, "The semaphore timeout period has expired."},
            {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
            {ERROR_INVALID_NAME,
             "The filename, directory name, or volume label syntax is incorrect."},
            {ERROR_MOD_NOT_FOUND, "The specified module could not be found."},
            {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found."},
            {ERROR_NEGATIVE_SEEK,
             "An attempt was made to move the file pointer before the beginning of the file."},
            {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
            {ERROR_NOT_LOCKED, "The segment is already unlocked."},
            {ERROR_BAD_PATHNAME, "The specified path is invalid."},
            {ERROR_BUSY, "The requested resource is in use."},
            {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
            {ERROR_ENVVAR_NOT_FOUND,
             "The system could not find the environment option that was entered."},
            {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long."},
            {ERROR_NO_DATA, "The pipe is being closed."},
            {ERROR_MORE_DATA, "More data is available."},
            {WAIT_TIMEOUT, "The wait operation timed out."},
            {ERROR_NO_MORE_ITEMS, "No more data is available."},
            {ERROR_DIRECTORY, "The directory name is invalid."},
            {ERROR_NOT_OWNER, "Attempt to release mutex not owned by caller."},
            {ERROR_TOO_MANY_POSTS, "Too many posts were made to a semaphore."},
            {ERROR_INVALID_ADDRESS, "Attempt to access invalid address."},
            {ERROR_OPERATION_ABORTED, "The I/O operation has been aborted because of either a "
                                      "thread exit or an application request."},
            {ERROR_IO_INCOMPLETE, "Overlapped I/O event is not in a signaled state."},
            {ERROR_IO_PENDING, "Overlapped I/O operation is in progress."},
            {ERROR_NOACCESS, "Invalid access to memory location."},
            {ERROR_INVALID_FLAGS, "Invalid flags."},
            {ERROR_CANTOPEN, "The configuration registry key could not be opened."},
            {ERROR_CANTREAD, "The configuration registry key could not be read."},
            {ERROR_CANTWRITE, "The configuration registry key could not be written."},
            {ERROR_REGISTRY_CORRUPT, "The registry is corrupted. The structure of one of the files "
                                     "containing registry data is corrupted, "
                                     "or the system's memory image of the file is corrupted, or "
                                     "the file could not be recovered because the "
                                     "alternate copy or log was absent or corrupted."},
            {ERROR_KEY_DELETED,
             "Illegal operation attempted on a registry key that has been marked for deletion."},
            {ERROR_CHILD_MUST_BE_VOLATILE,
             "Cannot create a stable subkey under a volatile parent key."},
            {ERROR_SERVICE_DOES_NOT_EXIST,
             "The specified service does not exist as an installed service."},
            {ERROR_NO_UNICODE_TRANSLATION,
             "No mapping for the Unicode character exists in the target multi-byte code page."},
            {ERROR_DEVICE_NOT_CONNECTED, "The device is not connected."},
            {ERROR_NOT_FOUND, "Element not found."},
            {ERROR_CANCELLED, "The operation was canceled by the user."},
            {ERROR_INVALID_SECURITY_DESCR, "The security descriptor structure is invalid."},
            {ERROR_INVALID_WINDOW_HANDLE, "Invalid window handle."},
            {ERROR_NO_SYSTEM_RESOURCES,
             "Insufficient system resources exist to complete the requested service."},
            {ERROR_TIMEOUT, "This operation returned because the timeout period expired."},
            {ERROR_DEVICE_REMOVED, "The device has been removed."},
            {ERROR_RESOURCE_DATA_NOT_FOUND,
             "The specified image file did not contain a resource section."},
            {ERROR_RESOURCE_TYPE_NOT_FOUND,
             "The specified resource type cannot be found in the image file."},
            {ERROR_RESOURCE_NAME_NOT_FOUND,
             "The specified resource name cannot be found in the image file."},
        };
        // Built-in texts get their closing line break here, so the list above must not contain it.
        // ERROR_ACCESS_DENIED is stored as "Access is denied." plus CR LF.
        for (const auto& [code, text] : builtIn)
            texts[code] = std::string(text) + "\r\n";
    }
};

// Made on first call, which the language makes thread-safe, and never deleted, so a lookup made
// while static objects are being destroyed still finds a live table and mutex.
MessageTable& Table() {
    static MessageTable* t = new MessageTable;
    return *t;
}

// How one insert is to be read and printed. The defaults stand for a bare %1, which is taken as a
// string; conv decides the argument's type, while fmtSpec is searched for a 64-bit marker.
struct Insert {
    char conv = 's'; // printf conversion of the !fmt! part; 's' by default
    std::string fmtSpec = "%s";
};

// Parses "%<n>[!fmt!]" at text[i] ('%' at i); returns the index after it and fills n/ins.
std::size_t ParseInsert(const std::string& text, std::size_t i, int* n, Insert* ins) {
    // The caller has already seen a digit from 1 to 9 at i + 1, so n ends up between 1 and 99.
    std::size_t j = i + 1;
    int v = 0;
    int digits = 0;
    // Two digits at most belong to the number: "%123" is insert 12 followed by a plain 3.
    while (j < text.size() && digits < 2 && text[j] >= '0' && text[j] <= '9') {
        v = v * 10 + (text[j] - '0');
        ++j;
        ++digits;
    }
    *n = v;
    if (j < text.size() && text[j] == '!') {
        const auto end = text.find('!', j + 1);
        // An unclosed or empty format part is not consumed. For "%1!" or "%1!!" the index returned
        // is just after the 1, ins keeps its string default, and the exclamation marks come out as
        // ordinary text.
        if (end != std::string::npos && end > j + 1) {
            ins->fmtSpec = "%" + text.substr(j + 1, end - j - 1);
            // The last character of the part is the conversion: "%2!lld!" gives fmtSpec "%lld" and
            // conv 'd'.
            ins->conv = ins->fmtSpec.back();
            j = end + 1;
        }
    }
    return j;
}

// Turns one fetched argument into text. The formats given to snprintf are fixed literals chosen by
// conv, so nothing from the message text is ever used as a printf format. The buffer is ample, as
// a 64-bit decimal needs at most 20 characters.
std::string FormatOne(const Insert& ins, DWORD_PTR value) {
    char buf[512];
    switch (ins.conv) {
    case 's':
        // The value is a char pointer in integer form; the string must be zero-terminated and
        // still alive when the expansion runs.
        return value ? reinterpret_cast<const char*>(value) : "(null)";
    case 'c':
        return std::string(1, static_cast<char>(value));
    case 'd':
    case 'i': {
        const bool wide = ins.fmtSpec.find("ll") != std::string::npos ||
                          ins.fmtSpec.find("I64") != std::string::npos;
        // Without a 64-bit marker only the low 32 bits count, and they are read as signed:
        // 0xFFFFFFFF prints as -1. With "ll" or "I64" the whole value is used.
        const long long v =
            wide ? static_cast<long long>(value) : static_cast<long long>(static_cast<int>(value));
        std::snprintf(buf, sizeof(buf), "%lld", v);
        return buf;
    }
    case 'u':
        std::snprintf(buf, sizeof(buf), "%u", static_cast<unsigned>(value));
        return buf;
    case 'x':
        std::snprintf(buf, sizeof(buf), "%x", static_cast<unsigned>(value));
        return buf;
    case 'X':
        std::snprintf(buf, sizeof(buf), "%X", static_cast<unsigned>(value));
        return buf;
    default:
        // Any other conversion is treated as a string pointer, like 's', but null gives an empty
        // text instead of "(null)".
        return value ? reinterpret_cast<const char*>(value) : "";
    }
}

// Expands inserts and escapes. args: va_list* or, with ARGUMENT_ARRAY, DWORD_PTR*.
std::string Expand(const std::string& text, DWORD flags, va_list* args) {
    // First pass: which inserts exist and how they are formatted, to fetch arguments in order.
    std::map<int, Insert> inserts;
    // This walk must step over escapes exactly as the output walk does, or the two would disagree
    // on what is an insert.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%' || i + 1 >= text.size()) continue;
        if (text[i + 1] >= '1' && text[i + 1] <= '9') {
            int n = 0;
            Insert ins;
            // ParseInsert returns the index after the insert; one is taken off because the loop
            // adds it again.
            i = ParseInsert(text, i, &n, &ins) - 1;
            // emplace keeps the first entry for a number, so the first mention decides how the
            // argument is fetched. In "%1!d! %1!x!" argument 1 is read once as an int, and each
            // mention then prints it its own way: 255 gives "255 ff".
            inserts.emplace(n, ins);
        } else {
            // Skips the escaped character, so that "%%1" is a percent sign followed by a 1 and not
            // insert 1.
            ++i;
        }
    }
    // Stays empty when there are no args, which makes the output walk leave inserts as written.
    std::map<int, DWORD_PTR> values;
    if (args && !inserts.empty()) {
        // The map is sorted by number, so its last key is the highest insert and tells how many
        // arguments the caller must supply.
        const int highest = inserts.rbegin()->first;
        if (flags & FORMAT_MESSAGE_ARGUMENT_ARRAY) {
            // With this flag args is no va_list at all but a plain array, in which insert 1 is
            // element 0.
            const auto* array = reinterpret_cast<const DWORD_PTR*>(args);
            for (int k = 1; k <= highest; ++k)
                values[k] = array[k - 1];
        } else {
            va_list ap;
            // Reads from a copy, so the caller's own va_list is not moved on.
            va_copy(ap, *args);
            // A va_list can only be read in order, so numbers the text doesn't mention must be
            // fetched too. For "%1 %3!d!" argument 2 is read as a string pointer, merely to reach
            // the third.
            for (int k = 1; k <= highest; ++k) {
                auto it = inserts.find(k);
                const char conv = it == inserts.end() ? 's' : it->second.conv;
                if (conv == 's' || conv == 'S' || conv == 'p') {
                    values[k] = reinterpret_cast<DWORD_PTR>(va_arg(ap, const char*));
                } else if (it != inserts.end() &&
                           (it->second.fmtSpec.find("ll") != std::string::npos ||
                            it->second.fmtSpec.find('I') != std::string::npos)) {
                    values[k] = static_cast<DWORD_PTR>(va_arg(ap, long long));
                } else {
                    // Covers char and short too, since they are promoted to int when passed as
                    // variable arguments. A negative int is sign-extended here, and FormatOne cuts
                    // it back to 32 bits.
                    values[k] = static_cast<DWORD_PTR>(va_arg(ap, int));
                }
            }
            va_end(ap);
        }
    }
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A percent sign that ends the text has nothing to escape and is copied as it is.
        if (c != '%' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        const char e = text[i + 1];
        if (e >= '1' && e <= '9') {
            int n = 0;
            Insert ins;
            // Parsed anew because each mention of a number may carry its own format.
            const std::size_t next = ParseInsert(text, i, &n, &ins);
            auto v = values.find(n);
            if (v == values.end()) {
                out += text.substr(i, next - i); // no argument: left as written
            } else {
                out += FormatOne(ins, v->second);
            }
            i = next - 1;
            continue;
        }
        ++i;
        switch (e) {
        // %0 ends the message at once: whatever follows it is dropped, and no line break is added.
        case '0':
            return out;
        case 'n':
            out += "\r\n";
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'b':
            out += ' ';
            break;
        default:
            out += e;
            break; // %% %. %! and the rest: the character itself
        }
    }
    return out;
}

} // namespace

// Adds a text or replaces the one for the same code. The text is stored as given: unlike the
// built-in ones it gets no line break, so the caller includes one if it is wanted.
void RegisterMessageText(DWORD code, const std::string& text) {
    auto& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    t.texts[code] = text;
}

} // namespace plat

// Returns the length without the terminating zero, or 0 with the last error set when the source,
// the message or the buffer is missing or too small. FORMAT_MESSAGE_FROM_STRING wins when both
// source flags are given. The unnamed parameter, the language, has no effect.
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD, LPSTR buffer, DWORD size,
                     va_list* args) {
    std::string text;
    if (flags & FORMAT_MESSAGE_FROM_STRING) {
        if (!source) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        // Copied before anything is written, so buffer may be the same memory as source.
        text = static_cast<const char*>(source);
    } else if (flags & FORMAT_MESSAGE_FROM_SYSTEM) {
        auto& t = plat::Table();
        std::lock_guard<std::mutex> g(t.lock);
        auto it = t.texts.find(messageId);
        if (it == t.texts.end()) {
            SetLastError(ERROR_MR_MID_NOT_FOUND);
            return 0;
        }
        // Copied while the lock is held, as another thread may replace the entry through
        // RegisterMessageText right after.
        text = it->second;
    } else {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    // System texts are stored final; inserts in them are only expanded when asked.
    const bool fromSystem = !(flags & FORMAT_MESSAGE_FROM_STRING);
    std::string out;
    if (flags & FORMAT_MESSAGE_IGNORE_INSERTS) {
        // Passing no args makes Expand keep inserts but still resolve escapes: the caller's "%1%n"
        // becomes "%1" and a line break. A system text is taken untouched.
        out = fromSystem ? text : plat::Expand(text, flags, nullptr);
    } else {
        out = plat::Expand(text, flags, args);
    }
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        if (!buffer) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        // In this mode size is a minimum, not a limit: a 5-character text with size 0 gets 6
        // bytes, with size 100 it gets 100. The buffer parameter is really the address of a
        // pointer that receives the block, which then belongs to the caller and is released with
        // LocalFree.
        const std::size_t bytes = std::max<std::size_t>(size, out.size() + 1);
        auto* mem = static_cast<char*>(LocalAlloc(LMEM_FIXED, bytes));
        if (!mem) return 0;
        std::memcpy(mem, out.c_str(), out.size() + 1);
        *reinterpret_cast<LPSTR*>(buffer) = mem;
        return static_cast<DWORD>(out.size());
    }
    // The terminating zero must fit as well: a 10-character text needs size 11. On failure nothing
    // is written, not even a shortened text.
    if (!buffer || out.size() + 1 > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, out.c_str(), out.size() + 1);
    return static_cast<DWORD>(out.size());
}
