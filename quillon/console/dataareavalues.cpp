#include "dataareavalues.h"

namespace quillon {

namespace {

constexpr const char* kSingleSent = "发送区：已发送%d字节";
constexpr const char* kNetworkSent = "发送区：TCP已发送%d字节，UDP已发送%d字节";
constexpr const char* kUsbSent = "发送区：EP1已发送%d字节，EP2已发送%d字节";

const DataAreaValues kAreas[] = {
    {AreaKind::Serial, 1008, 1076, 2024, "串口数据接收记录.txt", "串口数据输出记录.txt",
     "接收区：已接收%d字节，速度%d字节/秒，", "保存串口数据接收记录成功,并保存在该软件的当前目录！",
     "保存串口数据接收记录失败！", "接收区：已接收0字节", kSingleSent, 0, true, false},
    {AreaKind::Tcp, 1017, 1082, 2024, "TCP数据接收记录.txt", "TCP数据输出记录.txt", "TCP：已接收%d字节，速度%d字节/秒",
     "保存TCP数据接收记录成功,并保存在该软件的当前目录！", "保存TCP数据接收记录失败！", "TCP：已接收0字节",
     kNetworkSent, 0, false, true},
    {AreaKind::Udp, 1019, 1083, 2028, "UDP数据接收记录.txt", "UDP数据输出记录.txt", "UDP：已接收%d字节，速度%d字节/秒",
     "保存UDP数据接收记录成功,并保存在该软件的当前目录！", "保存UDP数据接收记录失败！", "UDP：已接收0字节",
     kNetworkSent, 1, false, false},
    {AreaKind::Server, 1009, 1194, 2024, "服务器数据接收记录.txt", "服务器数据输出记录.txt",
     "接收区：已接收%d字节，速度%d字节/秒", "保存服务器数据接收记录成功,并保存在该软件的当前目录！",
     "保存服务器数据接收记录失败！", "接收区：已接收0字节", kSingleSent, 0, false, true},
    {AreaKind::UsbEndpoint1, 1016, 1079, 2024, "端点1数据接收记录.txt", "端点1数据输出记录.txt",
     "EP1：已接收%d字节，速度%d字节/秒", "保存端点1数据接收记录成功,并保存在该软件的当前目录！",
     "保存端点1数据接收记录失败！", "EP1：已接收0字节", kUsbSent, 0, false, false},
    {AreaKind::UsbEndpoint2, 1019, 1080, 2028, "端点2数据接收记录.txt", "端点2数据输出记录.txt",
     "EP2：已接收%d字节，速度%d字节/秒", "保存端点2数据接收记录成功,并保存在该软件的当前目录！",
     "保存端点2数据接收记录失败！", "EP2：已接收0字节", kUsbSent, 1, false, false},
};

}  // namespace

const DataAreaValues& AreaValues(AreaKind kind) {
    for (const auto& area : kAreas) {
        if (area.kind == kind)
            return area;
    }
    return kAreas[0];
}

std::string FormatCounts(const char* format, std::initializer_list<long long> counts) {
    std::string text;
    auto next = counts.begin();
    for (const char* p = format; *p; ++p) {
        if (p[0] == '%' && p[1] == 'd') {
            text += next != counts.end() ? std::to_string(*next++) : std::string("0");
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            text += '%';
            ++p;
        } else {
            text += *p;
        }
    }
    return text;
}

}  // namespace quillon
