#include "testhelpers.h"

#include <cstdio>
#include <iconv.h>
#include <stdexcept>

namespace bolvane::testing {

lockproto::Bytes Hex(const std::string& text) {
    lockproto::Bytes out;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

std::string HexOf(const lockproto::Bytes& bytes) {
    std::string out;
    char pair[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X ", b);
        out += pair;
    }
    return out;
}

std::string Gbk(const std::string& utf8) {
    iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("no GBK converter");
    std::string in = utf8;
    std::string out(in.size() * 2 + 4, '\0');
    char* inPtr = in.data();
    char* outPtr = out.data();
    std::size_t inLeft = in.size();
    std::size_t outLeft = out.size();
    const std::size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (done == static_cast<std::size_t>(-1))
        throw std::runtime_error("text has no GBK form");
    out.resize(out.size() - outLeft);
    return out;
}

lockproto::Bytes BoardFrame(std::uint8_t command, std::uint8_t status, const lockproto::Bytes& data) {
    lockproto::Bytes body{status};
    body.insert(body.end(), data.begin(), data.end());
    return lockproto::BuildConfigFrame(command, body.data(), body.size());
}

lockproto::Bytes Text(const std::string& text) {
    return lockproto::Bytes(text.begin(), text.end());
}

}  // namespace bolvane::testing
