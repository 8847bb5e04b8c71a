#include "base/text_file.h"

#include "base/disk_flush.h"
#include "base/errors.h"
#include "base/path_text.h"
#include "base/printable_text.h"
#include "base/system_reason.h"
#include "base/text_encoding.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <limits>
#include <new>
#include <system_error>

namespace pelvan {

namespace {

namespace fs = std::filesystem;

// A path as a file error quotes it, and as a Polish sentence does.
std::string quoted(const std::string& path) { return "\"" + printableText(path) + "\""; }
std::string quotedInPolish(const std::string& path) { return "„" + printableText(path) + "”"; }

// "<file> has more than <bound> <units>", in Polish, and what to do.
FileError beyondBound(const std::string& path, std::size_t bound, const char* units) {
    const std::string limit = std::to_string(bound);
    return FileError("Plik " + quotedInPolish(path) + " ma ponad " + limit + " " + units +
                     ", a może mieć najwyżej " + limit + ": usuń z niego zbędne wiersze.");
}

constexpr const char* kTemporarySuffix = ".tmp";  // beside the file, in its directory

// "<what> "<path>". <reason>", carrying the reason alone too.
FileError fileError(const char* what, const std::string& path, const std::string& reason) {
    return FileError(std::string(what) + " " + quoted(path) + ". " + reason, reason);
}

fs::path temporaryPath(const std::string& path) {
    fs::path temp = pathFromText(path);
    temp += kTemporarySuffix;
    return temp;
}

constexpr TextFileBounds kUnbounded{std::numeric_limits<std::size_t>::max(),
                                    std::numeric_limits<std::size_t>::max()};
constexpr std::size_t kReadChunkBytes = 64 * 1024;

// The lines of `text`, stopping once there are more than `maxLines`.
std::vector<std::string> splitAtMost(const std::string& text, std::size_t maxLines) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < text.size() && lines.size() <= maxLines; ++i) {
        const char ch = text[i];
        if (ch == '\r' || ch == '\n') {
            lines.push_back(std::move(line));
            line.clear();
            if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += ch;
        }
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

// The bytes of the file at `path`; FileError when it cannot be read or holds more than
// `maxBytes`, which are then all that was read.
std::string readBytesAtMost(const std::string& path, std::size_t maxBytes) {
    std::error_code ec;
    if (fs::is_directory(pathFromText(path), ec))
        throw fileError("Cannot open file", path, systemReason(EISDIR));
    errno = 0;
    std::ifstream in(pathFromText(path), std::ios::binary);
    if (!in) throw fileError("Cannot open file", path, systemReason(errno));
    std::string bytes;
    char chunk[kReadChunkBytes];
    try {
        for (;;) {
            const std::size_t room = maxBytes - bytes.size();  // one byte past it shows a larger file
            in.read(chunk, static_cast<std::streamsize>(room < sizeof chunk ? room + 1 : sizeof chunk));
            if (in.gcount() == 0) break;
            bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
            if (bytes.size() > maxBytes) throw beyondBound(path, maxBytes, "bajtów");
        }
    } catch (const std::bad_alloc&) {
        throw fileError("Cannot read file", path, systemReason(ENOMEM));
    }
    if (in.bad()) throw fileError("Cannot read file", path, systemReason(errno));
    return bytes;
}

enum class Flush { no, toDisk };

// Removes the temporary file of a write that failed and throws `error`.
[[noreturn]] void failWrite(const fs::path& temp, const FileError& error) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    throw error;
}

void writeLines(const std::string& path, const fs::path& temp, const std::vector<std::string>& lines) {
    errno = 0;
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out)  // what stands at `temp` is not ours to remove
        throw fileError("Cannot create file", path, systemReason(errno));
    for (const auto& line : lines) {
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
        out.write("\r\n", 2);
    }
    out.close();
    // The stream keeps no error number: the system call that failed left it in errno.
    if (!out) failWrite(temp, fileError("Cannot write file", path, systemReason(errno)));
}

// The new file keeps the permission bits of the regular file it replaces, when there is one.
void keepPermissions(const std::string& path, const fs::path& target, const fs::path& temp) {
    std::error_code ec;
    const fs::file_status old = fs::status(target, ec);
    if (ec || !fs::is_regular_file(old)) return;
    fs::permissions(temp, old.permissions(), ec);
    if (ec) failWrite(temp, fileError("Cannot create file", path, systemReason(ec)));
}

void writeAtomically(const std::string& path, const std::vector<std::string>& lines, Flush flush) {
    const fs::path target = pathFromText(path);
    const fs::path temp = temporaryPath(path);
    writeLines(path, temp, lines);
    if (flush == Flush::toDisk) {
        if (const std::error_code ec = flushFileToDisk(textFromPath(temp)))
            failWrite(temp, fileError("Cannot write file", path, systemReason(ec)));
    }
    keepPermissions(path, target, temp);
    if (const std::error_code ec = renameReplacing(textFromPath(temp), path))
        failWrite(temp, fileError("Cannot create file", path, systemReason(ec)));
    if (flush == Flush::no) return;
    const fs::path directory = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (const std::error_code dirError = flushDirectoryToDisk(textFromPath(directory))) {
        const std::string reason = systemReason(dirError);
        throw FileError("Plik " + quotedInPolish(path) +
                            " zapisano, lecz zmiany w jego folderze nie udało się utrwalić na dysku (" +
                            reason + "): po zaniku zasilania plik może mieć poprzednią treść. Sprawdź dysk.",
                        reason);
    }
}

}  // namespace

std::vector<std::string> splitLines(const std::string& text) {
    return splitAtMost(text, kUnbounded.maxLines);
}

std::vector<std::string> readTextLines(const std::string& path) {
    return readBoundedTextLines(path, kUnbounded);
}

std::vector<std::string> readBoundedTextLines(const std::string& path, const TextFileBounds& bounds) {
    std::vector<std::string> lines =
        splitAtMost(textFromFileBytes(readBytesAtMost(path, bounds.maxBytes)), bounds.maxLines);
    if (lines.size() > bounds.maxLines) throw beyondBound(path, bounds.maxLines, "wierszy");
    return lines;
}

void writeTextLines(const std::string& path, const std::vector<std::string>& lines) {
    writeAtomically(path, lines, Flush::no);
}

void writeTextLinesDurably(const std::string& path, const std::vector<std::string>& lines) {
    writeAtomically(path, lines, Flush::toDisk);
}

void removeLeftTemporaryFile(const std::string& path) {
    std::error_code ec;
    const fs::path temp = temporaryPath(path);
    if (fs::is_regular_file(fs::symlink_status(temp, ec))) fs::remove(temp, ec);
}

}  // namespace pelvan
