#include "boardside.h"

namespace bolvane {

namespace {

lockproto::Bytes Reply(std::uint8_t command, std::uint8_t status, const lockproto::Bytes& data = {}) {
    lockproto::Bytes body{status};
    body.insert(body.end(), data.begin(), data.end());
    return lockproto::BuildConfigFrame(command, body.data(), body.size());
}

template <typename Layout> bool Store(const std::optional<Layout>& decoded, Layout& stored) {
    if (!decoded)
        return false;
    stored = *decoded;
    return true;
}

}  // namespace

lockproto::Bytes BuildBoardTypeReport(std::uint8_t boardType) {
    return Reply(kBoardQueryCommand, kStatusSuccess, {boardType});
}

lockproto::Bytes BuildSetResult(ConfigTab tab, std::uint8_t status) {
    return Reply(SetCommandOf(tab), status);
}

lockproto::Bytes BuildReadReply(ConfigTab tab, const BoardParameters& p) {
    lockproto::Bytes data;
    switch (tab) {
    case ConfigTab::Gprs:
        data = EncodeGprs(p.gprs);
        break;
    case ConfigTab::Wifi:
        data = EncodeWifi(p.wifi);
        break;
    case ConfigTab::Net:
        data = EncodeNet(p.net);
        break;
    case ConfigTab::Bluetooth:
        data = EncodeBluetooth(p.bluetooth);
        break;
    case ConfigTab::Rs485:
        data = EncodeRs485(p.rs485);
        break;
    }
    return Reply(ReadCommandOf(tab), kStatusSuccess, data);
}

bool StoreSetData(ConfigTab tab, const std::uint8_t* data, std::size_t n, BoardParameters& p) {
    switch (tab) {
    case ConfigTab::Gprs:
        return Store(DecodeGprs(data, n), p.gprs);
    case ConfigTab::Wifi:
        return Store(DecodeWifi(data, n), p.wifi);
    case ConfigTab::Net:
        return Store(DecodeNet(data, n), p.net);
    case ConfigTab::Bluetooth:
        return Store(DecodeBluetooth(data, n), p.bluetooth);
    case ConfigTab::Rs485:
        return Store(DecodeRs485(data, n), p.rs485);
    }
    return false;
}

std::optional<lockproto::Bytes> AnswerConfigFrame(const std::uint8_t* bytes, std::size_t count, BoardParameters& p) {
    // A board trusts nothing whose length byte disagrees with what arrived.
    if (count < 4 || bytes[1] != count || !lockproto::IsValidConfigFrame(bytes, count))
        return std::nullopt;
    const std::uint8_t command = bytes[2];
    if (command == kBoardQueryCommand)
        return BuildBoardTypeReport(p.boardType);
    for (int i = 0; i < kConfigTabCount; ++i) {
        const auto tab = static_cast<ConfigTab>(i);
        if (command == SetCommandOf(tab)) {
            const bool stored = !p.refuseSets && StoreSetData(tab, bytes + 3, count - 4, p);
            return BuildSetResult(tab, stored ? kStatusSuccess : kStatusFailure);
        }
        if (command == ReadCommandOf(tab))
            return BuildReadReply(tab, p);
    }
    return std::nullopt;
}

}  // namespace bolvane
