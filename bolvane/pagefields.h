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
/// The selected index, or -1.
int Index(const QComboBox* list);
void SetIndex(QComboBox* list, int index);

}  // namespace bolvane::fields
