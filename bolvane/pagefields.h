#pragma once

#include <cstdint>
#include <string>

class QComboBox;
class QLineEdit;
class QWidget;

namespace bolvane::fields {

/// The GBK bytes of an edit's text, as the frames carry them.
std::string Text(const QLineEdit* edit);
void SetText(QLineEdit* edit, const std::string& gbk);
/// Reads an unsigned number; an edit that holds none gets the data exchange's prompt and focus.
bool UnsignedValue(QWidget* page, QLineEdit* edit, std::uint32_t& value);
/// Reads a signed number, with the same prompt handling.
bool IntValue(QWidget* page, QLineEdit* edit, std::int32_t& value);
void SetNumber(QLineEdit* edit, long long number);
/// The selected index, or -1.
int Index(const QComboBox* list);
void SetIndex(QComboBox* list, int index);

/// The five fields the 4G/NB, WIFI and Ethernet tabs share.
struct ServerEdits {
    QLineEdit* address;
    QLineEdit* port;
    QLineEdit* deviceId;
    QLineEdit* header;
    QComboBox* feedback;
};

template <typename Values>
bool PullServer(QWidget* page, const ServerEdits& edits, Values& v) {
    if (!UnsignedValue(page, edits.port, v.port))
        return false;
    v.serverAddress = Text(edits.address);
    v.deviceId = Text(edits.deviceId);
    v.frameHeader = Text(edits.header);
    v.lockFeedback = Index(edits.feedback);
    return true;
}

template <typename Values>
void PushServer(const ServerEdits& edits, const Values& v) {
    SetText(edits.address, v.serverAddress);
    SetNumber(edits.port, v.port);
    SetText(edits.deviceId, v.deviceId);
    SetText(edits.header, v.frameHeader);
    SetIndex(edits.feedback, v.lockFeedback);
}

}  // namespace bolvane::fields
