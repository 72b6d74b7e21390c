/*
 * Converts between a page's controls and plain values: edit texts become GBK bytes, numbers are
 * range-checked, list entries become indexes. The pages' Pull and Push methods go through these
 * functions.
 */
#include "pagefields.h"

#include <limits>

#include <QComboBox>
#include <QLineEdit>

#include "codepage.h"
#include "messagebox.h"

namespace bolvane::fields {

std::string Text(const QLineEdit* edit) {
    return platform::EncodeText(edit->text()).toStdString();
}

void SetText(QLineEdit* edit, const std::string& gbk) {
    edit->setText(platform::DecodeText(QByteArray::fromStdString(gbk)));
}

namespace {
// An empty edit, trailing letters or a number outside low..high all end in the same prompt, with
// the text selected for retyping. The callers' ranges fit their target types, so their narrowing
// casts lose nothing.
bool ReadNumber(QWidget* page, QLineEdit* edit, long long low, long long high, const QString& prompt,
                long long& value) {
    bool ok = false;
    value = edit->text().trimmed().toLongLong(&ok);
    if (ok && value >= low && value <= high)
        return true;
    uikit::ShowMessage(page, prompt, uikit::MessageKind::Warning);
    edit->setFocus();
    edit->selectAll();
    return false;
}
}  // namespace

bool UnsignedValue(QWidget* page, QLineEdit* edit, std::uint32_t& value) {
    long long number = 0;
    if (!ReadNumber(page, edit, 0, std::numeric_limits<std::uint32_t>::max(), QStringLiteral("请输入一个正整数。"),
                    number))
        return false;
    value = static_cast<std::uint32_t>(number);
    return true;
}

bool IntValue(QWidget* page, QLineEdit* edit, std::int32_t& value) {
    long long number = 0;
    if (!ReadNumber(page, edit, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
                    QStringLiteral("请输入一个整数。"), number))
        return false;
    value = static_cast<std::int32_t>(number);
    return true;
}

void SetNumber(QLineEdit* edit, long long number) {
    edit->setText(QString::number(number));
}

int Index(const QComboBox* list) {
    return list->currentIndex();
}

void SetIndex(QComboBox* list, int index) {
    // An index outside the list clears the selection: with 6 entries, 5 is selected, while 6 and
    // -3 both become -1.
    list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}

}  // namespace bolvane::fields
