/*
 * Sends the request and decodes the reply header. The acquisition cycle repeats the request until
 * isReplyHeader accepts a line, then hands it to parseReplyHeader, which does not test the mark
 * itself.
 */
#include "acquisition/controller_protocol.h"

#include "base/errors.h"
#include "base/number_text.h"
#include "net/tcp_client.h"

namespace pelvan {

namespace {

constexpr int kDigitZero = '0';
constexpr size_t kMinHeaderLength = 4;
// Offsets from 0 in the reply header.
constexpr size_t kRecordCountIndex = 2;
constexpr size_t kLineCountIndex = 3;
constexpr std::string_view kSlaveFieldMark = "'C;";
constexpr size_t kSlaveFieldNoMarkIndex = 2;  // the slave field's start without the mark
constexpr size_t kSlaveFieldWidth = 10;

}  // namespace

bool isReplyHeader(std::string_view line) { return !line.empty() && line[0] == kReplyHeaderMark; }

std::optional<ReplyHeader> parseReplyHeader(std::string_view line) {
    if (line.size() < kMinHeaderLength) return std::nullopt;
    ReplyHeader header;
    // '2' gives 2; a space gives -16, and the cycle's record loop then runs zero times.
    header.recordCount = static_cast<unsigned char>(line[kRecordCountIndex]) - kDigitZero;
    header.lineCountDigit = static_cast<unsigned char>(line[kLineCountIndex]) - kDigitZero;

    const size_t mark = line.find(kSlaveFieldMark);
    const size_t from =
        mark == std::string_view::npos ? kSlaveFieldNoMarkIndex : mark + kSlaveFieldMark.size();
    // Neither start lies past the line's end, so substr cannot throw: "R021'C;5;" yields the field
    // "5;" and slave 5.
    const std::string_view field = line.substr(from, kSlaveFieldWidth);
    const size_t end = field.find(';');
    if (end == std::string_view::npos) return std::nullopt;
    try {
        header.firstSlave = parseInteger(field.substr(0, end));
    } catch (const ConversionError&) {
        // Left to escape, the error would end the whole polling run instead of failing one turn.
        return std::nullopt;
    }
    return header;
}

void sendRequest(TcpClient& client, const std::string& requestText) { client.WriteLn(requestText + "\r\n"); }

}  // namespace pelvan
