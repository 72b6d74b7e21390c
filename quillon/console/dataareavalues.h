#pragma once

#include <initializer_list>
#include <string>

namespace quillon {

/// The receive areas of the data pages; each page has one or two.
enum class AreaKind { Serial, Tcp, Udp, Server, UsbEndpoint1, UsbEndpoint2 };

/// What differs between the receive areas: control numbers, file names, texts and processing.
/// Text formats take "%d" counts, in the order the line names them.
struct DataAreaValues {
    AreaKind kind;
    int receiveId;    // the receive edit
    int statusId;     // the control showing the status line
    int firstMenuId;  // clear; pause, output and browse follow
    const char* recordFile;
    const char* outputFile;
    const char* statusFormat;  // total received, speed
    const char* saveMessage;
    const char* saveFailedMessage;
    const char* receivedResetText;
    const char* sentFormat;        // the page's sent line: one total, or two for pages with two send targets
    int sentTarget;                // which total of the sent line this area's sends count to
    bool holdBackSplitCharacters;  // text display keeps a cut double-byte character for the next chunk
    bool flushOutput;              // the output file is flushed after every chunk

    int ClearId() const { return firstMenuId; }
    int PauseId() const { return firstMenuId + 1; }
    int OutputId() const { return firstMenuId + 2; }
    int BrowseId() const { return firstMenuId + 3; }
};

/// The values of one receive area.
const DataAreaValues& AreaValues(AreaKind kind);

/// The format with each "%d" replaced by the next count; "%%" gives one "%".
std::string FormatCounts(const char* format, std::initializer_list<long long> counts);

}  // namespace quillon
