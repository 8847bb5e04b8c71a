// The controller's line protocol as the gateway speaks it: the request, the empty-line limits
// of the reads, and the fields of the reply header.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelvan {

class TcpClient;

// The request text (Edit3, never visible); sendRequest adds the line ends.
inline constexpr const char* kRequestText = "START";
constexpr char kReplyHeaderMark = 'R';

// Empty lines a read tolerates before it fails.
constexpr int kHeaderEmptyLineLimit = 29;
constexpr int kRecordLineEmptyLineLimit = 100;
constexpr int kSecondRecordLineEmptyLineLimit = 299;

// Character positions in a reply header are offsets from 0 (the mark 'R'); the controller's
// own documents count the same characters from 1.
struct ReplyHeader {
    int recordCount = 0;     // the character at offset 2 minus '0': records that follow
    int lineCountDigit = 0;  // the character at offset 3 minus '0': above 1, records have 2 lines
    int firstSlave = 0;      // after "'C;", up to the next ";": slave number of the first record
};

// True when `line` begins with the reply header mark 'R'; an empty line does not.
bool isReplyHeader(std::string_view line);

// The fields of a reply header, or nothing when the line cannot be parsed: shorter than four
// characters, no ";" within the ten characters after the first "'C;" (from offset 2, counted
// from 0, when there is no "'C;"), or no decimal integer before that ";". The record count and
// line count characters are taken as they are, digits or not.
std::optional<ReplyHeader> parseReplyHeader(std::string_view line);

// Sends the request: the request text followed by CR LF, as one line, so "START" goes out as
// the nine bytes "START" CR LF CR LF. Throws TcpClientError.
void sendRequest(TcpClient& client, const std::string& requestText);

}  // namespace pelvan
