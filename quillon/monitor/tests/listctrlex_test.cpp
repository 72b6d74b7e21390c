#include "listctrlex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>

#include "codepage.h"
#include "eventloop.h"
#include "monitorrowmodel.h"
#include "recordfile.h"
#include "vieweditdlg.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class MonitorList : public ::testing::Test {
protected:
    std::vector<std::string> Row(int row) {
        std::vector<std::string> cells;
        for (int column = 0; column < 4; ++column)
            cells.push_back(m_list.Text(row, column).toStdString());
        return cells;
    }
    void Add(char16_t type, const Bytes& bytes) { m_list.AddDataRow(type, bytes.data(), bytes.size()); }

    CListCtrlEx m_list;
};

}  // namespace

TEST_F(MonitorList, HasTheFourColumns) {
    const QStringList heads{QStringLiteral("序号"), QStringLiteral("C/O/R/S"), QStringLiteral("数据长度"),
                            QStringLiteral("数据")};
    const int widths[] = {60, 60, 60, 573};
    for (int column = 0; column < 4; ++column) {
        EXPECT_EQ(m_list.model()->headerData(column, Qt::Horizontal).toString(), heads[column]);
        EXPECT_EQ(m_list.columnWidth(column), widths[column]) << column;
    }
    m_list.SetDataColumnWidth(CListCtrlEx::kSerialMonitorDataWidth);
    EXPECT_EQ(m_list.columnWidth(3), 590);
    EXPECT_EQ(m_list.selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_TRUE(m_list.showGrid());
}

TEST_F(MonitorList, DataTextFollowsTheHexFlagAndCodePage) {
    struct Case {
        bool hex;
        platform::CodePage page;
        char16_t type;
        Bytes bytes;
        std::vector<std::string> row;
    } cases[] = {
        {true, platform::CodePage::Gbk, u'S', {0x41, 0x42, 0x43}, {"0000", "S", "0003", "ASC: 41 42 43 "}},
        {false, platform::CodePage::Gbk, u'S', {0x41, 0x42, 0x43}, {"0001", "S", "0003", "CHR: ABC"}},
        {false, platform::CodePage::Gbk, u'R', {0xD6, 0xD0, 0xCE, 0xC4}, {"0002", "R", "0004", "CHR: 中文"}},
        {false, platform::CodePage::Utf8, u'R', {0xE4, 0xB8, 0xAD}, {"0003", "R", "0003", "CHR: 中"}},
        // shown as a C string: the text stops at a zero byte, the count does not
        {false, platform::CodePage::Gbk, u'R', {0x41, 0x00, 0x42}, {"0004", "R", "0003", "CHR: A"}},
        {true, platform::CodePage::Gbk, u'R', {0x41, 0x00, 0xFF}, {"0005", "R", "0003", "ASC: 41 00 ff "}},
    };
    for (const auto& c : cases) {
        m_list.SetHex(c.hex);
        m_list.SetCodePage(c.page);
        Add(c.type, c.bytes);
        EXPECT_EQ(Row(m_list.RowCount() - 1), c.row);
    }
}

TEST_F(MonitorList, RowsAreNumberedAndEmptyDataAddsNothing) {
    m_list.AddStateRow(true);
    m_list.AddDataRow(u'S', nullptr, 3);
    Add(u'R', {});
    Add(u'R', {0x31});
    m_list.AddStateRow(false);
    ASSERT_EQ(m_list.RowCount(), 3);
    EXPECT_EQ(Row(0), (std::vector<std::string>{"0000", "O", " - ", " - "}));
    EXPECT_EQ(Row(1), (std::vector<std::string>{"0001", "R", "0001", "CHR: 1"}));
    EXPECT_EQ(Row(2), (std::vector<std::string>{"0002", "C", " - ", " - "}));

    m_list.ClearRows();
    EXPECT_EQ(m_list.RowCount(), 0);
    Add(u'S', {0x32});
    EXPECT_EQ(Row(0)[0], "0000") << "numbering starts again after clearing";
}

TEST_F(MonitorList, HexSwitchChangesOnlyLaterRows) {
    Add(u'S', {0x41});
    m_list.SetHex(true);
    Add(u'S', {0x41});
    EXPECT_EQ(m_list.Text(0, 3), QStringLiteral("CHR: A"));
    EXPECT_EQ(m_list.Text(1, 3), QStringLiteral("ASC: 41 "));
}

TEST_F(MonitorList, PaintsEachRowWithTheColourOfItsType) {
    m_list.AddStateRow(true);
    Add(u'S', {0x41});
    Add(u'R', {0x42});
    m_list.AddStateRow(false);
    m_list.resize(820, 300);
    m_list.show();
    m_list.clearSelection();
    m_list.setCurrentIndex({});
    uikit::testing::Pump(20);
    const QImage image = m_list.viewport()->grab().toImage();
    const QColor expected[] = {QColor(178, 211, 23), QColor(211, 229, 250), QColor(246, 231, 176),
                               QColor(255, 150, 150)};
    for (int row = 0; row < 4; ++row) {
        // Right in the data cell, where no text reaches.
        const QRect cell = m_list.visualRect(m_list.model()->index(row, 3));
        const QPoint at(cell.right() - 10, cell.center().y());
        EXPECT_EQ(image.pixelColor(at * image.devicePixelRatio()).rgb(), expected[row].rgb()) << "row " << row;
    }
}

TEST_F(MonitorList, ClickReportsTheRowWhoseFullDataGoesToThePreview) {
    m_list.SetHex(true);
    Bytes many(3000);
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i] = static_cast<std::uint8_t>(i);
    Add(u'S', {0x01});
    Add(u'R', many);
    m_list.resize(820, 300);
    m_list.show();
    uikit::testing::Pump(20);

    CViewEditDlg preview(QStringLiteral("串口监视数据预览"));
    std::vector<int> clicked;
    QObject::connect(&m_list, &CListCtrlEx::RowClicked, &preview, [&](int row) {
        clicked.push_back(row);
        preview.SetPreviewText(m_list.Text(row, 3));
    });
    const QPoint at = m_list.visualRect(m_list.model()->index(1, 3)).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, m_list.viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, m_list.viewport()->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(m_list.viewport(), &press);
    QApplication::sendEvent(m_list.viewport(), &release);

    EXPECT_EQ(clicked, std::vector<int>{1});
    const QString full = preview.PreviewText();
    EXPECT_EQ(full.size(), 5 + 3 * 3000) << "the whole row, not the width of the column";
    EXPECT_TRUE(full.startsWith(QStringLiteral("ASC: 00 01 02 ")));
    EXPECT_TRUE(full.endsWith(QStringLiteral("b5 b6 b7 ")));
}

TEST_F(MonitorList, RecordFileIsWrittenInTheAnsiCodePage) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    m_list.AddStateRow(true);
    Add(u'R', {0xD6, 0xD0});  // GBK "中"
    const QString path = dir.filePath(QStringLiteral("记录.txt"));
    ASSERT_TRUE(m_list.WriteRecordFile(path, monitor::kSerialMonitorAscBlanks));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.contains(QByteArray("\xB6\xCB\xBF\xDA\xBC\xE0\xCA\xD3\xBC\xC7\xC2\xBC")))
        << "端口监视记录 in GBK";
    const QString text = platform::DecodeText(bytes);
    EXPECT_TRUE(text.contains(QStringLiteral("ASC:当前数据为ASCII码") + QString(44, QLatin1Char(' ')) +
                              QStringLiteral("\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("0001") + QString(11, QLatin1Char(' ')) + QStringLiteral("R")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("CHR\r\n") + QString(46, QLatin1Char(' ')) + QStringLiteral(": 中")));
    EXPECT_LT(text.indexOf(QStringLiteral("0000")), text.indexOf(QStringLiteral("0001")));

    file.close();

    // A second write replaces the file.
    m_list.ClearRows();
    ASSERT_TRUE(m_list.WriteRecordFile(path, monitor::kSerialMonitorAscBlanks));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(platform::DecodeText(file.readAll()),
              QString::fromStdU16String(monitor::RecordFileText({}, monitor::kSerialMonitorAscBlanks)));
}

TEST(MonitorRowModelText, DrawsTheStartOfLongDataAndKeepsItWhole) {
    const int shown = 512;
    struct Case {
        const char* what;
        std::u16string data;
        int drawn;
    };
    const std::u16string emoji = u"\U0001F512";  // two UTF-16 units
    const Case cases[] = {
        {"short", u"CHR: AT", 7},
        {"exactly the limit", std::u16string(static_cast<std::size_t>(shown), u'a'), shown},
        {"longer", std::u16string(3000, u'b'), shown},
        {"a pair across the limit", std::u16string(static_cast<std::size_t>(shown - 1), u'c') + emoji + u"d", shown - 1},
        {"a pair just inside", std::u16string(static_cast<std::size_t>(shown - 2), u'c') + emoji + u"d", shown},
    };
    for (const Case& c : cases) {
        MonitorRowModel model;
        model.SetShownLength(shown);
        model.Append(monitor::DataRow(0, u'R', c.data.size(), c.data));
        const QString drawn = model.data(model.index(0, MonitorRowModel::kDataColumn)).toString();
        const QString whole = QString::fromStdU16String(c.data);
        EXPECT_EQ(drawn.size(), c.drawn) << c.what;
        EXPECT_TRUE(whole.startsWith(drawn)) << c.what;
        EXPECT_EQ(model.CellText(0, MonitorRowModel::kDataColumn), whole) << c.what;
    }
}

TEST_F(MonitorList, LongDataFillsTheDataColumnHoweverWide) {
    Add(u'R', Bytes(4000, 'i'));  // among the narrowest letters
    Add(u'R', Bytes(4000, 'W'));
    for (int width : {CListCtrlEx::kPseudoMonitorDataWidth, CListCtrlEx::kSerialMonitorDataWidth, 2500}) {
        m_list.SetDataColumnWidth(width);
        for (int row = 0; row < 2; ++row) {
            const QString drawn = m_list.model()->data(m_list.model()->index(row, 3)).toString();
            EXPECT_GT(m_list.fontMetrics().horizontalAdvance(drawn), width) << width << " row " << row;
            EXPECT_LT(drawn.size(), 4005) << "not the whole row";
        }
    }
    m_list.horizontalHeader()->resizeSection(3, 3000);  // the user drags the column wider
    const QString drawn = m_list.model()->data(m_list.model()->index(0, 3)).toString();
    EXPECT_GT(m_list.fontMetrics().horizontalAdvance(drawn), 3000);
    EXPECT_EQ(m_list.Text(0, 3).size(), 4005) << "the row itself stays whole";
}
